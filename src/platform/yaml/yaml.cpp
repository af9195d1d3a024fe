/*
 * Decodes the first YAML document of a text into caller-owned cells in two passes. yaml-cpp's
 * event parser drives Builder, which builds a graph of Nodes owned by a Document while bounding
 * depth and node count. Fields::decode then walks the root mapping and hands each listed key's
 * value to that field's decode closure. Plain scalars are resolved here by hand: null words,
 * boolean words, and integers or floats with bases, signs and underscores, a float being cut
 * toward zero. Syntax errors carry the line, the column and an excerpt of the line; type errors
 * carry the line, the value and the dotted key path.
 */
#include "platform/yaml/yaml.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <array>
#include <charconv>
#include <exception>
#include <memory>
#include <optional>
#include <spanstream>
#include <unordered_map>
#include <utility>

#include "utils/format.h"

namespace tunnelgauge::platform::yaml {

// One node of the parsed document. Aliases point at the anchored node, so the graph may share
// nodes or even loop; decoding only ever walks the fixed depth of a Fields tree.
struct Node {
  enum class Kind { Null, Scalar, Sequence, Mapping };
  Kind kind = Kind::Null;
  int line = 0;  // 1-based
  // A plain scalar is resolved by the YAML 1.1 rules; a quoted, block or !!str one is text.
  bool plain = true;
  std::string value;
  // A mapping's pairs in document order; a sequence keeps no items, as no cell takes a list.
  std::vector<std::pair<const Node*, const Node*>> pairs;
};

namespace {

using Kind = Node::Kind;

// Longer values and lines are cut to this many bytes in error messages and marked with "...".
constexpr std::size_t kExcerptSize = 40;

// The nodes are held by unique_ptr, so the raw pointers in pairs and in the anchor table stay
// valid as the vector grows. `root` stays null when no event arrived.
struct Document {
  std::vector<std::unique_ptr<Node>> nodes;
  const Node* root = nullptr;
};

bool isNullWord(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// Only these exact spellings count, so "tRue" is no boolean and a Bool cell refuses it.
std::optional<bool> boolWord(std::string_view s) {
  static constexpr std::array<std::string_view, 11> kTrue = {
      "true", "True", "TRUE", "yes", "Yes", "YES", "y", "Y", "on", "On", "ON"};
  static constexpr std::array<std::string_view, 11> kFalse = {
      "false", "False", "FALSE", "no", "No", "NO", "n", "N", "off", "Off", "OFF"};
  for (auto w : kTrue) {
    if (s == w) return true;
  }
  for (auto w : kFalse) {
    if (s == w) return false;
  }
  return std::nullopt;
}

// Splits off an optional sign; the rest must start with a digit (or a dot, when allowed), so
// "_1" or "-x" stay texts.
bool splitSign(std::string_view& s, bool& negative, bool allowDot) {
  // For example, "+5" leaves "5" and gives true; "-" leaves nothing and gives false; ".5" passes
  // only when floats call it.
  negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  return (s[0] >= '0' && s[0] <= '9') || (allowDot && s[0] == '.');
}

std::string withoutUnderscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

// A YAML integer: decimal, 0x hex, 0o or leading-0 octal, 0b binary, optional sign, underscores
// ignored. nullopt when the text is no integer or does not fit 64 bits.
std::optional<std::int64_t> parseInt(std::string_view text) {
  bool negative;
  if (!splitSign(text, negative, false)) return std::nullopt;
  // Underscores are dropped anywhere, even after a prefix: "0x_ff" becomes "0xff" and then 255.
  const std::string digits = withoutUnderscores(text);
  std::string_view d = digits;
  int base = 10;
  // A 0 followed by any other character means octal, so "010" is 8 and "09" is no integer. A lone
  // "0" is too short for this branch and stays decimal zero.
  if (d.size() >= 2 && d[0] == '0') {
    switch (d[1]) {
      case 'x':
      case 'X':
        base = 16, d.remove_prefix(2);
        break;
      case 'o':
      case 'O':
        base = 8, d.remove_prefix(2);
        break;
      case 'b':
      case 'B':
        base = 2, d.remove_prefix(2);
        break;
      default:
        base = 8, d.remove_prefix(1);
        break;
    }
  }
  // A bare prefix such as "0x" leaves no digits.
  if (d.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // The magnitude is parsed unsigned and the sign applied afterwards. More than 64 bits reports
  // out of range, and any leftover character fails the end check.
  const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), magnitude, base);
  if (ec != std::errc() || end != d.data() + d.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    // The negative range reaches one further: "-9223372036854775808" has magnitude INT64_MAX + 1
    // and maps straight to INT64_MIN, since negating it as an int64 would overflow.
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// A YAML float ([-+]?(.d+|d+(.d*)?)([eE][-+]?d+)?, underscores ignored) cut to an integer.
// nullopt when the text is no float or its integer part does not fit 64 bits.
std::optional<std::int64_t> parseFloatAsInt(std::string_view text) {
  bool negative;
  if (!splitSign(text, negative, true)) return std::nullopt;
  const std::string digits = withoutUnderscores(text);
  const std::string_view d = digits;
  // The scan enforces the grammar before from_chars runs. "1." and ".5" pass; "." fails the
  // whole/fraction check; "1e" fails for lack of exponent digits; "1.5x" fails the end check.
  std::size_t i = 0;
  auto skipDigits = [&] {
    const std::size_t from = i;
    while (i < d.size() && d[i] >= '0' && d[i] <= '9') ++i;
    return i - from;
  };
  const std::size_t whole = skipDigits();
  std::size_t fraction = 0;
  if (i < d.size() && d[i] == '.') {
    ++i;
    fraction = skipDigits();
  }
  if (whole == 0 && fraction == 0) return std::nullopt;
  if (i < d.size() && (d[i] == 'e' || d[i] == 'E')) {
    ++i;
    if (i < d.size() && (d[i] == '+' || d[i] == '-')) ++i;
    if (skipDigits() == 0) return std::nullopt;
  }
  if (i != d.size()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), value);
  // Out of range (huge exponents) is refused, not rounded to infinity.
  if (ec != std::errc() || end != d.data() + d.size()) return std::nullopt;
  // splitSign already removed the sign, so it is applied to the parsed value here.
  if (negative) value = -value;
  // The limits are -2^63 and 2^63. 2^63 itself is excluded, as it does not fit, while -2^63 does.
  // The cast then truncates toward zero, so "-2.7" gives -2.
  if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> parseNumber(std::string_view text) {
  // The integer forms are tried first, so "0x1E" is 30 even though it contains an e. "1e3" fails
  // here on the e, contains an exponent, and becomes 1000 below.
  if (auto v = parseInt(text)) return v;
  // Only a text with a fraction or an exponent is a float: an integer out of range must not
  // round into range through a double.
  if (text.find_first_of(".eE") == std::string_view::npos) return std::nullopt;
  return parseFloatAsInt(text);
}

std::string excerpt(std::string_view s) {
  if (s.size() <= kExcerptSize) return utils::Quote(s);
  return utils::Quote(s.substr(0, kExcerptSize)) + "...";
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Kind::Null:
      return "null";
    case Kind::Sequence:
      return "a sequence";
    case Kind::Mapping:
      return "a mapping";
    case Kind::Scalar:
      break;
  }
  // The quoted-text note tells why, e.g., a quoted 5 fails as an integer even though it reads like
  // one.
  return n.plain ? excerpt(n.value) : excerpt(n.value) + " (a quoted text)";
}

utils::Error typeError(const Node& n, std::string_view what, std::string_view keyPath) {
  std::string text = fmt::format("line {}: cannot decode {} as {}", n.line, describe(n), what);
  if (!keyPath.empty()) text += fmt::format(" for key {}", keyPath);
  return utils::Error(std::move(text));
}

// `index` is yaml-cpp's 0-based line. A line past the end, or one of only blanks, gives an empty
// view, and then no excerpt is added. The trailing trim also drops \r, so texts with CRLF line
// ends excerpt cleanly.
std::string_view lineAt(std::string_view text, int index) {
  for (int i = 0; i < index; ++i) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) return {};
    text.remove_prefix(nl + 1);
  }
  text = text.substr(0, text.find('\n'));
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

utils::Error syntaxError(std::string_view text, const YAML::Mark& mark, const std::string& msg) {
  // A null mark means the exception has no position, so the bare message is used.
  if (mark.is_null()) return utils::Error(msg);
  // yaml-cpp counts lines and columns from 0; they are shown 1-based.
  std::string out = fmt::format("line {}, column {}: {}", mark.line + 1, mark.column + 1, msg);
  const std::string_view line = lineAt(text, mark.line);
  if (!line.empty()) out += " near " + excerpt(line);
  return utils::Error(std::move(out));
}

// Builds the node graph from the parser's events, refusing deep nesting before yaml-cpp recurses
// into it and bounding the number of nodes.
class Builder : public YAML::EventHandler {
 public:
  explicit Builder(Document& doc) : doc_(doc) {}

  // Nothing is needed here, as parseFirst handles a single document and the nodes live in the
  // Document.
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    add(newNode(Kind::Null, mark), anchor, mark);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto it = anchors_.find(anchor);
    // An alias to an anchor that has not appeared before it is refused at the alias's position.
    if (it == anchors_.end()) throw YAML::ParserException(mark, "unknown anchor");
    attach(it->second, mark);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Node* n = newNode(Kind::Scalar, mark);
    // Any tag other than "!" and the str tag keeps the scalar plain; e.g. an !!int 5 is still
    // resolved as a number.
    n->plain = tag != "!" && tag != "tag:yaml.org,2002:str";
    n->value = value;
    // A plain scalar that is empty or a null word becomes a Null node, which each cell decodes as
    // its empty value.
    if (n->plain && isNullWord(value)) n->kind = Kind::Null;
    add(n, anchor, mark);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(newNode(Kind::Sequence, mark), anchor, mark);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(newNode(Kind::Mapping, mark), anchor, mark);
  }
  void OnMapEnd() override { close(); }

 private:
  // One entry per collection that has started but not yet ended, innermost last.
  struct Open {
    Node* node;
    const Node* key;  // a mapping's key waiting for its value
  };

  // Each node is owned by the document as soon as it exists, so nodes built before a later event
  // throws are still freed with the document.
  Node* newNode(Kind kind, const YAML::Mark& mark) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->line = mark.line + 1;
    doc_.nodes.push_back(std::move(n));
    return doc_.nodes.back().get();
  }

  void add(Node* n, YAML::anchor_t anchor, const YAML::Mark& mark) {
    // Anchor 0 means the node has none.
    if (anchor != 0) anchors_[anchor] = n;
    attach(n, mark);
  }

  void attach(const Node* n, const YAML::Mark& mark) {
    // Aliases count too: they create no node, but a flood of them must stay bounded.
    if (++entries_ > kMaxNodes) {
      throw YAML::ParserException(mark, fmt::format("more than {} nodes", kMaxNodes));
    }
    // Outside any collection the node is the root; only the first such node is kept.
    if (stack_.empty()) {
      if (doc_.root == nullptr) doc_.root = n;
      return;
    }
    Open& top = stack_.back();
    // Sequence items are counted toward the limit but not kept.
    if (top.node->kind == Kind::Sequence) return;
    // Inside a mapping, events alternate key then value: a key waits in `top.key` until its value
    // arrives. An aliased key or value is stored as a pointer to the anchored node itself.
    if (top.key == nullptr) {
      top.key = n;
    } else {
      top.node->pairs.emplace_back(top.key, n);
      top.key = nullptr;
    }
  }

  void open(Node* n, YAML::anchor_t anchor, const YAML::Mark& mark) {
    // The check runs before the push, so at most kMaxDepth collections are open at once; e.g. the
    // 65th nested collection throws.
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      throw YAML::ParserException(mark, fmt::format("nesting deeper than {} levels", kMaxDepth));
    }
    // The collection is attached to its parent before it is pushed, so it becomes the parent's key
    // or value rather than an entry of its own.
    add(n, anchor, mark);
    stack_.push_back({n, nullptr});
  }

  void close() {
    if (!stack_.empty()) stack_.pop_back();
  }

  Document& doc_;
  std::vector<Open> stack_;
  std::unordered_map<YAML::anchor_t, const Node*> anchors_;
  std::size_t entries_ = 0;
};

// Parses the first document only; false when the text holds none.
utils::Result<bool> parseFirst(std::string_view text, Document& doc) {
  try {
    // ispanstream reads the text where it lies, without copying it into a stream buffer.
    std::ispanstream in(std::span<const char>(text.data(), text.size()));
    YAML::Parser parser(in);
    Builder builder(doc);
    // HandleNextDocument returns false when the stream holds no document; later documents are not
    // handled.
    return parser.HandleNextDocument(builder);
  } catch (const YAML::Exception& e) {
    // Builder's own refusals, such as limits and unknown anchors, arrive here too, carrying their
    // marks, so they read like syntax errors.
    return utils::Fail(syntaxError(text, e.mark, e.msg));
  } catch (const std::exception& e) {
    return utils::Fail(std::string(e.what()));
  }
}

}  // namespace

Fields& Fields::Text(std::string key, std::string* cell) {
  fields_.push_back({std::move(key),
                     [cell](const Node& v, const std::string& path) -> utils::Status {
                       if (v.kind == Kind::Null) {
                         cell->clear();
                       } else if (v.kind == Kind::Scalar) {
                         *cell = v.value;
                       } else {
                         return utils::Fail(typeError(v, "a text", path));
                       }
                       return {};
                     },
                     [cell] { cell->clear(); }});
  return *this;
}

Fields& Fields::Bool(std::string key, bool* cell) {
  fields_.push_back({std::move(key),
                     [cell](const Node& v, const std::string& path) -> utils::Status {
                       if (v.kind == Kind::Null) {
                         *cell = false;
                         return {};
                       }
                       // Only plain scalars count, so a quoted true is refused rather than read as
                       // a boolean.
                       if (v.kind == Kind::Scalar && v.plain) {
                         if (auto b = boolWord(v.value)) {
                           *cell = *b;
                           return {};
                         }
                       }
                       return utils::Fail(typeError(v, "a boolean", path));
                     },
                     [cell] { *cell = false; }});
  return *this;
}

Fields& Fields::Int(std::string key, std::int64_t* cell) {
  fields_.push_back({std::move(key),
                     [cell](const Node& v, const std::string& path) -> utils::Status {
                       if (v.kind == Kind::Null) {
                         *cell = 0;
                         return {};
                       }
                       if (v.kind == Kind::Scalar && v.plain) {
                         // For example, "1_000" gives 1000, "0x1F" gives 31 and "2.9" gives 2.
                         if (auto n = parseNumber(v.value)) {
                           *cell = *n;
                           return {};
                         }
                       }
                       return utils::Fail(typeError(v, "an integer", path));
                     },
                     [cell] { *cell = 0; }});
  return *this;
}

Fields& Fields::Duration(std::string key, std::chrono::nanoseconds* cell,
                         DurationParser parseText) {
  fields_.push_back({std::move(key),
                     [cell, parseText = std::move(parseText)](
                         const Node& v, const std::string& path) -> utils::Status {
                       if (v.kind == Kind::Null) {
                         *cell = std::chrono::nanoseconds(0);
                         return {};
                       }
                       if (v.kind == Kind::Scalar) {
                         if (v.plain) {
                           // A plain number is read as nanoseconds, so "1500" is 1.5 microseconds
                           // and "1.5" is cut to 1 ns.
                           if (auto n = parseNumber(v.value)) {
                             *cell = std::chrono::nanoseconds(*n);
                             return {};
                           }
                         }
                         // A scalar that is no plain number, quoted or not, goes to parseText; an
                         // empty parseText leaves numbers as the only accepted form.
                         if (parseText) {
                           if (auto d = parseText(v.value)) {
                             *cell = *d;
                             return {};
                           }
                         }
                       }
                       return utils::Fail(typeError(v, "a duration", path));
                     },
                     [cell] { *cell = std::chrono::nanoseconds(0); }});
  return *this;
}

Fields& Fields::Mapping(std::string key, Fields fields) {
  // Shared ownership lets the copyable std::function closures all reach the one nested Fields.
  auto nested = std::make_shared<const Fields>(std::move(fields));
  fields_.push_back({std::move(key),
                     [nested](const Node& v, const std::string& path) -> utils::Status {
                       if (v.kind == Kind::Null) {
                         // A null value clears every nested cell, including those of deeper
                         // mappings, whereas an absent key leaves them as they were.
                         nested->Clear();
                         return {};
                       }
                       if (v.kind != Kind::Mapping) {
                         return utils::Fail(typeError(v, "a mapping", path));
                       }
                       // The nested key path is this path plus a dot, so messages read e.g.
                       // server.port.
                       return nested->decode(v, path + ".");
                     },
                     [nested] { nested->Clear(); }});
  return *this;
}

void Fields::Clear() const {
  for (const Field& f : fields_) f.clear();
}

utils::Status Fields::decode(const Node& node, std::string_view prefix) const {
  for (const auto& [key, value] : node.pairs) {
    // Non-scalar keys, such as a mapping used as a key, match no field and are skipped.
    if (key->kind != Kind::Scalar) continue;
    for (const Field& f : fields_) {
      // The first matching registration wins, so a key listed twice in Fields only ever reaches
      // its first cell.
      if (f.key != key->value) continue;
      // In order, so that a later duplicate key overwrites an earlier one.
      if (auto s = f.decode(*value, std::string(prefix) + f.key); !s) return s;
      break;
    }
  }
  return {};
}

utils::Result<bool> Decode(std::string_view text, const Fields& fields) {
  // The size is checked before parsing, because the limit is there to bound yaml-cpp's scanner
  // memory.
  if (text.size() > kMaxDocumentSize) {
    return utils::Fail(fmt::format("document larger than {} bytes", kMaxDocumentSize));
  }
  Document doc;
  auto found = parseFirst(text, doc);
  if (!found) return utils::Fail(std::move(found.error()));
  // No document at all: nothing has changed, and the result is false.
  if (!*found) return false;
  // A null root, e.g. a document that is only "~", counts as found but sets no cell.
  if (doc.root == nullptr || doc.root->kind == Kind::Null) return true;
  // The key path is empty here, so the message has no "for key" part.
  if (doc.root->kind != Kind::Mapping) return utils::Fail(typeError(*doc.root, "a mapping", ""));
  // Decoding stops at the first bad value; cells decoded before it keep their new values.
  if (auto s = fields.decode(*doc.root, ""); !s) return utils::Fail(std::move(s.error()));
  return true;
}

}  // namespace tunnelgauge::platform::yaml
