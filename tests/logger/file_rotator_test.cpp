#include "logger/file_rotator.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tunnelgauge::logger {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

class FileRotatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tg-rotator-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    base = (dir / "tg.log").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // A rotator on a clock the test moves by hand.
  FileRotator Rotator(std::int64_t maxSize, std::chrono::nanoseconds maxAge = 1000h) {
    return FileRotator(base, maxSize, maxAge, [this] { return clock; });
  }
  std::string Path(int n) const { return n == 0 ? base : base + "." + std::to_string(n); }
  std::string Read(int n) const {
    std::ifstream in(Path(n));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void Put(int n, const std::string& text) const { std::ofstream(Path(n)) << text; }
  void SetModified(int n, TimePoint t) const {
    const auto ns = std::chrono::nanoseconds(t.time_since_epoch()).count();
    const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000},
                               {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(n).c_str(), times, 0), 0);
  }
  static void Write(FileRotator& r, const std::string& text) {
    auto got = r.Write(text);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, text.size());
  }

  fs::path dir;
  std::string base;
  TimePoint clock = std::chrono::sys_days{std::chrono::year{2025} / 6 / 1};
};

TEST_F(FileRotatorTest, RotatesBeforeTheWriteAfterTheSizeIsExceeded) {
  auto r = Rotator(10);
  Write(r, "12345");
  Write(r, "67890");  // exactly the limit: no rotation
  Write(r, "A");      // still lands in the file that it takes over the limit
  EXPECT_FALSE(fs::exists(Path(1)));
  Write(r, "B");
  EXPECT_EQ(Read(1), "1234567890A");
  EXPECT_EQ(Read(0), "B");
}

TEST_F(FileRotatorTest, RotatesWhenOlderThanTheAgeLimit) {
  auto r = Rotator(1 << 20, 1h);
  Write(r, "a");
  clock += 1h;  // equal age does not rotate
  Write(r, "b");
  clock += 1ns;
  Write(r, "c");
  EXPECT_EQ(Read(1), "ab");
  EXPECT_EQ(Read(0), "c");
  clock += 1h;
  Write(r, "d");  // the fresh file's age counts from its rotation
  EXPECT_EQ(Read(0), "cd");
}

TEST_F(FileRotatorTest, ShiftsPredecessorsAndKeepsFiveFiles) {
  Put(0, "now");
  for (int n = 1; n <= 5; ++n) Put(n, "old" + std::to_string(n));
  auto r = Rotator(0);
  Write(r, "new");  // the existing file is over the limit: rotate first
  EXPECT_EQ(Read(0), "new");
  EXPECT_EQ(Read(1), "now");
  EXPECT_EQ(Read(2), "old1");
  EXPECT_EQ(Read(3), "old2");
  EXPECT_EQ(Read(4), "old3");
  EXPECT_EQ(Read(5), "old5");  // beyond the kept range: never touched
}

TEST_F(FileRotatorTest, GapsAmongPredecessorsMoveUpByOne) {
  Put(0, "now");
  Put(2, "two");
  auto r = Rotator(0);
  Write(r, "new");
  EXPECT_EQ(Read(1), "now");
  EXPECT_FALSE(fs::exists(Path(2)));
  EXPECT_EQ(Read(3), "two");
  EXPECT_FALSE(fs::exists(Path(4)));
}

TEST_F(FileRotatorTest, ExistingFileAtStart) {
  // Recent: appended to; its age counts from its last modification, not from the open.
  Put(0, "kept\n");
  SetModified(0, clock - 30min);
  {
    auto r = Rotator(100, 1h);
    Write(r, "more\n");
    EXPECT_EQ(Read(0), "kept\nmore\n");
    clock += 31min;
    Write(r, "late\n");
    EXPECT_EQ(Read(1), "kept\nmore\n");
    EXPECT_EQ(Read(0), "late\n");
  }
  // Older than the limit: rotated before the first write.
  Put(0, "stale\n");
  SetModified(0, clock - 2h);
  auto r = Rotator(100, 1h);
  Write(r, "fresh\n");
  EXPECT_EQ(Read(1), "stale\n");
  EXPECT_EQ(Read(0), "fresh\n");
}

TEST_F(FileRotatorTest, FarPastModificationTimeRotates) {
  Put(0, "ancient");
  SetModified(0, TimePoint{} - 100 * 8760h);
  auto r = Rotator(100, 1h);
  Write(r, "x");
  EXPECT_EQ(Read(1), "ancient");
}

TEST_F(FileRotatorTest, CreatesTheMissingDirectoryWithParents) {
  base = (dir / "a" / "b" / "tg.log").string();
  auto r = Rotator(100);
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  EXPECT_EQ(fs::status(dir / "a").permissions() & fs::perms::group_write, fs::perms::none);
  EXPECT_FALSE(fs::exists(base));  // no file until the first write
  Write(r, "x");
  EXPECT_EQ(Read(0), "x");
}

TEST_F(FileRotatorTest, UnusablePathFailsEveryWriteUntilItIsUsable) {
  Put(0, "");  // a file where the directory should be
  const std::string blocked = base;
  base = blocked + "/sub/tg.log";
  auto r = Rotator(100);
  for (int i = 0; i < 2; ++i) {
    auto got = r.Write("x");
    ASSERT_FALSE(got.has_value());
    EXPECT_THAT(got.error().Text(), HasSubstr(base));
    EXPECT_THAT(got.error().Text(), HasSubstr("not a directory"));
  }
  fs::remove(blocked);
  fs::create_directories(fs::path(base).parent_path());
  Write(r, "y");
  EXPECT_EQ(Read(0), "y");
}

TEST_F(FileRotatorTest, EmptyPathFailsAtTheOpen) {
  base = "";
  auto r = Rotator(100);
  auto got = r.Write("x");
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().Text(), ::testing::StartsWith("open "));
}

TEST_F(FileRotatorTest, RecoversAfterAFailedRotation) {
  // A non-empty directory in place of the oldest predecessor cannot be deleted.
  fs::create_directories(Path(4) + "/x");
  auto r = Rotator(1);
  Write(r, "a");
  Write(r, "b");
  for (const char* dropped : {"c", "d"}) {
    auto got = r.Write(dropped);
    ASSERT_FALSE(got.has_value());
    EXPECT_THAT(got.error().Text(), HasSubstr("remove " + Path(4)));
  }
  EXPECT_EQ(Read(0), "ab");  // nothing written past the limit while rotation fails
  fs::remove_all(Path(4));
  Write(r, "e");
  EXPECT_EQ(Read(1), "ab");
  EXPECT_EQ(Read(0), "e");
}

TEST_F(FileRotatorTest, RetriesAnAgeRotationThatFailed) {
  fs::create_directories(Path(4) + "/x");
  auto r = Rotator(1 << 20, 1h);
  Write(r, "a");
  clock += 2h;
  ASSERT_FALSE(r.Write("b").has_value());
  fs::remove_all(Path(4));
  // Reopening the file refreshes its age from the modification time; the rotation that was due
  // must still happen.
  Write(r, "c");
  EXPECT_EQ(Read(1), "a");
  EXPECT_EQ(Read(0), "c");
}

TEST_F(FileRotatorTest, RecoversWhenTheActiveFileWasRemoved) {
  auto r = Rotator(1);
  Write(r, "a");
  fs::remove(base);
  Write(r, "b");  // goes into the removed file
  auto got = r.Write("c");
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().Text(), HasSubstr("rename " + base + " " + Path(1)));
  Write(r, "d");
  EXPECT_EQ(Read(0), "d");
  EXPECT_FALSE(fs::exists(Path(1)));  // a fresh file is not rotated away at once
}

TEST_F(FileRotatorTest, WriteAfterCloseReopensAndAppends) {
  auto r = Rotator(100);
  Write(r, "a");
  ASSERT_TRUE(r.Close().has_value());
  Write(r, "b");
  EXPECT_EQ(Read(0), "ab");
}

}  // namespace
}  // namespace tunnelgauge::logger
