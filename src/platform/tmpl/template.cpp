#include "platform/tmpl/template.h"

#include <fmt/format.h>

#include <algorithm>

#include "utils/format.h"

namespace tunnelgauge::platform::tmpl {

struct Template::Node {
  enum class Kind { Text, Field, Range };
  Kind kind = Kind::Text;
  // The line where the text or action starts, for error messages.
  int line = 1;
  std::string text;               // Text: copied as is
  std::vector<std::string> path;  // Field, Range: the field chain; empty for "."
  std::vector<Node> body;         // Range
};

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr std::string_view kSpace = " \t\r\n";

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Splits ".A.B" into {"A", "B"}; "." gives an empty chain. False when `ref` is not a field
// reference.
bool ParseFieldRef(std::string_view ref, std::vector<std::string>& path) {
  path.clear();
  if (ref == ".") return true;
  if (ref.empty() || ref.front() != '.') return false;
  std::size_t pos = 0;
  while (pos < ref.size()) {
    // ".A.B" skips '.', takes "A", stops at pos 2, skips '.', takes "B"; ".A." or "..A" yield an
    // empty identifier and are refused.
    ++pos;  // the '.'
    std::size_t end = pos;
    while (end < ref.size() && ref[end] != '.') ++end;
    std::string_view ident = ref.substr(pos, end - pos);
    // An identifier is a letter or underscore followed by letters, digits or underscores, so ".1a"
    // is refused.
    if (ident.empty() || !IsIdentStart(ident.front()) ||
        !std::all_of(ident.begin(), ident.end(), IsIdentChar)) {
      return false;
    }
    path.emplace_back(ident);
    pos = end;
  }
  return true;
}

// Runs of blanks, tabs and line ends separate words and never yield an empty word.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = text.find_first_not_of(kSpace);
  while (pos != std::string_view::npos) {
    std::size_t end = text.find_first_of(kSpace, pos);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(pos, end - pos));
    pos = text.find_first_not_of(kSpace, end);
  }
  return words;
}

// Turns a chain back into its reference form for messages, e.g. {"A","B"} to ".A.B".
std::string PathText(const std::vector<std::string>& path) {
  if (path.empty()) return ".";
  std::string out;
  for (const auto& p : path) out += "." + p;
  return out;
}

}  // namespace

// A linear scan in which the first field with a matching name wins; a value that is not a record
// has no fields.
const Value* Value::Field(std::string_view name) const {
  const Record* record = AsRecord();
  if (record == nullptr) return nullptr;
  for (const auto& [field, value] : *record) {
    if (field == name) return &value;
  }
  return nullptr;
}

std::string_view Value::KindName() const {
  if (AsText() != nullptr) return "text";
  if (AsList() != nullptr) return "list";
  // Anything that is neither text nor a list is named "record".
  return "record";
}

Template::Template(std::string name) : name_(std::move(name)) {}
Template::~Template() = default;
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;

utils::Status Template::Parse(std::string_view text) {
  auto fail = [&](int line, std::string_view problem) {
    return utils::Fail(fmt::format("template: {}:{}: {}", name_, line, problem));
  };

  std::vector<Node> root;
  std::vector<Node> open;  // ranges whose {{end}} has not been seen, innermost last
  // New nodes go into the innermost unclosed range, or into the root when none is open.
  auto target = [&]() -> std::vector<Node>& { return open.empty() ? root : open.back().body; };

  int line = 1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = text.find(kOpen, pos);
    std::string_view chunk =
        text.substr(pos, start == std::string_view::npos ? std::string_view::npos : start - pos);
    if (!chunk.empty()) {
      Node node;
      node.kind = Node::Kind::Text;
      node.line = line;
      node.text = chunk;
      target().push_back(std::move(node));
      // Counting the chunk's newlines keeps `line` at the start of the next action.
      line += static_cast<int>(std::count(chunk.begin(), chunk.end(), '\n'));
    }
    if (start == std::string_view::npos) break;

    // The first "}}" ends the action, even inside a comment.
    std::size_t close = text.find(kClose, start + kOpen.size());
    if (close == std::string_view::npos) return fail(line, "unclosed action");
    std::string_view action = text.substr(start + kOpen.size(), close - start - kOpen.size());
    const int actionLine = line;
    line += static_cast<int>(std::count(action.begin(), action.end(), '\n'));
    pos = close + kClose.size();

    std::vector<std::string_view> words = Words(action);
    // "{{ }}" and "{{}}" have no words.
    if (words.empty()) return fail(actionLine, "missing value for command");
    if (words.front().starts_with("/*")) {
      if (!words.back().ends_with("*/")) return fail(actionLine, "unclosed comment");
      continue;
    }
    Node node;
    node.line = actionLine;
    if (words[0] == "end") {
      if (words.size() != 1) return fail(actionLine, "unexpected words after end");
      if (open.empty()) return fail(actionLine, "unexpected {{end}}");
      // The finished range moves into its parent, which target() now gives, so a range joins the
      // tree only once its {{end}} is seen.
      Node done = std::move(open.back());
      open.pop_back();
      target().push_back(std::move(done));
    } else if (words[0] == "range") {
      if (words.size() != 2 || !ParseFieldRef(words[1], node.path)) {
        return fail(actionLine, "range needs exactly one field reference");
      }
      node.kind = Node::Kind::Range;
      // The range waits on the stack, not in the tree, so the nodes that follow fill its body.
      open.push_back(std::move(node));
    } else if (words.size() == 1 && ParseFieldRef(words[0], node.path)) {
      node.kind = Node::Kind::Field;
      target().push_back(std::move(node));
    } else {
      return fail(actionLine, fmt::format("unknown action {}", utils::Quote(action)));
    }
  }
  // An unclosed range is reported at the line of the innermost one.
  if (!open.empty()) return fail(open.back().line, "range without {{end}}");
  // Every failure returns before this point, so a failed Parse keeps the previous nodes_.
  nodes_ = std::move(root);
  return {};
}

namespace {

// Runs a node list against the current value `dot`.
class Executor {
 public:
  Executor(const std::string& name, std::string& out) : name_(name), out_(out) {}

  utils::Status Run(const std::vector<Template::Node>& nodes, const Value& dot);

 private:
  std::unexpected<utils::Error> fail(int line, std::string_view problem) const {
    return utils::Fail(fmt::format("template: {}:{}: {}", name_, line, problem));
  }

  // Follows the chain from `dot`: an empty chain yields `dot`, and each step needs a record
  // holding that field.
  utils::Result<const Value*> resolve(const Template::Node& node, const Value& dot) const {
    const Value* value = &dot;
    for (const auto& field : node.path) {
      if (value->AsRecord() == nullptr) {
        return fail(node.line,
                    fmt::format("can't evaluate field {} in a {}", field, value->KindName()));
      }
      const Value* next = value->Field(field);
      if (next == nullptr) {
        return fail(node.line, fmt::format("can't evaluate field {}: no such field", field));
      }
      value = next;
    }
    return value;
  }

  const std::string& name_;
  std::string& out_;
};

}  // namespace

utils::Status Executor::Run(const std::vector<Template::Node>& nodes, const Value& dot) {
  using Kind = Template::Node::Kind;
  for (const auto& node : nodes) {
    switch (node.kind) {
      case Kind::Text:
        out_ += node.text;
        break;
      case Kind::Field: {
        auto value = resolve(node, dot);
        if (!value) return std::unexpected(std::move(value.error()));
        const std::string* text = (*value)->AsText();
        // Only text prints; a list or record is an error.
        if (text == nullptr) {
          return fail(node.line, fmt::format("can't print {}, a {}", PathText(node.path),
                                             (*value)->KindName()));
        }
        out_ += *text;
        break;
      }
      case Kind::Range: {
        auto value = resolve(node, dot);
        if (!value) return std::unexpected(std::move(value.error()));
        const Value::List* list = (*value)->AsList();
        if (list == nullptr) {
          return fail(node.line, fmt::format("range can't iterate over {}, a {}",
                                             PathText(node.path), (*value)->KindName()));
        }
        // The first failing element stops the range, and output already appended to `out_` stays
        // there.
        for (const Value& element : *list) {
          if (auto status = Run(node.body, element); !status) return status;
        }
        break;
      }
    }
  }
  return {};
}

utils::Status Template::Execute(std::string& out, const Value& data) const {
  // The Executor refers to name_ and `out`, and lives only for this call.
  return Executor(name_, out).Run(nodes_, data);
}

}  // namespace tunnelgauge::platform::tmpl
