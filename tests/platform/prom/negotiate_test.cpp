/*
 * Tests content negotiation for metrics exposition. NegotiateFormat turns an Accept header into a
 * response content type and a Format. NegotiateEncoding picks a compression from a list of
 * Accept-Encoding header values. Each case pairs an input with the exact expected answer. Together
 * they pin the fallback to text, ordering by weight, the placement of wildcards and which escaping
 * parameter is kept.
 */
#include "platform/prom/negotiate.h"

#include <gtest/gtest.h>

namespace tunnelgauge::platform::prom {
namespace {

// Default answer whenever no entry selects another row; it carries escaping=underscores when no
// valid escaping was given.
constexpr const char* kText = "text/plain; version=0.0.4; charset=utf-8; escaping=underscores";
// Ends at "encoding=", so cases append the chosen encoding name and an escaping suffix to build
// the expected type.
constexpr const char* kProto =
    "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=";
// Written without spaces after the semicolons, while every expected type uses "; ", so the
// response type is rebuilt rather than copied from the header.
constexpr const char* kDelimAccept =
    "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited";

TEST(NegotiateFormatTest, ChoosesByTableAndPreference) {
  const struct {
    std::string accept;
    std::string contentType;
  } cases[] = {
      {"", kText},
      {"*/*", kText},
      {"application/json", kText},
      {"text/plain", kText},
      {"text/plain;version=0.0.4", kText},
      {"text/plain;version=1.0.0", kText},  // no row matches: text by default
      {"application/openmetrics-text; version=1.0.0", kText},
      {"application/openmetrics-text;version=1.0.0,application/vnd.google.protobuf;"
       "proto=io.prometheus.client.MetricFamily;encoding=delimited;q=0.5",
       std::string(kProto) + "delimited; escaping=underscores"},
      {kDelimAccept, std::string(kProto) + "delimited; escaping=underscores"},
      {"application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=text",
       std::string(kProto) + "text; escaping=underscores"},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
       "encoding=compact-text",
       std::string(kProto) + "compact-text; escaping=underscores"},
      // A protobuf entry without a known encoding or protocol has no row.
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily", kText},
      {"application/vnd.google.protobuf;proto=other;encoding=delimited", kText},
      // Weights order the entries; equal weights keep header order.
      {std::string("text/plain;q=0.3,") + kDelimAccept + ";q=0.7",
       std::string(kProto) + "delimited; escaping=underscores"},
      {std::string("text/plain;q=0.7,") + kDelimAccept + ";q=0.3", kText},
      {std::string(kDelimAccept) + ",text/plain",
       std::string(kProto) + "delimited; escaping=underscores"},
      {std::string("text/plain,") + kDelimAccept, kText},
      // At equal weight concrete types and subtypes come before wildcards, so a wildcard's
      // escaping is not taken when a later concrete entry decides.
      {"*/*;escaping=dots," + std::string(kDelimAccept),
       std::string(kProto) + "delimited; escaping=underscores"},
      {"text/*;escaping=dots,text/plain", kText},
      {std::string(kDelimAccept) + ";q=0.5,*/*;escaping=dots",
       std::string(kProto) + "delimited; escaping=dots"},
      // The escaping parameter: known values only, the last taken entry's wins.
      {"text/plain;version=0.0.4;escaping=allow-utf-8",
       "text/plain; version=0.0.4; charset=utf-8; escaping=allow-utf-8"},
      {"text/plain;escaping=values", "text/plain; version=0.0.4; charset=utf-8; escaping=values"},
      {"text/plain;escaping=bogus", kText},
      {std::string(kDelimAccept) + ";escaping=dots,text/plain;escaping=values",
       std::string(kProto) + "delimited; escaping=dots"},
      {"application/openmetrics-text;escaping=allow-utf-8,text/plain;escaping=dots",
       "text/plain; version=0.0.4; charset=utf-8; escaping=dots"},
      {"application/json;escaping=allow-utf-8,image/png;escaping=values",
       "text/plain; version=0.0.4; charset=utf-8; escaping=values"},
      // Entries that cannot be read are passed over.
      {"garbage, a/b/c, text/plain;q=0.1", kText},
      {",,", kText},
  };
  // The accept header is streamed into the failure message so a broken case can be identified.
  for (const auto& c : cases) {
    EXPECT_EQ(NegotiateFormat(c.accept).contentType, c.contentType) << c.accept;
  }
  // Checks the Format enum as well as the content type string.
  EXPECT_EQ(NegotiateFormat(kDelimAccept).format, Format::ProtoDelimited);
  EXPECT_EQ(NegotiateFormat("").format, Format::Text);
}

// The offers have a fixed order in which gzip comes before zstd, and "*" names identity first. The
// accepted offer with the highest weight wins, and ties go to the earlier offer. A weight of zero
// excludes an offer, so "gzip;q=0, zstd;q=0.001" gives Zstd. A malformed entry discards the rest
// of its own line only: "br;level=3, gzip" gives Identity, yet a separate "zstd" line still
// counts.
TEST(NegotiateEncodingTest, ChoosesOfferByWeight) {
  const struct {
    std::vector<std::string_view> values;
    Encoding want;
  } cases[] = {
      {{}, Encoding::Identity},
      {{"gzip"}, Encoding::Gzip},
      {{"zstd"}, Encoding::Zstd},
      {{"gzip, zstd"}, Encoding::Gzip},
      {{"zstd, gzip"}, Encoding::Gzip},  // equal weights: the earlier offer
      {{"zstd, gzip;q=0.5"}, Encoding::Zstd},
      {{"gzip;q=0.5, zstd;q=0.6"}, Encoding::Zstd},
      {{"*"}, Encoding::Identity},
      {{"*;q=0.5, gzip"}, Encoding::Gzip},
      {{"identity;q=0.1, *;q=0.5"}, Encoding::Identity},  // "*" names identity first
      {{"br"}, Encoding::Identity},
      {{"gzip;q=0"}, Encoding::Identity},
      {{"*;q=0"}, Encoding::Identity},
      {{"gzip;q=0, zstd;q=0.001"}, Encoding::Zstd},
      {{"deflate, gzip;q=1.0, *;q=0.5"}, Encoding::Gzip},
      {{"gzip ; q=0.8 ,zstd;q=0.9"}, Encoding::Zstd},
      // A malformed entry ends its header line; other lines still count.
      {{"br;level=3, gzip"}, Encoding::Identity},
      {{"gzip;q=x"}, Encoding::Identity},
      {{"br;level=3", "zstd"}, Encoding::Zstd},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joins the header lines with " | " so a failure shows each line separately.
    for (auto v : c.values) shown += std::string(v) + " | ";
    EXPECT_EQ(NegotiateEncoding(c.values), c.want) << shown;
  }
}

}  // namespace
}  // namespace tunnelgauge::platform::prom
