#pragma once
// The OpenVPN collector: the metric catalogue and, at every scrape, one pass over each status
// file, whose kind (server status or client statistics) is told from its first bytes.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/registry.h"
#include "metrics/reader.h"
#include "platform/prom/sample.h"
#include "utils/error.h"

namespace tunnelgauge::metrics {

namespace prom = platform::prom;

// One sample of a server record: which column holds the value, and how it is exposed.
struct OpenVPNServerHeaderField {
  std::string Column;
  std::shared_ptr<const prom::Desc> Desc;
  prom::ValueType ValueType = prom::ValueType::Counter;

  // Descriptors compare by identity.
  bool operator==(const OpenVPNServerHeaderField&) const = default;
};

// How a server record kind ("CLIENT_LIST", "ROUTING_TABLE") becomes samples.
struct OpenVPNServerHeader {
  // Columns whose values follow the status path as label values, in this order.
  std::vector<std::string> LabelColumns;
  std::vector<OpenVPNServerHeaderField> Metrics;
};

class OpenVPNCollector final : public exporter::Metric {
 public:
  // `ignoreIndividuals` keys server samples by common name only.
  OpenVPNCollector(std::vector<std::string> statusPaths, bool ignoreIndividuals);
  // Samples point at the descriptors held here, so the collector stays where it was built.
  OpenVPNCollector(const OpenVPNCollector&) = delete;
  OpenVPNCollector& operator=(const OpenVPNCollector&) = delete;

  // The catalogue's 15 descriptors.
  void Describe(const prom::DescSink& out) const;
  // Every status path in order: its file's samples, then its openvpn_up. Safe to run from
  // several scrapes at once: nothing here changes after construction.
  void Collect(prom::Sink& sink) override;

  // The steps of a scrape, one status file each; they return the file's first problem.
  utils::Status collectStatusFromFile(const std::string& statusPath, prom::Sink& sink) const;
  utils::Status collectStatusFromReader(const std::string& statusPath, Reader& reader,
                                        prom::Sink& sink) const;
  utils::Status collectServerStatusFromReader(const std::string& statusPath, BufferedReader& reader,
                                              prom::Sink& sink, char separator) const;
  utils::Status collectClientStatusFromReader(const std::string& statusPath, BufferedReader& reader,
                                              prom::Sink& sink) const;

  const std::vector<std::string>& StatusPaths() const { return statusPaths; }
  bool IgnoreIndividuals() const { return ignoreIndividuals; }
  const std::map<std::string, OpenVPNServerHeader, std::less<>>& ServerHeaders() const {
    return openvpnServerHeaders;
  }

 private:
  std::vector<std::string> statusPaths;
  bool ignoreIndividuals;
  prom::Desc openvpnUpDesc;
  prom::Desc openvpnStatusUpdateTimeDesc;
  prom::Desc openvpnConnectedClientsDesc;
  std::map<std::string, prom::Desc, std::less<>> openvpnClientDescs;
  std::map<std::string, OpenVPNServerHeader, std::less<>> openvpnServerHeaders;
};

// Builds the collector from the resolved status paths and label mode, logging both.
std::shared_ptr<OpenVPNCollector> NewOpenVPNCollector();

// Builds the collector and registers it in the process's collector registry.
void RegisterOpenVPNCollector();

}  // namespace tunnelgauge::metrics
