/*
 * Tests the HTTP handler made by HandlerFor. It picks the body format from Accept and compression
 * from Accept-Encoding, answers 500 with only the error text when gathering reports errors, and
 * stops quietly once a write fails. Fixture registers one FakeCollector in a fresh Registry. Serve
 * sends a GET for /metrics and returns the FakeResponseWriter that recorded the answer. Gunzip and
 * Unzstd decode bodies with the zlib and zstd streaming APIs, and check that the compressed stream
 * ends cleanly.
 */
#include "platform/prom/handler.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include "fake_collector.h"
#include "fake_response_writer.h"

namespace tunnelgauge::platform::prom {
namespace {

using testing::FakeCollector;
using testing::FakeResponseWriter;
using testing::Gauge;

const Desc kUp{"openvpn_up", "Whether up.", {"status_path"}};

std::string Gunzip(const std::string& in) {
  z_stream zs{};
  // Adding 16 to windowBits 15 makes inflate accept the gzip wrapper only.
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out;
  char buf[16384];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the gzip stream";
  inflateEnd(&zs);
  return out;
}

std::string Unzstd(const std::string& in) {
  ZSTD_DCtx* d = ZSTD_createDCtx();
  std::string out;
  std::string buf(ZSTD_DStreamOutSize(), '\0');
  ZSTD_inBuffer src{in.data(), in.size(), 0};
  // Starting at 1 means empty input is reported as an incomplete frame.
  std::size_t rc = 1;
  while (src.pos < src.size) {
    ZSTD_outBuffer dst{buf.data(), buf.size(), 0};
    // ZSTD_decompressStream returns 0 only once a frame has been fully decoded and flushed.
    rc = ZSTD_decompressStream(d, &dst, &src);
    EXPECT_FALSE(ZSTD_isError(rc));
    if (ZSTD_isError(rc)) break;
    out.append(buf.data(), dst.pos);
  }
  EXPECT_EQ(rc, 0u) << "zstd frame incomplete";
  ZSTD_freeDCtx(d);
  return out;
}

struct Fixture {
  explicit Fixture(std::vector<Sample> samples = {}) {
    collector = std::make_shared<FakeCollector>(std::move(samples));
    EXPECT_TRUE(registry->Register(collector));
  }
  FakeResponseWriter Serve(std::vector<http::Header> headers, int writesBeforeGone = -1) {
    http::Request r;
    r.method = "GET";
    r.path = r.target = "/metrics";
    r.headers = std::move(headers);
    FakeResponseWriter w(writesBeforeGone);
    handler->ServeHTTP(w, r);
    return w;
  }

  // Members are initialized in declaration order. registry must come before handler, whose
  // initializer uses it.
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  std::shared_ptr<FakeCollector> collector;
  std::shared_ptr<http::Handler> handler = HandlerFor(registry);
};

TEST(HandlerTest, ServesTextByDefault) {
  Fixture f({Gauge(kUp, 1, {"/x"})});
  const auto w = f.Serve({});
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"),
            "text/plain; version=0.0.4; charset=utf-8; escaping=underscores");
  EXPECT_EQ(w.headers.count("Content-Encoding"), 0u);
  EXPECT_EQ(
      w.body,
      "# HELP openvpn_up Whether up.\n# TYPE openvpn_up gauge\nopenvpn_up{status_path=\"/x\"} "
      "1\n");
}

TEST(HandlerTest, EmptyCollectionIsAnEmptyAnswer) {
  Fixture f;
  const auto w = f.Serve({});
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "");
  const auto gz = f.Serve({{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(gz.status, 200);
  // Even an empty body is sent as a complete gzip stream that decodes to nothing.
  EXPECT_EQ(Gunzip(gz.body), "");
}

TEST(HandlerTest, CompressedBodiesDecompressToTheIdentityBody) {
  // Large enough to pass through the compressors in many chunks.
  Fixture f(testing::ManyGauges(kUp, 30000));
  const std::string identity = f.Serve({}).body;
  ASSERT_GT(identity.size(), 500000u);
  const struct {
    const char* acceptEncoding;
    const char* contentEncoding;
    std::string (*decode)(const std::string&);
  } cases[] = {{"gzip", "gzip", Gunzip}, {"zstd, gzip;q=0.5", "zstd", Unzstd}};
  for (const auto& c : cases) {
    for (int round = 0; round < 2; ++round) {  // the second round reuses pooled coder state
      const auto w = f.Serve({{"Accept-Encoding", c.acceptEncoding}});
      EXPECT_EQ(w.status, 200);
      EXPECT_EQ(w.Header("Content-Encoding"), c.contentEncoding);
      // The repetitive exposition must shrink to under a quarter of its size.
      EXPECT_LT(w.body.size(), identity.size() / 4);
      EXPECT_TRUE(c.decode(w.body) == identity) << c.acceptEncoding;
    }
  }
  // q=0 rules gzip out, so the body goes out uncompressed.
  const auto zero = f.Serve({{"Accept-Encoding", "gzip;q=0"}});
  EXPECT_EQ(zero.headers.count("Content-Encoding"), 0u);
  EXPECT_TRUE(zero.body == identity);
}

TEST(HandlerTest, NegotiatesTheFormat) {
  Fixture f({Gauge(kUp, 1, {"/x"})});
  // The compact-text encoding parameter selects the compact protobuf text form.
  const auto w = f.Serve({{"Accept",
                           "application/vnd.google.protobuf;proto=io.prometheus.client."
                           "MetricFamily;encoding=compact-text"}});
  EXPECT_EQ(w.Header("Content-Type"),
            "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
            "encoding=compact-text; escaping=underscores");
  EXPECT_EQ(
      w.body,
      "name:\"openvpn_up\" help:\"Whether up.\" type:GAUGE metric:{label:{name:\"status_path\" "
      "value:\"/x\"} gauge:{value:1}}\n");
}

TEST(HandlerTest, GatherErrorIsA500WithoutSamples) {
  // The repeated /x sample makes gathering report an error. The /y sample is valid but still not
  // sent.
  Fixture f({Gauge(kUp, 1, {"/x"}), Gauge(kUp, 1, {"/x"}), Gauge(kUp, 2, {"/y"})});
  const auto w = f.Serve({{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.Header("X-Content-Type-Options"), "nosniff");
  // The error page is never compressed, even though the client accepts gzip.
  EXPECT_EQ(w.headers.count("Content-Encoding"), 0u);
  EXPECT_EQ(w.body,
            "An error has occurred while serving metrics:\n\ncollected metric \"openvpn_up\" { "
            "label:{name:\"status_path\" value:\"/x\"} gauge:{value:1}} was collected before "
            "with the same name and label values\n");

  // A second repeat turns the body into the multi-error form.
  f.collector->samples.push_back(Gauge(kUp, 1, {"/y"}));
  EXPECT_TRUE(f.Serve({}).body.starts_with(
      "An error has occurred while serving metrics:\n\n2 error(s) occurred:\n* collected metric"));
}

TEST(HandlerTest, ClientGoneStopsTheResponseSilently) {
  Fixture f(testing::ManyGauges(kUp, 30000));
  for (const char* encoding : {"identity", "gzip", "zstd"}) {
    // Only one write succeeds before the client is gone.
    const auto w = f.Serve({{"Accept-Encoding", encoding}}, 1);
    EXPECT_EQ(w.status, 200) << encoding;
    // Two writes: one accepted, one refused, then nothing more. The status stays 200 because it
    // went out with the first write.
    EXPECT_EQ(w.writes, 2) << encoding;  // one accepted, one refused, then nothing
  }
  // The pooled coders are fine for the next client.
  const auto w = f.Serve({{"Accept-Encoding", "gzip"}});
  // A fresh request after the aborted ones must still give a gzip body that decodes to the
  // identity body.
  EXPECT_TRUE(Gunzip(w.body) == f.Serve({}).body);
}

}  // namespace
}  // namespace tunnelgauge::platform::prom
