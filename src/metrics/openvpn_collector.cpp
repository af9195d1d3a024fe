/*
 * Builds the OpenVPN collector's metric catalogue and runs each scrape over the configured status
 * files. The constructor fills the fixed descriptors and one counter descriptor per client
 * statistics key. It also fills a spec for each server record kind, with label sets chosen by
 * ignoreIndividuals. Describe lists every descriptor. Collect opens each status path in turn.
 * collectStatusFromReader then peeks at the first bytes and hands a buffered reader to the server
 * parser (comma or tab separated) or to the client parser. Last, openvpn_up is sent as 1 or 0.
 */
#include "metrics/openvpn_collector.h"

#include <fmt/format.h>

#include <optional>

#include "logger/logger.h"
#include "utils/format.h"

namespace tunnelgauge::metrics {
namespace {

// Every metric name starts with this prefix.
constexpr std::string_view kNamespace = "openvpn";
// The first bytes of a file tell its kind; "OpenVPN STATISTICS" is exactly this long.
constexpr std::size_t kKindBytes = 18;

// An empty subsystem adds no extra underscore: ("", "up") gives openvpn_up, while ("client", "x")
// gives openvpn_client_x.
std::string metricName(std::string_view subsystem, std::string_view name) {
  if (subsystem.empty()) return fmt::format("{}_{}", kNamespace, name);
  return fmt::format("{}_{}_{}", kNamespace, subsystem, name);
}

prom::Desc newDesc(std::string_view subsystem, std::string_view name, std::string help,
                   std::vector<std::string> labels) {
  return prom::Desc{metricName(subsystem, name), std::move(help), std::move(labels)};
}

// Server header fields hold their descriptors through shared pointers, so a copied header spec
// shares its descriptors rather than duplicating them.
std::shared_ptr<const prom::Desc> sharedDesc(std::string_view subsystem, std::string_view name,
                                             std::string help, std::vector<std::string> labels) {
  return std::make_shared<const prom::Desc>(
      newDesc(subsystem, name, std::move(help), std::move(labels)));
}

// Maps a key of the client statistics report to the metric name and help text of its counter.
struct ClientMetric {
  std::string_view key;
  std::string_view name;
  std::string_view help;
};

// Each entry becomes one openvpn_client_* descriptor keyed by its report key exactly as written,
// since the client parser looks keys up verbatim.
constexpr ClientMetric kClientMetrics[] = {
    {"TUN/TAP read bytes", "tun_tap_read_bytes_total",
     "Total amount of TUN/TAP traffic read, in bytes."},
    {"TUN/TAP write bytes", "tun_tap_write_bytes_total",
     "Total amount of TUN/TAP traffic written, in bytes."},
    {"TCP/UDP read bytes", "tcp_udp_read_bytes_total",
     "Total amount of TCP/UDP traffic read, in bytes."},
    {"TCP/UDP write bytes", "tcp_udp_write_bytes_total",
     "Total amount of TCP/UDP traffic written, in bytes."},
    {"Auth read bytes", "auth_read_bytes_total",
     "Total amount of authentication traffic read, in bytes."},
    {"pre-compress bytes", "pre_compress_bytes_total",
     "Total amount of data before compression, in bytes."},
    {"post-compress bytes", "post_compress_bytes_total",
     "Total amount of data after compression, in bytes."},
    {"pre-decompress bytes", "pre_decompress_bytes_total",
     "Total amount of data before decompression, in bytes."},
    {"post-decompress bytes", "post_decompress_bytes_total",
     "Total amount of data after decompression, in bytes."},
};

}  // namespace

OpenVPNCollector::OpenVPNCollector(std::vector<std::string> statusPaths, bool ignoreIndividuals)
    : statusPaths(std::move(statusPaths)),
      ignoreIndividuals(ignoreIndividuals),
      openvpnUpDesc(
          newDesc("", "up", "Whether scraping OpenVPN's metrics was successful.", {"status_path"})),
      openvpnStatusUpdateTimeDesc(
          newDesc("", "status_update_time_seconds",
                  "UNIX timestamp at which the OpenVPN statistics were updated.", {"status_path"})),
      openvpnConnectedClientsDesc(
          newDesc("server", "connected_clients", "Number Of Connected Clients", {"status_path"})) {
  // Keys are stored as owned strings; the map's transparent comparator lets the parser look them
  // up with string views.
  for (const auto& m : kClientMetrics) {
    openvpnClientDescs.emplace(std::string(m.key),
                               newDesc("client", m.name, std::string(m.help), {"status_path"}));
  }

  std::vector<std::string> clientLabels, clientColumns, routeLabels, routeColumns;
  // Each label list starts with status_path, followed by one label per column in LabelColumns
  // order. With ignoreIndividuals only the common name is kept, so server samples differ only by
  // common name.
  if (ignoreIndividuals) {
    clientLabels = {"status_path", "common_name"};
    clientColumns = {"Common Name"};
    routeLabels = {"status_path", "common_name"};
    routeColumns = {"Common Name"};
  } else {
    // The five columns pair up with the five labels after status_path; Connected Since feeds
    // connection_time.
    clientLabels = {"status_path",  "common_name",     "connection_time",
                    "real_address", "virtual_address", "username"};
    clientColumns = {"Common Name", "Connected Since (time_t)", "Real Address", "Virtual Address",
                     "Username"};
    routeLabels = {"status_path", "common_name", "real_address", "virtual_address"};
    routeColumns = {"Common Name", "Real Address", "Virtual Address"};
  }

  // CLIENT_LIST records yield two counters, bytes received and bytes sent, read from their named
  // columns.
  openvpnServerHeaders.emplace(
      "CLIENT_LIST",
      OpenVPNServerHeader{
          std::move(clientColumns),
          {
              {"Bytes Received",
               sharedDesc("server", "client_received_bytes_total",
                          "Amount of data received over a connection on the VPN server, in bytes.",
                          clientLabels),
               prom::ValueType::Counter},
              {"Bytes Sent",
               sharedDesc("server", "client_sent_bytes_total",
                          "Amount of data sent over a connection on the VPN server, in bytes.",
                          clientLabels),
               prom::ValueType::Counter},
          }});
  // ROUTING_TABLE records yield one gauge, taken from the last reference time.
  openvpnServerHeaders.emplace(
      "ROUTING_TABLE",
      OpenVPNServerHeader{
          std::move(routeColumns),
          {
              {"Last Ref (time_t)",
               sharedDesc("server", "route_last_reference_time_seconds",
                          "Time at which a route was last referenced, in seconds.", routeLabels),
               prom::ValueType::Gauge},
          }});
}

// Lists the 3 fixed, 9 client and 3 server descriptors; the client and server ones come in map key
// order.
void OpenVPNCollector::Describe(const prom::DescSink& out) const {
  out(&openvpnUpDesc);
  out(&openvpnStatusUpdateTimeDesc);
  out(&openvpnConnectedClientsDesc);
  for (const auto& [key, desc] : openvpnClientDescs) out(&desc);
  for (const auto& [kind, header] : openvpnServerHeaders) {
    for (const auto& field : header.Metrics) out(field.Desc.get());
  }
}

void OpenVPNCollector::Collect(prom::Sink& sink) {
  for (const auto& path : statusPaths) {
    // Every sample of a file carries its path, openvpn_up included, and a label value must be
    // UTF-8: such a path is skipped whole so that the rest of the scrape still gets through.
    if (!utils::ValidUTF8(path)) {
      logger::Error(
          fmt::format("Failed to scrape OpenVPN status: status path {} is not valid UTF-8",
                      utils::Quote(path)));
      continue;
    }
    // A failed file sets its openvpn_up to 0 and logs the error, but the loop goes on to the next
    // path.
    double up = 1;
    if (auto status = collectStatusFromFile(path, sink); !status) {
      logger::Error(fmt::format("Failed to scrape OpenVPN status: {}", status.error().Text()));
      up = 0;
    }
    // openvpn_up is sent after the file's own samples, whatever the outcome.
    const std::string_view pathLabel[] = {path};
    sink.SendView(&openvpnUpDesc, prom::ValueType::Gauge, up, pathLabel);
  }
}

utils::Status OpenVPNCollector::collectStatusFromFile(const std::string& statusPath,
                                                      prom::Sink& sink) const {
  // If the file cannot be opened, this returns early, and Collect reports openvpn_up 0 for that
  // path.
  auto file = FileReader::Open(statusPath);
  if (!file) return utils::Fail(std::move(file.error()));
  // The reader closes the file when it goes out of scope, on every way out.
  return collectStatusFromReader(statusPath, **file, sink);
}

utils::Status OpenVPNCollector::collectStatusFromReader(const std::string& statusPath,
                                                        Reader& reader, prom::Sink& sink) const {
  std::optional<BufferedReader> own;
  // A caller's buffered reader is used as it is if its buffer is at least the default size. Any
  // other reader, or a smaller buffer, is wrapped in a local reader that lives until this function
  // returns.
  auto* buffered = dynamic_cast<BufferedReader*>(&reader);
  if (buffered == nullptr || buffered->Size() < BufferedReader::kDefaultSize) {
    buffered = &own.emplace(reader, BufferedReader::kDefaultSize);
  }

  // The parsers are handed the same reader afterwards, and the client parser expects to meet its
  // title line again.
  auto head = buffered->Peek(kKindBytes);
  if (!head) {
    return utils::Fail(utils::Wrap("error peeking at OpenVPN status file: ", head.error()));
  }
  // Server status files start with a TITLE record, and the byte after TITLE chooses the field
  // separator.
  if (head->starts_with("TITLE,")) {
    return collectServerStatusFromReader(statusPath, *buffered, sink, ',');
  }
  if (head->starts_with("TITLE\t")) {
    return collectServerStatusFromReader(statusPath, *buffered, sink, '\t');
  }
  // A client statistics file must start with exactly this 18-byte title.
  if (*head == "OpenVPN STATISTICS") {
    return collectClientStatusFromReader(statusPath, *buffered, sink);
  }
  // Any other start of file is quoted in the error.
  return utils::Fail(fmt::format("unexpected file contents: {}", utils::Quote(*head)));
}

}  // namespace tunnelgauge::metrics
