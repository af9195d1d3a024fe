/*
 * Implements a command-line flag parser. Each registration resets the caller's variable and
 * appends an Option that points to it; options_ order is both the lookup order and the help order.
 * Parse splits the arguments into long, short and plain items, then walks the leading flag items
 * and stores values through those pointers. It then applies defaults for the options that did not
 * appear and rejects any leftover plain items. A help flag prints the generated help to stderr and
 * runs the help action, which by default ends the process.
 */
#include "platform/flags/flags.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <variant>

#include "platform/flags/text.h"
#include "utils/format.h"

namespace tunnelgauge::platform::flags {

// The alternative held in `cell` decides the option's kind. Strings are copied, integers and
// durations are converted first, and a bool marks a switch that takes no value.
struct Parser::Option {
  std::string longName;
  char shortName = 0;
  std::string help;
  std::variant<std::string*, bool*, std::int64_t*, std::chrono::nanoseconds*> cell;
  // Absent when no default was given or the given one was empty. In that case the help shows the
  // upper-cased name and Parse stores nothing.
  std::optional<std::string> defaultValue;
  bool isHelp = false;

  bool IsSwitch() const { return std::holds_alternative<bool*>(cell); }

  // Converts `text` by the option's kind and stores it.
  utils::Status Store(std::string_view text) const {
    if (auto* s = std::get_if<std::string*>(&cell)) {
      **s = std::string(text);
    } else if (auto* i = std::get_if<std::int64_t*>(&cell)) {
      auto value = ParseInt(text);
      if (!value) return utils::Fail(value.error());
      **i = *value;
    } else if (auto* d = std::get_if<std::chrono::nanoseconds*>(&cell)) {
      auto value = ParseDuration(text);
      if (!value) return utils::Fail(value.error());
      **d = *value;
    }
    return {};
  }

  // "-s, --scrape_uri=SCRAPE_URI": the short letter, the long name and the value placeholder.
  std::string LeftCell() const {
    std::string out;
    if (shortName != 0) out += fmt::format("-{}, ", shortName);
    out += "--" + longName;
    if (IsSwitch()) return out;
    out += '=';
    // For example, "scrape_uri" without a default shows "--scrape_uri=SCRAPE_URI". A string
    // default is quoted, and other defaults appear as written.
    if (!defaultValue) {
      std::string upper = longName;
      std::transform(upper.begin(), upper.end(), upper.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      out += upper;
    } else if (std::holds_alternative<std::string*>(cell)) {
      out += utils::Quote(*defaultValue);
    } else {
      out += *defaultValue;
    }
    return out;
  }
};

namespace {

enum class ItemKind { Long, Short, Plain };

struct Item {
  ItemKind kind;
  std::string text;

  // The item as the user wrote it, for messages.
  std::string Shown() const {
    switch (kind) {
      case ItemKind::Long:
        return "--" + text;
      case ItemKind::Short:
        return "-" + text;
      case ItemKind::Plain:
        break;
    }
    return text;
  }
};

std::vector<Item> splitItems(const std::vector<std::string>& args) {
  std::vector<Item> items;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    // After "--", every argument is plain, including ones that start with "-".
    if (optionsEnded || !arg.starts_with("-")) {
      items.push_back({ItemKind::Plain, arg});
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=', 2);
      // "--name=value" becomes a Long item "name" followed by a Plain item "value"; "--name="
      // yields an empty value.
      items.push_back({ItemKind::Long, arg.substr(2, eq == std::string::npos ? eq : eq - 2)});
      if (eq != std::string::npos) items.push_back({ItemKind::Plain, arg.substr(eq + 1)});
    } else {
      // One item per character; a lone "-" yields none.
      for (std::size_t i = 1; i < arg.size();) {
        const std::size_t len = CharLength(arg, i);
        items.push_back({ItemKind::Short, arg.substr(i, len)});
        i += len;
      }
    }
  }
  return items;
}

}  // namespace

// The default help action flushes every C stream before exiting, so output buffered there is not
// lost.
Parser::Parser(std::string name, std::string description)
    : name_(std::move(name)), description_(std::move(description)), helpAction_([] {
        // The help is the whole answer: end at once, without running static destructors.
        std::fflush(nullptr);
        std::_Exit(0);
      }) {
  // Registered first, so help is options_[0] and heads the flag list in the help.
  Bool("help", 0, "Show help.", &help_);
  options_.back().isHelp = true;
}

Parser::~Parser() = default;

void Parser::String(std::string longName, char shortName, std::string help, std::string* cell,
                    std::optional<std::string> defaultValue) {
  // Each registration clears the variable; a default is written only at the end of Parse.
  cell->clear();
  // An empty default counts as none, so nothing is stored and the help shows the placeholder.
  if (defaultValue && defaultValue->empty()) defaultValue.reset();
  options_.push_back(
      {std::move(longName), shortName, std::move(help), cell, std::move(defaultValue)});
}

void Parser::Bool(std::string longName, char shortName, std::string help, bool* cell) {
  *cell = false;
  options_.push_back({std::move(longName), shortName, std::move(help), cell, std::nullopt});
}

void Parser::Int(std::string longName, char shortName, std::string help, std::int64_t* cell,
                 std::optional<std::string> defaultValue) {
  *cell = 0;
  if (defaultValue && defaultValue->empty()) defaultValue.reset();
  options_.push_back(
      {std::move(longName), shortName, std::move(help), cell, std::move(defaultValue)});
}

void Parser::Duration(std::string longName, char shortName, std::string help,
                      std::chrono::nanoseconds* cell, std::optional<std::string> defaultValue) {
  *cell = std::chrono::nanoseconds{0};
  if (defaultValue && defaultValue->empty()) defaultValue.reset();
  options_.push_back(
      {std::move(longName), shortName, std::move(help), cell, std::move(defaultValue)});
}

void Parser::SetHelpAction(std::function<void()> action) { helpAction_ = std::move(action); }

utils::Status Parser::Parse(const std::vector<std::string>& args) {
  const std::vector<Item> items = splitItems(args);
  std::vector<bool> occurred(options_.size(), false);

  std::size_t next = 0;
  // Only leading flag items are handled. The first plain item stops flag parsing, so "prog foo
  // --bar" fails with "unexpected arguments 'foo --bar'".
  while (next < items.size() && items[next].kind != ItemKind::Plain) {
    const Item& item = items[next++];
    bool negated = false;
    std::size_t index = 0;
    if (item.kind == ItemKind::Long) {
      std::string_view name = item.text;
      // "--no-NAME" sets a switch to false; on an option that takes a value, it is reported as
      // unknown below.
      if (name.size() > 2 && name.starts_with("no-")) {
        name.remove_prefix(3);
        negated = true;
      }
      for (; index < options_.size() && options_[index].longName != name; ++index) {
      }
      if (index == options_.size()) {
        return utils::Fail(fmt::format("unknown long flag '{}'", item.Shown()));
      }
    } else {
      for (; index < options_.size(); ++index) {
        const char letter = options_[index].shortName;
        // Only a one-character item can match, so a multi-byte item never equals a letter.
        if (letter != 0 && item.text.size() == 1 && item.text[0] == letter) break;
      }
      if (index == options_.size()) {
        return utils::Fail(fmt::format("unknown short flag '{}'", item.Shown()));
      }
    }

    const Option& option = options_[index];
    if (option.IsSwitch()) {
      *std::get<bool*>(option.cell) = !negated;
    } else {
      if (negated) return utils::Fail(fmt::format("unknown long flag '{}'", item.Shown()));
      // The value must be the next item and must be plain. "-s x" and "--scrape_uri=x" work, but
      // "-sx" fails because it splits into two Short items.
      if (next == items.size() || items[next].kind != ItemKind::Plain) {
        return utils::Fail(fmt::format("expected argument for flag '{}'", item.Shown()));
      }
      if (auto stored = option.Store(items[next++].text); !stored) return stored;
    }
    // Marks the option as given, so its default is not applied afterwards.
    occurred[index] = true;

    if (option.isHelp) {
      WriteHelp(std::cerr, HelpWidth());
      std::cerr.flush();
      helpAction_();
      return {};  // only reached when the action does not end the process
    }
  }

  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (occurred[i] || !options_[i].defaultValue) continue;
    // A default that does not convert fails Parse just as a bad flag value does.
    if (auto stored = options_[i].Store(*options_[i].defaultValue); !stored) return stored;
  }

  const std::size_t left = items.size() - next;
  // One leftover item gets the singular message; several are joined with spaces in their written
  // form.
  if (left == 1) return utils::Fail(fmt::format("unexpected argument '{}'", items[next].Shown()));
  if (left > 1) {
    std::string shown;
    for (std::size_t i = next; i < items.size(); ++i) {
      if (i > next) shown += ' ';
      shown += items[i].Shown();
    }
    return utils::Fail(fmt::format("unexpected arguments '{}'", shown));
  }
  return {};
}

void Parser::WriteHelp(std::ostream& out, int width) const {
  // Limits are computed in 64 bits so that extreme widths cannot overflow.
  const std::int64_t w = width;

  // w - 7 leaves room for the seven-character "usage: " prefix, and continuation lines get the
  // same indent.
  const auto usage = WrapWords(name_ + " [<flags>]", w - 7);
  for (std::size_t i = 0; i < usage.size(); ++i) {
    out << (i == 0 ? "usage: " : "       ") << usage[i] << '\n';
  }
  out << '\n';
  for (const auto& line : WrapWords(description_, w)) out << line << '\n';
  out << "\nFlags:\n";

  std::vector<std::string> cells;
  std::size_t column = 0;  // the longest left cell shorter than 20 characters
  for (const Option& option : options_) {
    cells.push_back(option.LeftCell());
    const std::size_t len = CharCount(cells.back());
    // Cells of 20 or more characters do not widen the column. Such a cell gets a line of its own,
    // and its help starts on the next line.
    if (len < 20) column = std::max(column, len);
  }
  const std::string indent(4 + column, ' ');
  for (std::size_t k = 0; k < options_.size(); ++k) {
    const auto lines = WrapWords(options_[k].help, w - static_cast<std::int64_t>(4 + column));
    const std::size_t len = CharCount(cells[k]);
    std::size_t first = 0;
    out << "  " << cells[k];
    if (len >= 20) {
      out << "  \n";
    } else {
      out << std::string(column - len, ' ') << "  ";
      if (!lines.empty()) out << lines[first++];
      out << '\n';
    }
    for (std::size_t i = first; i < lines.size(); ++i) out << indent << lines[i] << '\n';
  }
}

int Parser::HelpWidth() {
  // COLUMNS overrides the terminal size when it is a whole decimal integer. A value beyond int
  // range clamps to the matching int limit instead of being ignored.
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    std::string_view text = columns;
    // An optional "+" sign, but not "+-".
    if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "+100" gives 100, while "12abc" is ignored and falls through to the terminal query.
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) return value;
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
      return text.starts_with('-') ? std::numeric_limits<int>::min()
                                   : std::numeric_limits<int>::max();
    }
  }
  winsize size{};
  // Queries the terminal behind stderr, where the help is written; a width of zero counts as
  // unknown.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  // Used when neither COLUMNS nor the terminal gives a width.
  return 80;
}

}  // namespace tunnelgauge::platform::flags
