/*
 * Provides UTF-8 helpers for message text. DecodeRune reads one code point and is used by Quote
 * and ValidUTF8. Quote builds a double-quoted, escaped copy for error messages, and ListText joins
 * items in brackets.
 */
#include "utils/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tunnelgauge::utils {
namespace {

// Rejects C0 and C1 controls, DEL, the soft hyphen, the byte-order mark and the line and paragraph
// separators; every other code point counts as printable.
bool Printable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r < 0xA0) return false;  // C1 controls
  if (r == 0xAD || r == 0xFEFF) return false;
  if (r >= 0x2028 && r <= 0x2029) return false;
  return true;
}

}  // namespace

// Returns the byte length of the code point at i, or 0 for a bad lead byte, a truncated sequence,
// a bad continuation byte, an overlong form, a value above 0x10FFFF or a surrogate. For example,
// C3 A9 gives (0x03<<6)|0x29 = 0xE9 with length 2, while C0 80 decodes to 0, below its minimum
// 0x80, and is rejected. i must be below text.size().
std::size_t DecodeRune(std::string_view text, std::size_t i, char32_t& rune) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, rune = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, rune = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (b & 0x3F);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return len;
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  char buf[16];
  for (std::size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    const std::size_t len = DecodeRune(text, i, rune);
    if (len == 0) {
      // An invalid byte is written as \xNN and skipped alone, so decoding resumes at the next
      // byte.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
      continue;
    }
    switch (rune) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
      case '\v':
        out += "\\v";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (Printable(rune)) {
          // Printable runes are copied as their original bytes, not re-encoded.
          out.append(text.substr(i, len));
        } else if (rune < 0x80) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(rune));
          out += buf;
        } else if (rune < 0x10000) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(rune));
          out += buf;
        } else {
          std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(rune));
          out += buf;
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// For example, {"a","b"} gives "[a b]", and an empty vector gives "[]".
std::string ListText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

bool ValidUTF8(std::string_view text) {
  // Nearly every text is ASCII: look at eight bytes at a time for a high bit before decoding.
  std::uint64_t high = 0;
  std::size_t i = 0;
  // All bytes are ORed together, eight at a time through memcpy, which avoids unaligned reads. If
  // no high bit is set, the text is ASCII and valid without decoding.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  if ((high & 0x8080808080808080ULL) == 0) return true;
  // Otherwise the text is decoded rune by rune, and the first invalid sequence fails it.
  for (i = 0; i < text.size();) {
    char32_t rune;
    const std::size_t len = DecodeRune(text, i, rune);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace tunnelgauge::utils
