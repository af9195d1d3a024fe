#pragma once
// Character counting and word wrapping for the help layout (internal to the parser).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tunnelgauge::platform::flags {

// The byte length of the UTF-8 character at text[i]; an invalid byte counts as a character of
// its own.
std::size_t CharLength(std::string_view text, std::size_t i);

// The number of characters in `text`, as CharLength splits them.
std::size_t CharCount(std::string_view text);

// Greedy word wrap: lines of at most `limit` characters, broken only between words (runs of
// blanks). A word longer than the limit stands alone on its line; a limit below 1 puts every
// word on a line of its own.
std::vector<std::string> WrapWords(std::string_view text, std::int64_t limit);

}  // namespace tunnelgauge::platform::flags
