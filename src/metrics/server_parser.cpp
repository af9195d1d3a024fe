// The server status report: one record per line, the first field naming the record kind. The
// file's own HEADER records say which column holds what.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logger/logger.h"
#include "metrics/line_scanner.h"
#include "metrics/openvpn_collector.h"
#include "metrics/parse_number.h"
#include "utils/format.h"

namespace tunnelgauge::metrics {
namespace {

constexpr std::string_view kClientList = "CLIENT_LIST";
constexpr std::ptrdiff_t kAbsent = -1;

// Stable storage for the label lists already sent from one file, so that the lookup sets can
// hold views. Grows in blocks; nothing is freed before the pass ends.
class KeyArena {
 public:
  std::string_view Store(std::string_view key) {
    if (key.size() > kBlock) {
      // Only a line near the length limit gets here; it gets a block of its own and the
      // current block stays in use.
      char* own = blocks_.emplace_back(new char[key.size()]).get();
      std::memcpy(own, key.data(), key.size());
      return {own, key.size()};
    }
    if (current_ == nullptr || key.size() > kBlock - used_) {
      current_ = blocks_.emplace_back(new char[kBlock]).get();
      used_ = 0;
    }
    char* at = current_ + used_;
    std::memcpy(at, key.data(), key.size());
    used_ += key.size();
    return {at, key.size()};
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* current_ = nullptr;  // the block being filled
  std::size_t used_ = 0;
};

// Appends a label value to a lookup key; the length prefix keeps ("a,", "b") and ("a", ",b")
// apart whatever bytes the values hold.
void appendKeyPart(std::string& key, std::string_view value) {
  const auto size = static_cast<std::uint32_t>(value.size());
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(value);
}

// The emitted-label table of one record kind: label list -> the fields of the kind already sent
// with it (a bit per field). Open addressing over views into the arena, each key's hash kept
// beside it, so that a record costs one probe even with a hundred thousand connections.
class SeenLabels {
 public:
  struct Slot {
    std::size_t hash = 0;
    const char* data = nullptr;  // nullptr: empty slot
    std::uint32_t size = 0;
    std::uint32_t fields = 0;
  };

  void Prefetch(std::size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask()]);
  }

  // The slot holding `key`, or the empty slot where Claim may put it. Valid until the next call.
  Slot& Find(std::string_view key, std::size_t hash) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.data == nullptr) return slot;
      if (slot.hash == hash && std::string_view(slot.data, slot.size) == key) return slot;
    }
  }

  // Fills the empty slot that Find returned; `key` must outlive the table. Keys are short: a
  // line holds at most 64 KiB.
  void Claim(Slot& slot, std::string_view key, std::size_t hash) {
    slot.hash = hash;
    slot.data = key.data();
    slot.size = static_cast<std::uint32_t>(key.size());
    ++used_;
  }

 private:
  std::size_t mask() const { return slots_.size() - 1; }

  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.data == nullptr) continue;
      std::size_t i = slot.hash & mask();
      while (slots_[i].data != nullptr) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;  // size is zero or a power of two
  std::size_t used_ = 0;
};

// What one file's pass knows about a record kind that has a description.
struct KindState {
  std::string_view kind;
  const OpenVPNServerHeader* header = nullptr;
  bool hasHeader = false;
  std::size_t columns = 0;
  // Record field that holds each label column, or kAbsent (empty value).
  std::vector<std::ptrdiff_t> labelField;
  // Record field that holds each metric's column, or kAbsent (no sample).
  std::vector<std::ptrdiff_t> metricField;
  // Which metrics have already been sent with which label lists.
  SeenLabels emitted;

  // A HEADER record: fields[2..] are the column names; column i is record field i+1. A column
  // named twice keeps the later field.
  void SetHeader(const std::vector<std::string_view>& fields) {
    hasHeader = true;
    columns = fields.size() - 2;
    const auto lastField = [&](std::string_view column) {
      for (std::size_t i = fields.size(); i-- > 2;) {
        if (fields[i] == column) return static_cast<std::ptrdiff_t>(i - 1);
      }
      return kAbsent;
    };
    labelField.clear();
    for (const auto& column : header->LabelColumns) labelField.push_back(lastField(column));
    metricField.clear();
    for (const auto& field : header->Metrics) metricField.push_back(lastField(field.Column));
  }
};

}  // namespace

utils::Status OpenVPNCollector::collectServerStatusFromReader(const std::string& statusPath,
                                                              BufferedReader& reader,
                                                              prom::Sink& sink,
                                                              char separator) const {
  std::vector<KindState> kinds;
  kinds.reserve(openvpnServerHeaders.size());
  for (const auto& [kind, header] : openvpnServerHeaders) {
    KindState& state = kinds.emplace_back();
    state.kind = kind;
    state.header = &header;
  }
  const auto findKind = [&kinds](std::string_view kind) -> KindState* {
    for (auto& state : kinds) {
      if (state.kind == kind) return &state;
    }
    return nullptr;
  };

  LineScanner scanner(reader);
  std::vector<std::string_view> fields;
  std::string key;
  KeyArena arena;
  // Label values are views into the line and the path; sinks copy what they keep.
  const std::string_view pathLabel[] = {statusPath};
  std::vector<std::string_view> labels;
  std::uint64_t connectedClients = 0;

  while (scanner.Scan()) {
    SplitFields(scanner.Line(), separator, fields);
    const std::string_view kind = fields[0];
    const std::size_t k = fields.size();

    if (kind == "END" && k == 1) continue;
    if (kind == "GLOBAL_STATS") continue;
    if (kind == "HEADER" && k >= 3) {
      // A HEADER for a kind without description changes nothing that is ever read.
      if (KindState* state = findKind(fields[1])) state->SetHeader(fields);
      continue;
    }
    if (kind == "TIME" && k == 3) {
      auto value = ParseFloat(fields[2]);
      if (!value) return utils::Fail(utils::Wrap("error parsing TIME field: ", value.error()));
      sink.SendView(&openvpnStatusUpdateTimeDesc, prom::ValueType::Gauge, *value, pathLabel);
      continue;
    }
    if (kind == "TITLE" && k == 2) continue;

    KindState* state = findKind(kind);
    if (state == nullptr) {
      if (kind.empty()) continue;
      return utils::Fail(fmt::format("unsupported key: {}", utils::Quote(kind)));
    }

    // A record. Connections are counted before anything about them is checked.
    if (kind == kClientList) ++connectedClients;
    if (!state->hasHeader) {
      return utils::Fail(fmt::format("{} should be preceded by HEADERS", kind));
    }
    if (k != state->columns + 1) {
      return utils::Fail(
          fmt::format("HEADER for {} describes a different number of columns", kind));
    }

    const auto& metrics = state->header->Metrics;
    std::ptrdiff_t lastSent = kAbsent;
    for (std::size_t i = 0; i < metrics.size(); ++i) {
      if (state->metricField[i] != kAbsent) lastSent = static_cast<std::ptrdiff_t>(i);
    }
    if (lastSent == kAbsent) continue;

    key.clear();
    for (const std::ptrdiff_t at : state->labelField) {
      appendKeyPart(key, at == kAbsent ? std::string_view() : fields[at]);
    }
    const std::size_t hash = std::hash<std::string_view>{}(key);
    // The table is far larger than the caches with many connections: fetch its slot while the
    // label values are copied.
    state->emitted.Prefetch(hash);
    labels.assign(1, statusPath);
    for (std::size_t i = 0; i < state->labelField.size(); ++i) {
      const std::ptrdiff_t at = state->labelField[i];
      labels.push_back(at == kAbsent ? std::string_view() : fields[at]);
      // A sample cannot carry it; failing this file keeps the rest of the scrape intact.
      if (!utils::ValidUTF8(labels.back())) {
        return utils::Fail(fmt::format("{} {} is not valid UTF-8", state->header->LabelColumns[i],
                                       utils::Quote(labels.back())));
      }
    }

    SeenLabels::Slot& seen = state->emitted.Find(key, hash);
    const std::uint32_t alreadySent = seen.data != nullptr ? seen.fields : 0;
    std::uint32_t sentNow = 0;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(lastSent); ++i) {
      const std::ptrdiff_t at = state->metricField[i];
      if (at == kAbsent) continue;
      const OpenVPNServerHeaderField& field = metrics[i];
      const std::uint32_t bit = std::uint32_t{1} << i;  // a kind has one or two metrics
      if (alreadySent & bit) {
        logger::Warning(
            fmt::format("Metric entry with same labels: {}, {}", field.Column,
                        utils::ListText(std::vector<std::string>(labels.begin(), labels.end()))));
        continue;
      }
      auto value = ParseFloat(fields[at]);
      if (!value) return utils::Fail(utils::Wrap("error parsing metric value: ", value.error()));
      sink.SendView(field.Desc.get(), field.ValueType, *value, labels);
      sentNow |= bit;
    }
    if (sentNow != 0) {
      if (seen.data == nullptr) state->emitted.Claim(seen, arena.Store(key), hash);
      seen.fields |= sentNow;
    }
  }

  // The count so far goes out even when reading failed; a parse error above skips it.
  sink.SendView(&openvpnConnectedClientsDesc, prom::ValueType::Gauge,
                static_cast<double>(connectedClients), pathLabel);
  if (const auto& err = scanner.Err()) {
    return utils::Fail(utils::Wrap("error scanning OpenVPN status file: ", *err));
  }
  return {};
}

}  // namespace tunnelgauge::metrics
