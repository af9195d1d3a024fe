#pragma once
// Typed decoding of one YAML document into caller-owned cells, with the YAML 1.1 scalar rules:
// null forms, the 22 boolean words, integers in bases 2/8/10/16 with underscores, floats cut to
// integers, durations as nanoseconds or duration text. yaml-cpp does the parsing only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace tunnelgauge::platform::yaml {

struct Node;

// Turns a duration text such as "1h30m" into nanoseconds.
using DurationParser = std::function<utils::Result<std::chrono::nanoseconds>(std::string_view)>;

// The keys of one mapping and the cells their values go to. A key present in the document sets
// its cell (a null value sets the empty value); an absent key leaves the cell as it was; keys
// that are not listed are ignored. Keys are matched exactly.
class Fields {
 public:
  // Any non-null scalar as written.
  Fields& Text(std::string key, std::string* cell);
  // The YAML 1.1 boolean words only.
  Fields& Bool(std::string key, bool* cell);
  // A plain integer or float scalar; a float's fraction is cut off.
  Fields& Int(std::string key, std::int64_t* cell);
  // A plain number of nanoseconds, or any scalar that `parseText` accepts.
  Fields& Duration(std::string key, std::chrono::nanoseconds* cell, DurationParser parseText);
  // A nested mapping; a null value empties every cell of `fields`.
  Fields& Mapping(std::string key, Fields fields);

  // Sets every cell, nested ones included, to its empty value.
  void Clear() const;

 private:
  friend utils::Result<bool> Decode(std::string_view text, const Fields& fields);
  // Decodes a mapping (or null) node; `prefix` leads the key names in messages.
  utils::Status decode(const Node& node, std::string_view prefix) const;

  struct Field {
    std::string key;
    std::function<utils::Status(const Node& value, const std::string& keyPath)> decode;
    std::function<void()> clear;
  };
  std::vector<Field> fields_;
};

// Nesting deeper than this is refused before the parser recurses further.
inline constexpr int kMaxDepth = 64;
// A document with more nodes than this is refused (bounds memory on hostile input).
inline constexpr std::size_t kMaxNodes = 100'000;
// Longer texts are refused: yaml-cpp's scanner may hold over 100 bytes per byte of a flow
// collection before it hands out the first event.
inline constexpr std::size_t kMaxDocumentSize = 1u << 20;

// Decodes the first document of `text` into `fields`. Returns false, changing nothing, when the
// text holds no document (empty, or only comments). A null document changes nothing. On an error
// (syntax, a limit above, or a value of the wrong type) cells decoded before it keep their values;
// the error names the line and the offending value.
utils::Result<bool> Decode(std::string_view text, const Fields& fields);

}  // namespace tunnelgauge::platform::yaml
