/*
 * Measures UTF-8 text and wraps it for the help layout. CharLength decodes one character,
 * CharCount counts characters with it, and WrapWords uses those counts, so line limits are in
 * characters rather than bytes.
 */
#include "platform/flags/text.h"

namespace tunnelgauge::platform::flags {

std::size_t CharLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t len = 1;
  // Lead bytes 110xxxxx, 11110xxx and 1110xxxx give lengths 2, 4 and 3. ASCII and any other byte
  // stay at 1.
  if ((lead & 0xE0) == 0xC0) {
    len = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4;
  }
  // A cut-off sequence, or a following byte that is not 10xxxxxx, counts as one byte. For example,
  // C3 A9 gives 2 but C3 41 gives 1.
  if (len == 1 || i + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

std::size_t CharCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) ++count;
  return count;
}

std::vector<std::string> WrapWords(std::string_view text, std::int64_t limit) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::vector<std::string> lines;
  std::string line;
  std::int64_t lineLength = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    // Reached only when trailing blanks ran to the end of the text.
    if (start == i) break;
    const std::string_view word = text.substr(start, i - start);
    const auto wordLength = static_cast<std::int64_t>(CharCount(word));
    // With limit 5, "aa bbb c" gives "aa" and "bbb c": 2+1+3 exceeds 5, but 3+1+1 does not.
    if (lineLength > 0 && lineLength + 1 + wordLength > limit) {
      lines.push_back(std::move(line));
      line.clear();
      lineLength = 0;
    }
    if (lineLength > 0) {
      line += ' ';
      ++lineLength;
    }
    line += word;
    lineLength += wordLength;
  }
  if (lineLength > 0) lines.push_back(std::move(line));
  return lines;
}

}  // namespace tunnelgauge::platform::flags
