#include "platform/prom/text_format.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/prom/prefetch.h"
#include "platform/prom/value_format.h"

namespace tunnelgauge::platform::prom {
namespace {

// Appends a help text with backslash and newline escaped.
void AppendHelp(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* rep;
    if (c == '\\') {
      rep = "\\\\";
    } else if (c == '\n') {
      rep = "\\n";
    } else {
      continue;
    }
    out.append(text.data() + start, i - start);
    out.append(rep, 2);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

// True when `text` holds a backslash, a newline or a double quote. Checked eight bytes at a time
// (a byte equal to c zeroes a byte of word ^ c, which the high-bit test finds): label values
// almost never need escaping, and most bytes of the exposition are label values.
bool NeedsEscape(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto hasByte = [](std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
  };
  const auto inWord = [&](std::uint64_t word) {
    return (hasByte(word, '\\') | hasByte(word, '\n') | hasByte(word, '"')) != 0;
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (inWord(word)) return true;
  }
  if (i == text.size()) return false;
  std::uint64_t rest = 0;  // padded with zero bytes, which need no escape
  std::memcpy(&rest, text.data() + i, text.size() - i);
  return inWord(rest);
}

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A label value, escaped, into room for twice its length.
char* PutLabelValue(char* at, std::string_view text) {
  if (!NeedsEscape(text)) return Put(at, text);
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      *at++ = '\\';
      *at++ = c;
    } else if (c == '\n') {
      *at++ = '\\';
      *at++ = 'n';
    } else {
      *at++ = c;
    }
  }
  return at;
}

// One sample line. Its longest possible form is reserved first and written through a pointer:
// a line is some thirty short pieces, each of which would check the string's capacity again.
void AppendSample(std::string& out, const Family& f, const Family::Metric& m) {
  const auto& names = f.LabelNames(m);
  std::size_t room = f.name.size() + 3 + kMaxSampleValue + 1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    room += names[i].size() + 4 + 2 * m.labelValues[i].size();
  }
  const std::size_t size = out.size();
  out.resize_and_overwrite(size + room, [&](char* data, std::size_t) {
    char* at = Put(data + size, f.name);
    if (!names.empty()) {
      *at++ = '{';
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) *at++ = ',';
        at = Put(at, names[i]);
        at = Put(at, "=\"");
        at = PutLabelValue(at, m.labelValues[i]);
        *at++ = '"';
      }
      *at++ = '}';
    }
    *at++ = ' ';
    at = WriteSampleValue(at, m.value);
    *at++ = '\n';
    return static_cast<std::size_t>(at - data);
  });
}

}  // namespace

bool EncodeText(const std::vector<Family>& families, ByteSink& sink) {
  Output output(sink);
  std::string& out = output.Buffer();
  for (const Family& f : families) {
    out += "# HELP ";
    out += f.name;
    out += ' ';
    AppendHelp(out, f.help);
    out += "\n# TYPE ";
    out += f.name;
    out += f.type == ValueType::Counter ? " counter\n" : " gauge\n";
    for (std::size_t k = 0; k < f.metrics.size(); ++k) {
      PrefetchAhead(f.metrics, k);
      AppendSample(out, f, f.metrics[k]);
      if (!output.Spill()) return false;
    }
  }
  return output.Flush();
}

}  // namespace tunnelgauge::platform::prom
