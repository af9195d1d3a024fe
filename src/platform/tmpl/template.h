#pragma once
// A small plain-text template engine. Actions between "{{" and "}}":
//   {{.}}                    the current value
//   {{.Field}} {{.A.B}}      a field of the current record (a chain descends into records)
//   {{range .List}}...{{end}} the body once per list element, with the element as current value
//   {{/* text */}}           a comment; writes nothing
// Values are written as they are: there is no escaping of any kind.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "utils/error.h"

namespace tunnelgauge::platform::tmpl {

// The data a template is executed against: a text, a list or a record of named fields.
class Value {
 public:
  using List = std::vector<Value>;
  using Record = std::vector<std::pair<std::string, Value>>;  // fields in declaration order

  Value() : v_(std::string()) {}
  Value(std::string text) : v_(std::move(text)) {}    // NOLINT: implicit by design
  Value(const char* text) : v_(std::string(text)) {}  // NOLINT
  Value(List list) : v_(std::move(list)) {}           // NOLINT
  Value(Record record) : v_(std::move(record)) {}     // NOLINT

  const std::string* AsText() const { return std::get_if<std::string>(&v_); }
  const List* AsList() const { return std::get_if<List>(&v_); }
  const Record* AsRecord() const { return std::get_if<Record>(&v_); }
  // The field `name` of a record, or nullptr (not a record, or no such field).
  const Value* Field(std::string_view name) const;
  // "text", "list" or "record", for error messages.
  std::string_view KindName() const;

 private:
  std::variant<std::string, List, Record> v_;
};

class Template {
 public:
  explicit Template(std::string name);
  ~Template();
  Template(Template&&) noexcept;
  Template& operator=(Template&&) noexcept;

  const std::string& Name() const { return name_; }

  // Parses the template text, replacing any earlier parse. Errors name the template and the line:
  // "template: <name>:<line>: <problem>".
  utils::Status Parse(std::string_view text);

  // Appends the output for `data` to `out`. On an error `out` holds what was written before it.
  utils::Status Execute(std::string& out, const Value& data) const;

  struct Node;

 private:
  std::string name_;
  std::vector<Node> nodes_;
};

}  // namespace tunnelgauge::platform::tmpl
