// The client statistics report: "name,value" lines after an "OpenVPN STATISTICS" title.

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "metrics/line_scanner.h"
#include "metrics/openvpn_collector.h"
#include "metrics/parse_number.h"
#include "metrics/parse_time.h"
#include "utils/format.h"

namespace tunnelgauge::metrics {

utils::Status OpenVPNCollector::collectClientStatusFromReader(const std::string& statusPath,
                                                              BufferedReader& reader,
                                                              prom::Sink& sink) const {
  LineScanner scanner(reader);
  std::vector<std::string_view> fields;
  // The status path is the one label value of every sample in this file.
  const std::string_view pathLabel[] = {statusPath};
  while (scanner.Scan()) {
    SplitFields(scanner.Line(), ',', fields);
    // SplitFields always yields at least one field, so fields[0] exists even for an empty line.
    const std::string_view key = fields[0];
    const std::size_t k = fields.size();

    // Title and END lines carry no data. With extra fields they fall through and end the scan as
    // unsupported keys.
    if ((key == "END" || key == "OpenVPN STATISTICS") && k == 1) continue;
    if (key == "Updated" && k == 2) {
      // The update time is read as a local date-time and exposed as Unix seconds in a gauge.
      auto seconds = ParseLocalDateTime(fields[1]);
      if (!seconds)
        return utils::Fail(utils::Wrap("error parsing Updated field: ", seconds.error()));
      sink.SendView(&openvpnStatusUpdateTimeDesc, prom::ValueType::Gauge,
                    static_cast<double>(*seconds), pathLabel);
      continue;
    }
    if (k == 2) {
      // Only the known statistics keys map to counters; any other non-empty two-field line ends
      // the scan with an unsupported-key error.
      if (auto it = openvpnClientDescs.find(key); it != openvpnClientDescs.end()) {
        auto value = ParseFloat(fields[1]);
        if (!value) {
          return utils::Fail(utils::Wrap("error parsing client metric value: ", value.error()));
        }
        sink.SendView(&it->second, prom::ValueType::Counter, *value, pathLabel);
        continue;
      }
    }
    // Blank lines are skipped wherever they appear.
    if (key.empty()) continue;
    return utils::Fail(fmt::format("unsupported key: {}", utils::Quote(key)));
  }
  // Scan also returns false on a read error or an overlong line, so Err is checked here to tell
  // those cases apart from a normal end of input.
  if (const auto& err = scanner.Err()) {
    return utils::Fail(utils::Wrap("error scanning OpenVPN client status file: ", *err));
  }
  return {};
}

}  // namespace tunnelgauge::metrics
