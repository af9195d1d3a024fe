/*
 * Validates a scrape URI by parsing it by hand as an HTTP request target. Control characters are
 * rejected first. The scheme, fragment, query, authority and path are then split off in that
 * order, and each piece is checked character by character against the generic URI grammar. Percent
 * escapes must be complete, IPv6 literals go through inet_pton, and ports must be all digits.
 * ValidateURI then accepts only the lower-cased schemes http and https.
 */
#include "utils/uri.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <optional>
#include <string>

#include "utils/format.h"

namespace tunnelgauge::utils {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Each class widens the one before: reg-name, then userinfo adds ':', path adds '@' and '/', and
// query adds '?'.
bool regNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }
bool userinfoChar(char c) { return regNameChar(c) || c == ':'; }
bool pathChar(char c) { return userinfoChar(c) || c == '@' || c == '/'; }
bool queryChar(char c) { return pathChar(c) || c == '?'; }

bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (const char c : s) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Checks every character of `part` against `allowed`; "%" must start a two-digit hex escape.
std::optional<Error> checkPart(std::string_view part, std::string_view uri, bool (*allowed)(char)) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '%') {
      // Two more characters must follow the '%': for "ab%4", i is 2 and i + 2 equals the size 4,
      // so the short escape "%4" is reported.
      if (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2])) {
        return Error(
            fmt::format("invalid escape {} in URI {}", Quote(part.substr(i, 3)), Quote(uri)));
      }
      // Skips the two hex digits so they are not checked against the allowed class.
      i += 2;
    } else if (!allowed(part[i])) {
      return Error(
          fmt::format("invalid character {} in URI {}", Quote(part.substr(i, 1)), Quote(uri)));
    }
  }
  return std::nullopt;
}

std::optional<Error> checkPort(std::string_view port, std::string_view uri) {
  for (const char c : port) {
    if (!isDigit(c))
      return Error(fmt::format("invalid port {} in URI {}", Quote(port), Quote(uri)));
  }
  return std::nullopt;
}

// authority = [ userinfo "@" ] host [ ":" port ]
std::optional<Error> checkAuthority(std::string_view authority, std::string_view uri) {
  // rfind takes the last '@'; an earlier '@' then sits inside the userinfo, which userinfoChar
  // does not allow.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    if (auto e = checkPart(authority.substr(0, at), uri, userinfoChar)) return e;
    authority.remove_prefix(at + 1);
  }
  const auto badHost = [&] {
    return Error(fmt::format("invalid host {} in URI {}", Quote(authority), Quote(uri)));
  };
  if (!authority.starts_with('[')) {
    // The last ':' splits off the port, and an empty port passes checkPort; with no ':', substr(0,
    // npos) checks the whole text as the host, which may be empty.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      if (auto e = checkPort(authority.substr(colon + 1), uri)) return e;
    }
    return checkPart(authority.substr(0, colon), uri, regNameChar);
  }

  // IP-literal: an IPv6 address or "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
  const std::size_t close = authority.find(']');
  if (close == std::string_view::npos) return badHost();
  const std::string_view literal = authority.substr(1, close - 1);
  if (literal.starts_with('v') || literal.starts_with('V')) {
    const std::size_t dot = literal.find('.');
    // The version needs at least one hex digit between 'v' and '.' and at least one character
    // after the dot: "v1.x" passes, while "v.x" and "v1." do not.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == literal.size()) return badHost();
    for (std::size_t i = 1; i < dot; ++i) {
      if (!isHex(literal[i])) return badHost();
    }
    for (const char c : literal.substr(dot + 1)) {
      if (!userinfoChar(c)) return badHost();
    }
  } else {
    unsigned char address[16];
    // inet_pton needs a NUL-terminated string, hence the copy; the 16-byte buffer only receives
    // the parsed address.
    if (::inet_pton(AF_INET6, std::string(literal).c_str(), address) != 1) return badHost();
  }
  const std::string_view after = authority.substr(close + 1);
  if (after.empty()) return std::nullopt;
  if (!after.starts_with(':')) return badHost();
  return checkPort(after.substr(1), uri);
}

// Parses `text` as a request target; returns the scheme in lower case (empty for a path).
Result<std::string> parseRequestTarget(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      return Fail(fmt::format("invalid control character in URI {}", Quote(text)));
    }
  }

  std::string scheme;
  std::string_view rest = text;
  if (!text.starts_with('/')) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !validScheme(text.substr(0, colon))) {
      return Fail(fmt::format("URI {} has neither a scheme nor an absolute path", Quote(text)));
    }
    for (const char c : text.substr(0, colon)) {
      // Lower-cases ASCII letters only, so "HTTP:" yields "http" for the scheme test in
      // ValidateURI.
      scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    rest.remove_prefix(colon + 1);
  }

  // The fragment is split off before the query, so a '?' after '#' belongs to the fragment; both
  // parts use the query character class.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (auto e = checkPart(rest.substr(hash + 1), text, queryChar)) return Fail(*e);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    if (auto e = checkPart(rest.substr(question + 1), text, queryChar)) return Fail(*e);
    rest = rest.substr(0, question);
  }
  // Only an absolute URI has an authority; a request path may start with "//".
  if (!scheme.empty() && rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (auto e = checkAuthority(rest.substr(0, slash), text)) return Fail(*e);
    // Without a further slash the whole remainder was authority, and the path is empty.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (auto e = checkPart(rest, text, pathChar)) return Fail(*e);
  return scheme;
}

}  // namespace

Status ValidateURI(std::string_view text) {
  auto scheme = parseRequestTarget(text);
  if (!scheme) return Fail(Wrap("invalid URI format: ", scheme.error()));
  if (*scheme != "http" && *scheme != "https") {
    return Fail(fmt::format("unsupported scheme: {}", *scheme));
  }
  return {};
}

}  // namespace tunnelgauge::utils
