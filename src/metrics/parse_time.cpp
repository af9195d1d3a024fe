/*
 * Parses the fixed "Weekday Month Day H:MM:SS Year" form into Unix seconds. A Cursor walks the
 * text from left to right, and each call consumes only what it matched. ParseLocalDateTime calls
 * the Cursor in the fixed field order and fails with a reason at the first missing part. Range
 * checks run only after the whole text has been consumed, so a malformed text reports a shape
 * error before any range error. The checked fields then go through std::mktime, which reads them
 * in the process's local time zone.
 */
#include "metrics/parse_time.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "utils/format.h"

namespace tunnelgauge::metrics {
namespace {

// Order matters for kMonths: the index Name returns is used directly as tm_mon and as the index
// into daysIn's table, with jan = 0.
constexpr std::array<std::string_view, 7> kWeekdays = {"sun", "mon", "tue", "wed",
                                                       "thu", "fri", "sat"};
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// ASCII-only lowering, so the result does not depend on the C locale the way std::tolower does.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text; each step consumes what it matched.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}
  bool AtEnd() const { return rest_.empty(); }

  // Index of the three-letter name in `names`, or -1.
  template <std::size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    // Fewer than three characters left cannot hold a name, and the reads below would otherwise run
    // past the view.
    if (rest_.size() < 3) return -1;
    // Lowering the copy lets "JUN", "Jun" and "jun" all match, while the view itself is left
    // untouched unless a name matches.
    const char word[3] = {lower(rest_[0]), lower(rest_[1]), lower(rest_[2])};
    for (std::size_t i = 0; i < N; ++i) {
      if (std::string_view(word, 3) == names[i]) {
        rest_.remove_prefix(3);
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // At least one space is required and the whole run is swallowed, so "Jun  8" with a padded day
  // parses like "Jun 8".
  bool Spaces() {
    if (rest_.empty() || rest_[0] != ' ') return false;
    while (!rest_.empty() && rest_[0] == ' ') rest_.remove_prefix(1);
    return true;
  }

  bool Char(char c) {
    if (rest_.empty() || rest_[0] != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Between `min` and `max` digits (as many as there are, up to `max`), or -1.
  int Number(std::size_t min, std::size_t max) {
    std::size_t n = 0;
    int value = 0;
    // Digits beyond `max` stay for the next step: with max 2, "123" yields 12 and leaves "3",
    // which then fails the separator check that follows. At most four digits are read, so int
    // cannot overflow.
    while (n < max && n < rest_.size() && isDigit(rest_[n]))
      value = value * 10 + (rest_[n++] - '0');
    // Nothing is consumed on failure.
    if (n < min) return -1;
    rest_.remove_prefix(n);
    return value;
  }

 private:
  std::string_view rest_;
};

bool leapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` is zero-based: daysIn(1, 2024) is 29 and daysIn(1, 2023) is 28.
int daysIn(int month, int year) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && leapYear(year) ? 29 : kDays[month];
}

}  // namespace

utils::Result<std::int64_t> ParseLocalDateTime(std::string_view text) {
  const auto fail = [text](std::string_view reason) {
    return utils::Fail(fmt::format("parsing time {}: {}", utils::Quote(text), reason));
  };
  Cursor c(text);
  if (c.Name(kWeekdays) < 0) return fail("weekday name expected");
  if (!c.Spaces()) return fail("space expected after weekday");
  const int month = c.Name(kMonths);
  if (month < 0) return fail("month name expected");
  if (!c.Spaces()) return fail("space expected after month");
  const int day = c.Number(1, 2);
  if (day < 0) return fail("day expected");
  if (!c.Spaces()) return fail("space expected after day");
  const int hour = c.Number(1, 2);
  // The hour takes one or two digits, so "8:12:15" is accepted; the colon must follow it directly.
  if (hour < 0 || !c.Char(':')) return fail("hour expected");
  // Minutes and seconds need exactly two digits, so "08:5:15" fails here.
  const int minute = c.Number(2, 2);
  if (minute < 0 || !c.Char(':')) return fail("minutes expected");
  const int second = c.Number(2, 2);
  if (second < 0) return fail("seconds expected");
  if (!c.Spaces()) return fail("space expected after seconds");
  const int year = c.Number(4, 4);
  if (year < 0) return fail("four-digit year expected");
  // Trailing text, trailing spaces included, is rejected.
  if (!c.AtEnd()) return fail("extra text after year");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minutes out of range");
  if (second > 59) return fail("seconds out of range");
  // The day is checked against the parsed year, so "Feb 29 ... 2023" fails while "Feb 29 ... 2024"
  // passes.
  if (day < 1 || day > daysIn(month, year)) return fail("day out of range");

  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // let the zone rules decide whether summer time applies
  // mktime need not touch errno on success, and a leftover value would make a genuine -1 instant
  // look like a failure.
  errno = 0;
  const std::time_t seconds = std::mktime(&tm);
  // -1 is also a valid instant (one second before the epoch), so only errno tells a failure.
  if (seconds == -1 && errno != 0) return fail("not representable in the local time zone");
  return static_cast<std::int64_t>(seconds);
}

}  // namespace tunnelgauge::metrics
