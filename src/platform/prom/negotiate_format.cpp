/*
 * Chooses the exposition format and escaping scheme from an Accept header: entries are parsed into
 * media ranges, ordered by preference, and walked until one names text/plain version 0.0.4 or a
 * protobuf encoding of MetricFamily. The escaping parameter is taken from the entries walked on
 * the way, and the resulting content type carries both. Without a match the text format is used.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ranges>
#include <utility>

#include "platform/prom/negotiate.h"

namespace tunnelgauge::platform::prom {
namespace {

constexpr std::string_view kProtoType = "application/vnd.google.protobuf";
constexpr std::string_view kProtoProtocol = "io.prometheus.client.MetricFamily";
constexpr std::string_view kTextType = "text/plain; version=0.0.4; charset=utf-8";
// Escaping named when no walked entry carries a known one.
constexpr std::string_view kDefaultEscaping = "underscores";

struct MediaRange {
  std::string_view type;
  std::string_view subtype;
  float q = 1;
  std::vector<std::pair<std::string_view, std::string_view>> params;

  // The value of the last parameter `name`, empty when absent.
  std::string_view Param(std::string_view name) const {
    // Walking from the back makes a repeated parameter resolve to its last value.
    for (const auto& [key, value] : std::views::reverse(params)) {
      if (key == name) return value;
    }
    return {};
  }
};

// Only spaces are trimmed; a tab stays part of the field.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits `s` at every `sep`.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  // There is always at least one part: an empty string gives one empty part and "a,,b" gives "a",
  // "", "b", so fields[0] and range[0] below always exist.
  std::vector<std::string_view> parts;
  for (;;) {
    const auto pos = s.find(sep);
    parts.push_back(s.substr(0, pos));
    if (pos == std::string_view::npos) return parts;
    s.remove_prefix(pos + 1);
  }
}

// A weight that cannot be read counts as 0.
float ParseWeight(std::string_view s) {
  s = TrimBlanks(s);
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double q = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), q);
  // Trailing text, as in "0.5x", also gives 0.
  if (ec != std::errc() || end != s.data() + s.size() || std::isnan(q)) return 0;
  return static_cast<float>(q);
}

// The entries of an Accept header in order of preference: higher weight first, then concrete
// types before "*", then concrete subtypes before "*"; header order otherwise.
std::vector<MediaRange> ParseAccept(std::string_view header) {
  std::vector<MediaRange> entries;
  for (std::string_view part : Split(header, ',')) {
    const auto fields = Split(TrimBlanks(part), ';');
    const auto range = Split(fields[0], '/');
    MediaRange m;
    m.type = TrimBlanks(range[0]);
    if (range.size() == 1 && m.type == "*") {
      m.subtype = "*";
    } else if (range.size() == 2) {
      m.subtype = TrimBlanks(range[1]);
    } else {
      continue;
    }
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const auto eq = fields[i].find('=');
      if (eq == std::string_view::npos) continue;
      const auto name = TrimBlanks(fields[i].substr(0, eq));
      const auto value = fields[i].substr(eq + 1);
      if (name == "q") {
        m.q = ParseWeight(value);
      } else {
        m.params.emplace_back(name, TrimBlanks(value));
      }
    }
    entries.push_back(std::move(m));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const MediaRange& a, const MediaRange& b) {
    if (a.q != b.q) return a.q > b.q;
    if ((a.type == "*") != (b.type == "*")) return b.type == "*";
    if ((a.subtype == "*") != (b.subtype == "*")) return b.subtype == "*";
    return false;
  });
  return entries;
}

bool KnownEscaping(std::string_view s) {
  return s == "allow-utf-8" || s == "underscores" || s == "dots" || s == "values";
}

// The format of the entry's row, if it has one.
bool RowOf(const MediaRange& m, Format& format) {
  if (m.type == "text" && m.subtype == "plain") {
    const auto version = m.Param("version");
    format = Format::Text;
    // text/plain with another version sets Text but is not a row, so the walk goes on.
    return version.empty() || version == "0.0.4";
  }
  if (m.type != "application" || m.subtype != "vnd.google.protobuf" ||
      m.Param("proto") != kProtoProtocol) {
    return false;
  }
  const auto encoding = m.Param("encoding");
  if (encoding == "delimited") {
    format = Format::ProtoDelimited;
  } else if (encoding == "text") {
    format = Format::ProtoText;
  } else if (encoding == "compact-text") {
    format = Format::ProtoCompactText;
  } else {
    return false;
  }
  return true;
}

std::string ContentType(Format format) {
  std::string out(kProtoType);
  out += "; proto=";
  out += kProtoProtocol;
  switch (format) {
    case Format::Text:
      return std::string(kTextType);
    case Format::ProtoDelimited:
      return out + "; encoding=delimited";
    case Format::ProtoText:
      return out + "; encoding=text";
    case Format::ProtoCompactText:
      return out + "; encoding=compact-text";
  }
  return std::string(kTextType);
}

}  // namespace

FormatChoice NegotiateFormat(std::string_view accept) {
  std::string_view escaping = kDefaultEscaping;
  Format format = Format::Text;
  for (const MediaRange& m : ParseAccept(accept)) {
    // Each walked entry with a known escaping overrides the earlier one, up to and including the
    // matching row.
    if (const auto e = m.Param("escaping"); KnownEscaping(e)) escaping = e;
    if (RowOf(m, format)) break;
    // The format stays Text whenever no entry matches.
    format = Format::Text;
  }
  FormatChoice choice;
  choice.format = format;
  choice.contentType = ContentType(format);
  choice.contentType += "; escaping=";
  choice.contentType += escaping;
  return choice;
}

}  // namespace tunnelgauge::platform::prom
