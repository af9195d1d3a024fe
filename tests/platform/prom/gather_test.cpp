/*
 * Tests how BuildFamilies and Registry turn samples into families. Families come out sorted by
 * name, metrics sorted by their label values taken in label-name order, and label pairs reordered
 * by name. The tests also cover which repeated or inconsistent samples are refused, the exact
 * error texts, and how those errors are joined. Label values sent as views must be copied before
 * the collector's buffer is overwritten. Registration checks announced descriptors against earlier
 * ones. Text() renders a result with EncodeText so whole expositions can be compared.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <numeric>
#include <string_view>
#include <utility>

#include "fake_collector.h"
#include "platform/prom/registry.h"
#include "platform/prom/text_format.h"

namespace tunnelgauge::platform::prom {
namespace {

using testing::Counter;
using ::testing::ElementsAre;
using testing::FakeCollector;
using testing::Gauge;

const Desc kUp{"openvpn_up", "Whether up.", {"status_path"}};
// Labels deliberately not in name order.
const Desc kSent{"openvpn_sent_bytes_total", "Bytes sent.", {"status_path", "common_name"}};
// Same name and labels as kSent but different help, so its samples are refused for a help
// mismatch.
const Desc kSentOtherHelp{
    "openvpn_sent_bytes_total", "Other help.", {"status_path", "common_name"}};
// Its name sorts before every openvpn_ family, and it has no labels.
const Desc kPlain{"aaa_plain", "No labels.", {}};

std::string Text(const GatherResult& r) {
  StringSink sink;
  EncodeText(r.families, sink);
  return sink.data;
}

TEST(GatherTest, SortsFamiliesSamplesAndLabelPairs) {
  const std::vector<Sample> samples = {
      Counter(kSent, 3, {"/b", "carol"}), Gauge(kUp, 1, {"/b"}), Counter(kSent, 2, {"/a", "zed"}),
      Counter(kSent, 1, {"/a", "bob"}),   Gauge(kUp, 0, {"/a"}), Gauge(kPlain, 7, {}),
  };
  const GatherResult r = BuildFamilies(samples);
  ASSERT_TRUE(r.errors.empty()) << r.ErrorText();
  ASSERT_EQ(r.families.size(), 3u);
  EXPECT_EQ(r.families[0].name, "aaa_plain");
  EXPECT_EQ(r.families[1].name, "openvpn_sent_bytes_total");
  EXPECT_EQ(r.families[2].name, "openvpn_up");

  const Family& sent = r.families[1];
  EXPECT_EQ(sent.type, ValueType::Counter);
  // A single label set, re-sorted so common_name comes before status_path.
  EXPECT_THAT(sent.labelSets, ElementsAre(ElementsAre("common_name", "status_path")));
  std::vector<std::vector<std::string>> values;
  values.reserve(sent.metrics.size());
  for (const auto& m : sent.metrics)
    values.emplace_back(m.labelValues.begin(), m.labelValues.end());
  // Metrics sort on common_name first, because it comes first in name order. So zed with /a comes
  // after carol with /b.
  EXPECT_THAT(values, ElementsAre(ElementsAre("bob", "/a"), ElementsAre("carol", "/b"),
                                  ElementsAre("zed", "/a")));

  // Any arrival order gives the same exposition.
  std::vector<Sample> shuffled = samples;
  std::reverse(shuffled.begin(), shuffled.end());
  // Reversing then rotating by two gives an arrival order unlike the original, yet the exposition
  // must not change.
  std::rotate(shuffled.begin(), shuffled.begin() + 2, shuffled.end());
  EXPECT_EQ(Text(BuildFamilies(shuffled)), Text(r));
}

std::string Upper(const std::string& s) {
  std::string out = s;
  // The cast to unsigned char keeps std::toupper defined for bytes above 0x7f.
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

TEST(GatherTest, PutsLabelPairsInNameOrder) {
  const struct {
    std::vector<std::string> names;  // values are the names in upper case
  } cases[] = {
      {{"d", "a", "c", "b", "e"}},  // a three-cycle and two fixed points
      {{"f", "e", "d", "c", "b", "a"}},
      {{"b", "c", "d", "e", "f", "a"}},  // one six-cycle
      {{"a", "b"}},
  };
  for (const auto& c : cases) {
    const Desc d{"m", "h", c.names};
    std::vector<std::string> values;
    values.reserve(c.names.size());
    for (const auto& n : c.names) values.push_back(Upper(n));
    // Two identical samples: the second repeats the first and yields the single error checked
    // below.
    const GatherResult r = BuildFamilies({Gauge(d, 1, values), Gauge(d, 2, values)});
    ASSERT_EQ(r.families.size(), 1u);
    const Family& f = r.families[0];
    std::vector<std::string> sorted = c.names;
    std::sort(sorted.begin(), sorted.end());
    // Whatever the declared order, the family records one label set with the names sorted.
    EXPECT_EQ(f.labelSets, std::vector<std::vector<std::string>>{sorted});
    std::vector<std::string> upper;
    upper.reserve(sorted.size());
    for (const auto& n : sorted) upper.push_back(Upper(n));
    // Values move with their names, so the upper-cased values end up in sorted-name order too.
    EXPECT_EQ(
        std::vector<std::string>(f.metrics[0].labelValues.begin(), f.metrics[0].labelValues.end()),
        upper);
    EXPECT_EQ(r.errors.size(), 1u);  // the second sample repeats the first
  }
}

TEST(GatherTest, ComparesLabelValuesByteWiseAndLabelByLabel) {
  using namespace std::string_literals;
  const Desc d{"m", "h", {"a", "b"}};
  const Desc one{"m", "h", {"a"}};
  const std::string longPrefix = "a-common-prefix-longer-than-sixteen-bytes-";
  const struct {
    const char* what;
    std::vector<Sample> samples;  // expected order: values 1, 2, 3, ...
  } cases[] = {
      {"byte order, then the second label",
       {Gauge(d, 5, {"x\xc3\xa9", "1"}), Gauge(d, 4, {"xy", "2"}), Gauge(d, 1, {"X", "9"}),
        Gauge(d, 3, {"x", "3"}), Gauge(d, 2, {"x", "10"})}},
      {"earlier bytes outweigh later ones",
       {Gauge(d, 2, {"ba", "0"}), Gauge(d, 1, {"ab", "0"}), Gauge(d, 3, {"bb", "0"})}},
      {"shared prefix beyond the first sixteen bytes",
       {Gauge(d, 3, {longPrefix + "b", "0"}), Gauge(d, 1, {longPrefix, "9"}),
        Gauge(d, 2, {longPrefix + "a", "0"})}},
      {"a shorter value before the same value with a NUL byte",
       {Gauge(d, 2, {"a\0"s, "0"}), Gauge(d, 1, {"a", "1"}), Gauge(d, 3, {"a\0\x01"s, "0"})}},
      {"fewer labels first",
       {Gauge(d, 2, {"a", "b"}), Gauge(one, 1, {"z"}), Gauge(d, 3, {"b", "a"})}},
  };
  for (const auto& c : cases) {
    const GatherResult r = BuildFamilies(c.samples);
    ASSERT_TRUE(r.errors.empty()) << c.what << ": " << r.ErrorText();
    std::vector<double> order;
    // Each sample's value is its expected position, so sorted output must read 1, 2, 3, and so on.
    for (const auto& m : r.families[0].metrics) order.push_back(m.value);
    std::vector<double> want(order.size());
    std::iota(want.begin(), want.end(), 1);
    EXPECT_EQ(order, want) << c.what;
  }
}

TEST(GatherTest, ManyDescriptorsInterleaved) {
  std::vector<Desc> descs;
  descs.reserve(40);
  // Zero-padded names make name order equal to index order, so families[i] must be descs[i].
  for (int i = 0; i < 40; ++i) descs.push_back({fmt::format("m{:02}", i), "h", {"l"}});
  std::vector<Sample> samples;
  for (int round = 0; round < 3; ++round) {
    // Each round sends every descriptor in reverse order, spreading each family's samples across
    // the whole input.
    for (int i = 39; i >= 0; --i) {
      samples.push_back(Gauge(descs[i], round, {std::to_string(round)}));
    }
  }
  // Repeats descs[25] with the label value from round 1, giving the only error.
  samples.push_back(Gauge(descs[25], 9, {"1"}));
  const GatherResult r = BuildFamilies(samples);
  ASSERT_EQ(r.families.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(r.families[i].name, descs[i].name);
    EXPECT_EQ(r.families[i].metrics.size(), 3u);
  }
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_THAT(r.errors[0].Text(), ::testing::StartsWith("collected metric \"m25\""));
}

TEST(GatherTest, RefusesRepeatedSamplesKeepingTheFirst) {
  const GatherResult r = BuildFamilies({
      Gauge(kUp, 1, {"/x"}),
      Counter(kSent, 5, {"/x", "bob"}),
      Gauge(kUp, 0, {"/x"}),
      Counter(kSent, 6, {"/x", "bob"}),
      Counter(kSent, 7, {"/x", "carol"}),
  });
  // Only the two exact repeats are refused. carol differs from bob in one value and is kept.
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].Text(),
            "collected metric \"openvpn_up\" { label:{name:\"status_path\" value:\"/x\"} "
            "gauge:{value:0}} was collected before with the same name and label values");
  EXPECT_EQ(r.errors[1].Text(),
            "collected metric \"openvpn_sent_bytes_total\" { label:{name:\"common_name\" "
            "value:\"bob\"} label:{name:\"status_path\" value:\"/x\"} counter:{value:6}} was "
            "collected before with the same name and label values");
  // families[0] is openvpn_sent_bytes_total, which sorts first. The first bob sample (value 5) is
  // the one kept.
  EXPECT_EQ(r.families[0].metrics.size(), 2u);
  EXPECT_EQ(r.families[0].metrics[0].value, 5);
  ASSERT_EQ(r.families[1].metrics.size(), 1u);
  EXPECT_EQ(r.families[1].metrics[0].value, 1);
}

TEST(GatherTest, SameValuesUnderOtherLabelNamesAreNoRepeat) {
  const Desc a{"m", "h", {"a"}};
  const Desc b{"m", "h", {"b"}};
  const GatherResult r = BuildFamilies({Gauge(a, 1, {"v"}), Gauge(b, 2, {"v"})});
  EXPECT_TRUE(r.errors.empty()) << r.ErrorText();
  // The two metrics share a value but not a label name, so both are kept, ordered by label name.
  EXPECT_EQ(Text(r), "# HELP m h\n# TYPE m gauge\nm{a=\"v\"} 1\nm{b=\"v\"} 2\n");
}

TEST(GatherTest, RefusesInconsistentSamplesInArrivalOrder) {
  // Same name and help as kUp but sent with no label values, so the count check refuses it.
  const Desc badCount{"openvpn_up", "Whether up.", {"status_path"}};
  const GatherResult r = BuildFamilies({
      Counter(kSent, 1, {"/x", "bob"}),
      Counter(kSentOtherHelp, 2, {"/x", "eve"}),
      Gauge(kUp, 1, {"/\xff"}),
      Gauge(kSent, 3, {"/x", "carol"}),
      Sample{&badCount, ValueType::Gauge, 1, {}},
      Sample{nullptr, ValueType::Gauge, 1, {}},
      Gauge(kUp, 1, {"/ok"}),
  });
  // Errors appear in arrival order, one per refused sample. The first sample opens each family and
  // sets its help and type. Later samples are judged against that: help, UTF-8 validity of values,
  // type, value count, and a null descriptor. The invalid byte is shown escaped as \xff.
  EXPECT_THAT(
      r.ErrorText(),
      "5 error(s) occurred:"
      "\n* collected metric \"openvpn_sent_bytes_total\" { label:{name:\"common_name\" "
      "value:\"eve\"} label:{name:\"status_path\" value:\"/x\"} counter:{value:2}} has help "
      "\"Other help.\" but should have \"Bytes sent.\""
      "\n* collected metric \"openvpn_up\" { label:{name:\"status_path\" value:\"/\\xff\"} "
      "gauge:{value:1}} has a label named \"status_path\" whose value is not valid UTF-8"
      "\n* collected metric \"openvpn_sent_bytes_total\" { label:{name:\"common_name\" "
      "value:\"carol\"} label:{name:\"status_path\" value:\"/x\"} gauge:{value:3}} is not a "
      "counter"
      "\n* collected metric \"openvpn_up\" has 0 label values but 1 label names"
      "\n* collected metric without a descriptor");
  // The refused samples are left out; the others stay.
  EXPECT_EQ(Text(r),
            "# HELP openvpn_sent_bytes_total Bytes sent.\n# TYPE openvpn_sent_bytes_total counter\n"
            "openvpn_sent_bytes_total{common_name=\"bob\",status_path=\"/x\"} 1\n"
            "# HELP openvpn_up Whether up.\n# TYPE openvpn_up gauge\n"
            "openvpn_up{status_path=\"/ok\"} 1\n");
}

TEST(GatherTest, FamilyOpenedByARefusedSampleKeepsItsHelpButIsNotListed) {
  // "\xc0" alone is not valid UTF-8, so the first sample is refused. It still fixes openvpn_up as
  // a gauge, which is why the later counter is refused too.
  const GatherResult r =
      BuildFamilies({Gauge(kUp, 1, {"\xc0"}), Gauge(kPlain, 1, {}), Counter(kUp, 1, {"/x"})});
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_THAT(r.errors[1].Text(), ::testing::EndsWith("is not a gauge"));
  // openvpn_up never gets an accepted metric, so only aaa_plain is listed.
  ASSERT_EQ(r.families.size(), 1u);
  EXPECT_EQ(r.families[0].name, "aaa_plain");
}

// Sends every sample as views into one buffer that it overwrites right after, as a parser
// reuses its line buffer.
class ViewCollector final : public Collector {
 public:
  explicit ViewCollector(std::vector<Sample> samples) : samples_(std::move(samples)) {}
  void Describe(const DescSink&) override {}
  // All label values of a sample are joined into one buffer, and each view is a slice of it. After
  // SendView returns, the buffer is filled with '#', so any view the registry had kept would read
  // as '#' bytes.
  void Collect(Sink& sink) override {
    std::string buffer;
    std::vector<std::string_view> views;
    for (const Sample& s : samples_) {
      buffer.clear();
      for (const auto& v : s.labelValues) buffer += v;
      views.clear();
      std::size_t at = 0;
      for (const auto& v : s.labelValues) {
        views.push_back(std::string_view(buffer).substr(at, v.size()));
        at += v.size();
      }
      sink.SendView(s.desc, s.type, s.value, views);
      std::fill(buffer.begin(), buffer.end(), '#');
    }
  }

 private:
  std::vector<Sample> samples_;
};

TEST(GatherTest, KeepsItsOwnCopyOfLabelValuesSentAsViews) {
  // Consecutive samples share all, some or none of their values, or differ in label count;
  // some values are long, some empty; enough samples to fill many storage blocks.
  const Desc a{"a", "h", {"path", "name", "addr"}};
  const Desc b{"b", "h", {"path", "name", "addr"}};
  const Desc c{"c", "h", {"addr"}};
  std::vector<Sample> samples;
  for (int i = 0; i < 3000; ++i) {
    // Each group of four samples shares k. Case 0 gives every other group an empty path. Case 1
    // repeats the previous values under another name. Case 2 has a single label, sometimes 5000
    // bytes longer. Case 3 changes only the name value.
    const std::string k = std::to_string(i / 4);
    const std::string addr = "addr-" + k;  // the first value in name order
    switch (i % 4) {
      case 0:
        samples.push_back(Gauge(a, i, {i % 8 == 0 ? "" : "/s", "n" + k, addr}));
        break;
      case 1:
        samples.push_back(Gauge(b, i, samples.back().labelValues));
        break;
      case 2:
        samples.push_back(Gauge(c, i, {i % 300 == 2 ? addr + std::string(5000, 'x') : addr}));
        break;
      default:
        samples.push_back(Gauge(a, i, {"/s", "m" + k, addr}));
    }
  }
  Registry reg;
  // The registry is the only path under test here: label values arrive as views, not as whole
  // samples.
  ASSERT_TRUE(reg.Register(std::make_shared<ViewCollector>(samples)));
  const GatherResult r = reg.Gather();
  ASSERT_TRUE(r.errors.empty()) << r.ErrorText();

  std::size_t seen = 0;
  for (const Family& f : r.families) {
    for (const auto& m : f.metrics) {
      // The value tells which sample this is; its labels come back in name order.
      const Sample& sent = samples.at(static_cast<std::size_t>(m.value));
      std::vector<std::pair<std::string, std::string>> want, got;
      for (std::size_t i = 0; i < sent.labelValues.size(); ++i) {
        want.emplace_back(sent.desc->labelNames[i], sent.labelValues[i]);
      }
      // Sorting the sent name/value pairs gives the name order in which the family stores them.
      std::sort(want.begin(), want.end());
      for (std::size_t i = 0; i < m.labelValues.size(); ++i) {
        got.emplace_back(f.LabelNames(m)[i], m.labelValues[i]);
      }
      EXPECT_EQ(f.name, sent.desc->name);
      EXPECT_EQ(got, want) << "sample " << m.value;
      ++seen;
    }
  }
  EXPECT_EQ(seen, samples.size());
  // The same samples sent whole give the same exposition.
  EXPECT_EQ(Text(r), Text(BuildFamilies(samples)));
}

TEST(GatherTest, ErrorTextForms) {
  GatherResult r;
  // Forms of ErrorText: no errors gives an empty string, one error gives its text as is, and two
  // or more get a count line plus one "* " line each.
  EXPECT_EQ(r.ErrorText(), "");
  r.errors.emplace_back("first");
  EXPECT_EQ(r.ErrorText(), "first");
  r.errors.emplace_back("second");
  EXPECT_EQ(r.ErrorText(), "2 error(s) occurred:\n* first\n* second");
}

TEST(RegistryTest, GathersCollectorsInRegistrationOrder) {
  Registry reg;
  // An empty registry gathers no families and no errors.
  EXPECT_TRUE(reg.Gather().families.empty());
  EXPECT_TRUE(reg.Gather().errors.empty());

  auto a = std::make_shared<FakeCollector>(std::vector<Sample>{Gauge(kUp, 1, {"/a"})});
  auto b = std::make_shared<FakeCollector>(std::vector<Sample>{Gauge(kUp, 1, {"/a"})});
  ASSERT_TRUE(reg.Register(a));
  ASSERT_TRUE(reg.Register(b));
  // Each collector is collected once per Gather, in the order they were registered.
  const GatherResult r = reg.Gather();
  EXPECT_EQ(a->collects, 1);
  EXPECT_EQ(b->collects, 1);
  // b's copy arrives second and is the one refused.
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_THAT(r.errors[0].Text(), ::testing::HasSubstr("was collected before"));
}

TEST(RegistryTest, SameSilentCollectorTwiceIsCollectedTwice) {
  Registry reg;
  auto c = std::make_shared<FakeCollector>(
      std::vector<Sample>{Gauge(kUp, 1, {"/a"}), Gauge(kUp, 1, {"/b"})});
  ASSERT_TRUE(reg.Register(c));
  // A collector that announces no descriptors can be registered twice, and is then collected
  // twice.
  ASSERT_TRUE(reg.Register(c));
  // The second collection repeats both samples, so there is one error per sample.
  EXPECT_EQ(reg.Gather().errors.size(), 2u);
  EXPECT_EQ(c->collects, 2);
}

TEST(RegistryTest, RefusesInconsistentAnnouncedDescriptors) {
  const Desc otherLabels{"openvpn_up", "Whether up.", {"path"}};
  const Desc otherHelp{"openvpn_up", "Other.", {"status_path"}};
  struct Case {
    const Desc* second;
    // Each case registers a collector announcing kUp, then a second collector announcing the
    // case's descriptor.
    const char* error;  // empty: accepted
  } cases[] = {
      {&kSent, ""},
      {&kUp,
       "descriptor Desc{fqName: \"openvpn_up\", help: \"Whether up.\", variableLabels: "
       "[status_path]} already exists with the same fully-qualified name and label names"},
      {&otherLabels,
       "a previously registered descriptor with the same fully-qualified name as Desc{fqName: "
       "\"openvpn_up\", help: \"Whether up.\", variableLabels: [path]} has different label names "
       "or a different help string"},
      {&otherHelp,
       "a previously registered descriptor with the same fully-qualified name as Desc{fqName: "
       "\"openvpn_up\", help: \"Other.\", variableLabels: [status_path]} has different label "
       "names or a different help string"},
      {nullptr, "collector announced a null descriptor"},
  };
  for (const auto& c : cases) {
    Registry reg;
    auto first = std::make_shared<FakeCollector>();
    first->announced = {&kUp};
    ASSERT_TRUE(reg.Register(first));
    auto second = std::make_shared<FakeCollector>();
    second->announced = {c.second};
    const auto status = reg.Register(second);
    // Register's result is truthy on success. Otherwise error() holds the refusal, whose Text is
    // compared.
    EXPECT_EQ(status ? "" : status.error().Text(), c.error);
  }
  Registry reg;
  // Registering a null collector is refused.
  EXPECT_FALSE(reg.Register(nullptr));
}

}  // namespace
}  // namespace tunnelgauge::platform::prom
