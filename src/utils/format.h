#pragma once
// Small helpers for the message forms of the system: %q, %v of lists and booleans.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tunnelgauge::utils {

// A double-quoted text with escapes: \a \b \f \n \r \t \v \\ \" escaped, other non-printable
// characters as \xNN (invalid UTF-8 bytes, control bytes) or \uNNNN, printable UTF-8 as is.
std::string Quote(std::string_view text);

// A list in its default text form: the elements in brackets, separated by single blanks.
std::string ListText(const std::vector<std::string>& items);

inline std::string_view BoolText(bool value) { return value ? "true" : "false"; }

// Decodes the UTF-8 sequence at text[i] into `rune`; returns its length, or 0 when it is not
// valid UTF-8 (overlong, a surrogate, beyond U+10FFFF, cut short).
std::size_t DecodeRune(std::string_view text, std::size_t i, char32_t& rune);

// True when `text` is valid UTF-8.
bool ValidUTF8(std::string_view text);

}  // namespace tunnelgauge::utils
