/*
 * Renders log entries either as key=value text or, on a terminal, as a coloured four-letter level,
 * a message padded to a fixed column and coloured field keys. Format picks between the two forms
 * once and keeps that answer. Both forms sort fields by key. Each value is rendered by ValueText
 * in the configured zone, then passed through StartupValue.
 */
#include "logger/startup_formatter.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "utils/format.h"

namespace tunnelgauge::logger {
namespace {

// Messages narrower than this many characters are padded with blanks so that field lists line up;
// wider messages are not cut.
constexpr std::size_t kMessageWidth = 44;

// ANSI foreground colour codes: red for error and worse, yellow for warnings, white for debug and
// trace, and cyan for info and any other value.
int Colour(Level level) {
  switch (level) {
    case Level::Panic:
    case Level::Fatal:
    case Level::Error:
      return 31;
    case Level::Warning:
      return 33;
    case Level::Debug:
    case Level::Trace:
      return 37;
    case Level::Info:
      break;
  }
  return 36;
}

bool Bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
}

// Characters, not bytes: UTF-8 continuation bytes do not count.
std::size_t Width(std::string_view text) {
  // A byte counts unless its top two bits are 10, so "né" (3 bytes) has width 2.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::vector<const Fields::value_type*> SortedFields(const Fields& fields) {
  std::vector<const Fields::value_type*> sorted;
  sorted.reserve(fields.size());
  for (const auto& field : fields) sorted.push_back(&field);
  // Sorting pointers leaves the entry's fields in place, and stable_sort keeps fields with equal
  // keys in their original order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  return sorted;
}

}  // namespace

std::string StartupValue(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), Bare)) return std::string(text);
  return utils::Quote(text);
}

StartupFormatter::StartupFormatter(std::function<bool()> useTerminal, ZoneLookup zone)
    : useTerminal(std::move(useTerminal)), zone(std::move(zone)) {}

std::string StartupFormatter::Format(const Entry& entry) {
  // The callback's answer is stored at the first call, so later calls skip it; with no callback
  // set, the plain form is used.
  if (!terminal) terminal = useTerminal && useTerminal();
  return *terminal ? coloured(entry) : plain(entry);
}

std::string StartupFormatter::plain(const Entry& entry) const {
  std::string line = "level=";
  line += LevelName(entry.level);
  if (!entry.message.empty()) {
    line += " msg=";
    line += StartupValue(entry.message);
  }
  for (const auto* field : SortedFields(entry.fields)) {
    line += ' ';
    line += field->first;
    line += '=';
    line += StartupValue(ValueText(field->second, zone));
  }
  line += '\n';
  return line;
}

std::string StartupFormatter::coloured(const Entry& entry) const {
  const int colour = Colour(entry.level);
  std::string level(LevelName(entry.level).substr(0, 4));
  for (char& c : level) c = static_cast<char>(c - 'a' + 'A');
  std::string_view message = entry.message;
  // One trailing line feed is dropped so that the fields stay on the message's line.
  if (message.ends_with('\n')) message.remove_suffix(1);

  std::string line = fmt::format("\x1b[{}m{}\x1b[0m ", colour, level);
  line += message;
  // The padding fills the gap up to kMessageWidth, and min keeps it at zero for wider messages: a
  // 50-character message gets no padding instead of an unsigned wrap-around.
  line.append(kMessageWidth - std::min(kMessageWidth, Width(message)), ' ');
  line += ' ';
  for (const auto* field : SortedFields(entry.fields)) {
    fmt::format_to(std::back_inserter(line), " \x1b[{}m{}\x1b[0m=", colour, field->first);
    line += StartupValue(ValueText(field->second, zone));
  }
  line += '\n';
  return line;
}

}  // namespace tunnelgauge::logger
