/*
 * Picks the response compression from Accept-Encoding values: each value is parsed into coding
 * names with optional weights, and the offered codings identity, gzip and zstd are scored against
 * them, with "*" matching any.
 */
#include <array>

#include "platform/prom/negotiate.h"

namespace tunnelgauge::platform::prom {
namespace {

struct Coding {
  std::string_view name;
  double q = 1;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Token characters, and "/".
bool IsTokenChar(char c) {
  // Control characters, space and DEL are never token characters.
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"[]?={}").find(c) == std::string_view::npos;
}

std::string_view SkipSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

// A weight "0", "1", "0.ddd" or "1.ddd" at the front of `s`; negative when there is none.
double TakeWeight(std::string_view& s) {
  // Only a leading 0 or 1 starts a weight; for "0.25" q goes 0, then 0.2, then 0.25.
  if (s.empty() || (s.front() != '0' && s.front() != '1')) return -1;
  double q = s.front() - '0';
  s.remove_prefix(1);
  if (s.empty() || s.front() != '.') return q;
  s.remove_prefix(1);
  double scale = 1;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
    scale /= 10;
    q += (s.front() - '0') * scale;
    s.remove_prefix(1);
  }
  return q;
}

// The entries of one header value; reading stops at the first malformed entry.
void ParseCodings(std::string_view s, std::vector<Coding>& out) {
  s = SkipSpace(s);
  for (;;) {
    std::size_t n = 0;
    while (n < s.size() && (IsTokenChar(s[n]) || s[n] == '/')) ++n;
    if (n == 0) return;
    Coding c{s.substr(0, n)};
    s = SkipSpace(s.substr(n));
    if (!s.empty() && s.front() == ';') {
      s = SkipSpace(s.substr(1));
      // Any parameter other than a weight ends parsing; entries already read stay.
      if (!s.starts_with("q=")) return;
      s.remove_prefix(2);
      c.q = TakeWeight(s);
      if (c.q < 0) return;
    }
    out.push_back(c);
    s = SkipSpace(s);
    if (s.empty() || s.front() != ',') return;
    s = SkipSpace(s.substr(1));
  }
}

}  // namespace

std::string_view EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Gzip:
      return "gzip";
    case Encoding::Zstd:
      return "zstd";
    case Encoding::Identity:
      break;
  }
  return "identity";
}

Encoding NegotiateEncoding(const std::vector<std::string_view>& values) {
  std::vector<Coding> codings;
  for (std::string_view v : values) ParseCodings(v, codings);
  // Offers in order of preference: equal weights favour the earlier one.
  constexpr std::array offers = {Encoding::Identity, Encoding::Gzip, Encoding::Zstd};
  Encoding best = Encoding::Identity;
  double bestQ = -1;
  for (Encoding offer : offers) {
    for (const Coding& c : codings) {
      // Because of the strict comparison, a later offer replaces the current one only with a
      // higher weight: for "gzip, zstd" gzip wins at 1, and a bare "*" gives identity.
      if (c.q > bestQ && (c.name == "*" || c.name == EncodingName(offer))) {
        bestQ = c.q;
        best = offer;
      }
    }
  }
  // With nothing matched, bestQ stays -1 and best stays Identity; a best weight of 0, as for
  // "gzip;q=0", also leaves the body uncompressed.
  return bestQ == 0 ? Encoding::Identity : best;
}

}  // namespace tunnelgauge::platform::prom
