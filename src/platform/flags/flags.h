#pragma once
// The command-line option parser: long and short options, switches with "no-" negation, text,
// integer and duration values, defaults, and the help layout.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "utils/error.h"

namespace tunnelgauge::platform::flags {

class Parser {
 public:
  // Registers the parser's own "--help" switch first.
  Parser(std::string name, std::string description);

  // Each registration names the cell that receives the value; the cell belongs to the caller and
  // must outlive the parser. `shortName` 0 means no short letter; an empty default means none.
  void String(std::string longName, char shortName, std::string help, std::string* cell,
              std::optional<std::string> defaultValue = std::nullopt);
  void Bool(std::string longName, char shortName, std::string help, bool* cell);
  void Int(std::string longName, char shortName, std::string help, std::int64_t* cell,
           std::optional<std::string> defaultValue = std::nullopt);
  void Duration(std::string longName, char shortName, std::string help,
                std::chrono::nanoseconds* cell,
                std::optional<std::string> defaultValue = std::nullopt);

  // Parses the arguments after the program name. "--help" writes the help to standard error
  // and calls the help action (by default: exit status 0).
  utils::Status Parse(const std::vector<std::string>& args);

  void WriteHelp(std::ostream& out, int width) const;
  // The help width: COLUMNS when it holds an integer, else the terminal on standard error,
  // else 80.
  static int HelpWidth();
  // Replaces what happens after the help has been written (tests). If the action returns, Parse
  // returns success at once, without storing defaults.
  void SetHelpAction(std::function<void()> action);

 private:
  struct Option;
  std::string name_;
  std::string description_;
  std::vector<Option> options_;
  bool help_ = false;
  std::function<void()> helpAction_;

 public:
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

// Integer and duration converters, shared with the configuration file's decoding.
utils::Result<std::int64_t> ParseInt(std::string_view text);
utils::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace tunnelgauge::platform::flags
