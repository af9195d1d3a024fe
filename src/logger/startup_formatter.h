#pragma once
// The start-up line form on standard error: key=value text, or coloured columns on a terminal.

#include <functional>
#include <optional>
#include <string>

#include "logger/entry.h"
#include "logger/time_text.h"

namespace tunnelgauge::logger {

class StartupFormatter : public EntryFormatter {
 public:
  // `useTerminal` is asked once, at the first entry formatted.
  explicit StartupFormatter(std::function<bool()> useTerminal, ZoneLookup zone = LocalZone);

  std::string Format(const Entry& entry) override;

 private:
  std::string plain(const Entry& entry) const;
  std::string coloured(const Entry& entry) const;

  std::function<bool()> useTerminal;
  std::optional<bool> terminal;
  ZoneLookup zone;
};

// A value bare when it holds only letters, digits and -._/@^+, otherwise double-quoted with
// escapes.
std::string StartupValue(std::string_view text);

}  // namespace tunnelgauge::logger
