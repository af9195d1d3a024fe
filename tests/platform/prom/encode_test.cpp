/*
 * Checks that Encode writes gathered families in four wire forms: the text exposition,
 * length-delimited protobuf, and the multi-line and compact protobuf text forms. Families() builds
 * one fixed set of samples through BuildFamilies, including a large counter, a negative zero,
 * +Inf, NaN and label values that need escaping. Encoded() runs Encode into a StringSink and
 * returns its bytes. The protobuf tests parse the delimited bytes with libprotobuf and use the
 * result as the reference that the text forms must match. FailingSink refuses a chosen write, to
 * check that every format stops at the first refusal.
 */
#include "platform/prom/encode.h"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/delimited_message_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_collector.h"
#include "metrics.pb.h"
#include "platform/prom/registry.h"

namespace tunnelgauge::platform::prom {
namespace {

using testing::Counter;
using testing::Gauge;
namespace pb = io::prometheus::client;

// The help holds a backslash, a newline and double quotes, so HELP escaping is tested. The label
// names are declared out of name order, so the output shows them re-sorted.
const Desc kBytes{
    "openvpn_bytes_total", "Bytes \\ seen\nso far \"quoted\".", {"status_path", "common_name"}};
// Empty help, to show that a HELP line and the proto help field are still written.
const Desc kUp{"openvpn_up", "", {"status_path"}};
// No label names, so the sample line has no braces at all.
const Desc kClients{"openvpn_clients", "Clients.", {}};

std::vector<Family> Families() {
  // The first counter prints as 1.7145576e+09 in text. The -0.0 prints as 0 in text but keeps its
  // sign bit in proto. The second label value holds two high bytes, a 0x7f byte and a tab, which
  // the text form passes through unescaped.
  GatherResult r = BuildFamilies({
      Counter(kBytes, 1714557600, {"/s", "b\\o\"b\nx"}),
      Counter(kBytes, -0.0, {"/s", "\xc3\xa9\x7f\t"}),
      Gauge(kUp, std::numeric_limits<double>::infinity(), {"/s"}),
      Gauge(kClients, std::nan(""), {}),
  });
  // EXPECT rather than ASSERT because the helper returns a value. ErrorText shows every refused
  // sample if the set fails to build.
  EXPECT_TRUE(r.errors.empty()) << r.ErrorText();
  return std::move(r.families);
}

std::string Encoded(Format format, const std::vector<Family>& families) {
  StringSink sink;
  // Encode returns false only when the sink refuses a write. StringSink is expected to accept
  // every write.
  EXPECT_TRUE(Encode(format, families, sink));
  return sink.data;
}

TEST(TextFormatTest, WritesHelpTypeAndEscapedSamples) {
  // Families come out in name order, so openvpn_clients comes before openvpn_up, and label pairs
  // are in name order, so common_name comes before status_path. HELP escapes backslash and newline
  // but leaves quotes. Label values escape backslash, quote and newline.
  EXPECT_EQ(Encoded(Format::Text, Families()),
            "# HELP openvpn_bytes_total Bytes \\\\ seen\\nso far \"quoted\".\n"
            "# TYPE openvpn_bytes_total counter\n"
            "openvpn_bytes_total{common_name=\"b\\\\o\\\"b\\nx\",status_path=\"/s\"} "
            "1.7145576e+09\n"
            "openvpn_bytes_total{common_name=\"\xc3\xa9\x7f\t\",status_path=\"/s\"} 0\n"
            "# HELP openvpn_clients Clients.\n"
            "# TYPE openvpn_clients gauge\n"
            "openvpn_clients NaN\n"
            "# HELP openvpn_up \n"
            "# TYPE openvpn_up gauge\n"
            "openvpn_up{status_path=\"/s\"} +Inf\n");
  // An empty family list encodes to no bytes at all, not even a newline.
  EXPECT_EQ(Encoded(Format::Text, {}), "");
}

TEST(TextFormatTest, EscapesLabelValuesWhereverTheByteFalls) {
  // Values are scanned eight bytes at a time: put each escaped byte at every place of a value
  // longer than two words, next to bytes that are one off from it.
  const Desc d{"m", "h", {"l"}};
  const struct {
    char byte;
    const char* escaped;
  } cases[] = {{'\\', "\\\\"}, {'\n', "\\n"}, {'"', "\\\""}};
  for (const auto& c : cases) {
    for (std::size_t at = 0; at < 19; ++at) {
      // Filler bytes are c.byte + 1, one above the escaped byte. Nineteen bytes span two full
      // eight-byte words plus a three-byte tail, and at visits every position from 0 to 18.
      std::string value(19, static_cast<char>(c.byte + 1));
      value[at] = c.byte;
      // The expected line splices the escape sequence in at position at. Every other byte passes
      // through unchanged.
      const std::string want =
          "m{l=\"" + value.substr(0, at) + c.escaped + value.substr(at + 1) + "\"} 1\n";
      EXPECT_EQ(Encoded(Format::Text, BuildFamilies({Gauge(d, 1, {value})}).families),
                "# HELP m h\n# TYPE m gauge\n" + want)
          << "byte " << int{c.byte} << " at " << at;
    }
  }
}

// Reads the delimited form with libprotobuf.
std::vector<pb::MetricFamily> ParseDelimited(const std::string& bytes) {
  // ArrayInputStream takes an int size, hence the cast.
  google::protobuf::io::ArrayInputStream in(bytes.data(), static_cast<int>(bytes.size()));
  std::vector<pb::MetricFamily> out;
  for (;;) {
    pb::MetricFamily mf;
    // ParseDelimitedFromZeroCopyStream returns false both at the end of input and on bad bytes.
    // clean_eof is set only when the stream ended exactly at a message boundary.
    bool clean_eof = false;
    if (!google::protobuf::util::ParseDelimitedFromZeroCopyStream(&mf, &in, &clean_eof)) {
      // A false return without clean_eof means the bytes broke mid-message. The messages read so
      // far are still returned.
      EXPECT_TRUE(clean_eof) << "delimited stream does not parse";
      return out;
    }
    out.push_back(std::move(mf));
  }
}

TEST(ProtoTest, DelimitedFormRoundTripsThroughLibprotobuf) {
  const auto families = Families();
  const std::string bytes = Encoded(Format::ProtoDelimited, families);
  const auto parsed = ParseDelimited(bytes);
  // Three families in name order: openvpn_bytes_total, openvpn_clients, openvpn_up.
  ASSERT_EQ(parsed.size(), 3u);

  const pb::MetricFamily& bytesFamily = parsed[0];
  EXPECT_EQ(bytesFamily.name(), "openvpn_bytes_total");
  EXPECT_EQ(bytesFamily.help(), kBytes.help);
  EXPECT_EQ(bytesFamily.type(), pb::COUNTER);
  ASSERT_EQ(bytesFamily.metric_size(), 2);
  const pb::Metric& m = bytesFamily.metric(0);
  ASSERT_EQ(m.label_size(), 2);
  EXPECT_EQ(m.label(0).name(), "common_name");
  EXPECT_EQ(m.label(0).value(), "b\\o\"b\nx");
  EXPECT_EQ(m.label(1).name(), "status_path");
  // The counter value, not a gauge value, carries the number for a counter family.
  EXPECT_EQ(m.counter().value(), 1714557600);
  EXPECT_FALSE(m.has_gauge());
  // The -0.0 sample, printed as 0 in text, still has its sign bit set after the protobuf round
  // trip.
  EXPECT_TRUE(std::signbit(bytesFamily.metric(1).counter().value()));

  EXPECT_EQ(parsed[1].type(), pb::GAUGE);
  EXPECT_EQ(parsed[1].metric(0).label_size(), 0);
  EXPECT_TRUE(std::isnan(parsed[1].metric(0).gauge().value()));
  // The empty help of openvpn_up is written as a present field, not left out.
  EXPECT_TRUE(parsed[2].has_help());
  EXPECT_EQ(parsed[2].help(), "");

  // libprotobuf writes exactly the same bytes back.
  std::string again;
  google::protobuf::io::StringOutputStream out(&again);
  for (const auto& mf : parsed) {
    ASSERT_TRUE(google::protobuf::util::SerializeDelimitedToZeroCopyStream(mf, &out));
  }
  EXPECT_EQ(again.size(), bytes.size());
  // Matching size and bytes shows that the encoder's field order and length prefixes equal
  // libprotobuf's own serialization.
  EXPECT_TRUE(again.substr(0, bytes.size()) == bytes);
}

TEST(ProtoTest, LongFamiliesUseMultiByteLengths) {
  // With 3000 metrics the family body is far above 127 bytes, so its varint length prefix needs
  // more than one byte.
  const auto families = BuildFamilies(testing::ManyGauges(kUp, 3000)).families;
  const auto parsed = ParseDelimited(Encoded(Format::ProtoDelimited, families));
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].metric_size(), 3000);
}

// Splits text on the newline that follows each family.
std::vector<std::string> SplitFamilies(const std::string& text, const std::string& end) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Each cut drops the separator itself. start then moves past it to the next family.
  for (std::size_t pos; (pos = text.find(end, start)) != std::string::npos;) {
    parts.push_back(text.substr(start, pos - start));
    start = pos + end.size();
  }
  // The text must end exactly on a separator, with nothing trailing after the last family.
  EXPECT_EQ(start, text.size()) << "text after the last family";
  return parts;
}

TEST(ProtoTest, TextFormsParseToTheSameMessages) {
  const auto families = Families();
  const auto expected = ParseDelimited(Encoded(Format::ProtoDelimited, families));
  const std::string text = Encoded(Format::ProtoText, families);
  const std::string compact = Encoded(Format::ProtoCompactText, families);
  // The multi-line form ends each family with its last line's newline and one more.
  const struct {
    std::string body;
    std::string end;
  } forms[] = {{text, "}\n\n"}, {compact, "\n"}};
  for (const auto& form : forms) {
    const auto parts = SplitFamilies(form.body, form.end);
    ASSERT_EQ(parts.size(), expected.size()) << form.body;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      pb::MetricFamily mf;
      // Puts back the closing brace that the multi-line separator consumed.
      const std::string body = form.end == "\n" ? parts[i] : parts[i] + "}";
      ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(body, &mf)) << body;
      google::protobuf::util::MessageDifferencer diff;
      // EXACT makes doubles compare with equality instead of an approximate margin.
      diff.set_float_comparison(google::protobuf::util::MessageDifferencer::EXACT);
      std::string report;
      diff.ReportDifferencesToString(&report);
      // NaN never equals itself; compare it apart.
      if (expected[i].name() == "openvpn_clients") {
        EXPECT_TRUE(std::isnan(mf.metric(0).gauge().value()));
        continue;
      }
      EXPECT_TRUE(diff.Compare(expected[i], mf)) << report;
    }
  }
  // The compact form puts no space after colons, keeps the empty help, and writes infinity as inf.
  EXPECT_EQ(compact.substr(compact.find("name:\"openvpn_up\"")),
            "name:\"openvpn_up\" help:\"\" type:GAUGE metric:{label:{name:\"status_path\" "
            "value:\"/s\"} gauge:{value:inf}}\n");
  EXPECT_EQ(text.substr(text.find("name: \"openvpn_up\"")),
            "name: \"openvpn_up\"\nhelp: \"\"\ntype: GAUGE\nmetric: {\n  label: {\n    name: "
            "\"status_path\"\n    value: \"/s\"\n  }\n  gauge: {\n    value: inf\n  }\n}\n\n");
  // The compact form passes the two high bytes through raw but escapes the 0x7f byte and the tab
  // as \x7f and \t.
  EXPECT_NE(compact.find("value:\"\xc3\xa9\\x7f\\t\""), std::string::npos) << compact;
}

// A sink that fails at its n-th write.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(int failAt) : failAt_(failAt) {}
  // The counter rises on every call, including the refused one. With failAt 1, the very first
  // write is refused.
  bool Write(std::string_view) override { return ++writes < failAt_; }
  int writes = 0;

 private:
  int failAt_;
};

TEST(EncodeTest, StopsAtTheFirstFailedWrite) {
  // With 20000 gauges there is much more left to write after the first refusal, so any write that
  // came after it would raise the count.
  const auto families = BuildFamilies(testing::ManyGauges(kUp, 20000)).families;
  for (Format f :
       {Format::Text, Format::ProtoDelimited, Format::ProtoText, Format::ProtoCompactText}) {
    FailingSink sink(1);
    EXPECT_FALSE(Encode(f, families, sink));
    // Exactly one write: the refused one, with nothing attempted after it.
    EXPECT_EQ(sink.writes, 1);
  }
}

}  // namespace
}  // namespace tunnelgauge::platform::prom
