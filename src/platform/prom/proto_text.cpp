/*
 * Renders gathered families in the two protobuf text forms: a multi-line form indented by two
 * blanks per level, and a one-line compact form per family. Both encoders write each family's
 * name, help and type, then its metrics, into the Output buffer. They call Spill after every
 * metric and Flush at the end, and a false from either is returned at once. Strings go through
 * AppendQuoted and numbers through AppendProtoDouble, so both forms quote and format in the same
 * way.
 */
#include "platform/prom/proto_text.h"

#include <cstdint>

#include "platform/prom/value_format.h"
#include "utils/format.h"

namespace tunnelgauge::platform::prom {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// A quoted string of the text format: quote, backslash, \n \r \t and other control bytes escaped,
// bytes that are not UTF-8 as \xNN, C1 controls as \uNNNN, everything else as is.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t rune = 0;
    // A byte below 0x80 gets len 0, so quote, backslash and ASCII controls fall to the switch;
    // only bytes from 0x80 on are decoded as UTF-8.
    const std::size_t len = c < 0x80 ? 0 : utils::DecodeRune(text, i, rune);
    if (len > 0 && rune > 0x9F) {
      out.append(text.substr(i, len));
    } else if (len > 0) {
      out += "\\u00";
      out += kHex[rune >> 4];
      out += kHex[rune & 0xF];
    } else {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        // Any other byte, such as 0x01 or a lone 0xFF, becomes \x01 or \xff with lowercase digits.
        default:
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
    }
    // An undecodable byte is escaped alone, and decoding resumes at the next byte.
    i += len > 0 ? len : 1;
  }
  out += '"';
}

std::string_view TypeName(ValueType type) {
  return type == ValueType::Counter ? "COUNTER" : "GAUGE";
}

std::string_view ValueField(ValueType type) {
  return type == ValueType::Counter ? "counter" : "gauge";
}

// A newline and two blanks per level.
void NewLine(std::string& out, std::size_t level) {
  out += '\n';
  out.append(2 * level, ' ');
}

// values[i] goes with names[i], so `values` must hold at least as many entries as `names`; one
// metric spans lines such as label: { name: "a" value: "x" } and gauge: { value: 1 }.
void AppendTextMetric(std::string& out, const std::vector<std::string>& names,
                      std::span<const std::string_view> values, ValueType type, double value) {
  out += "metric: {";
  for (std::size_t i = 0; i < names.size(); ++i) {
    NewLine(out, 1);
    out += "label: {";
    NewLine(out, 2);
    out += "name: ";
    AppendQuoted(out, names[i]);
    NewLine(out, 2);
    out += "value: ";
    AppendQuoted(out, values[i]);
    NewLine(out, 1);
    out += '}';
  }
  NewLine(out, 1);
  out += ValueField(type);
  out += ": {";
  NewLine(out, 2);
  out += "value: ";
  AppendProtoDouble(out, value);
  NewLine(out, 1);
  // Closes the value block, then the metric block.
  out += "}\n}\n";
}

}  // namespace

void AppendCompactMetric(std::string& out, const std::vector<std::string>& names,
                         std::span<const std::string_view> values, ValueType type, double value) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += "label:{name:";
    AppendQuoted(out, names[i]);
    out += " value:";
    AppendQuoted(out, values[i]);
    out += "} ";
  }
  out += ValueField(type);
  out += ":{value:";
  AppendProtoDouble(out, value);
  out += '}';
}

bool EncodeProtoText(const std::vector<Family>& families, ByteSink& sink) {
  Output output(sink);
  std::string& out = output.Buffer();
  for (const Family& f : families) {
    out += "name: ";
    AppendQuoted(out, f.name);
    out += "\nhelp: ";
    AppendQuoted(out, f.help);
    out += "\ntype: ";
    out += TypeName(f.type);
    out += '\n';
    for (const Family::Metric& m : f.metrics) {
      AppendTextMetric(out, f.LabelNames(m), m.labelValues, f.type, m.value);
      // Spilling after each metric bounds the buffer to about one metric; on failure Flush is
      // skipped.
      if (!output.Spill()) return false;
    }
    // A blank line separates families.
    out += '\n';
  }
  return output.Flush();
}

bool EncodeProtoCompactText(const std::vector<Family>& families, ByteSink& sink) {
  Output output(sink);
  std::string& out = output.Buffer();
  for (const Family& f : families) {
    out += "name:";
    AppendQuoted(out, f.name);
    out += " help:";
    AppendQuoted(out, f.help);
    out += " type:";
    out += TypeName(f.type);
    for (const Family::Metric& m : f.metrics) {
      out += " metric:{";
      AppendCompactMetric(out, f.LabelNames(m), m.labelValues, f.type, m.value);
      out += '}';
      if (!output.Spill()) return false;
    }
    // Each family, with all its metrics, takes exactly one line.
    out += '\n';
  }
  return output.Flush();
}

}  // namespace tunnelgauge::platform::prom
