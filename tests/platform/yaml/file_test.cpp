/*
 * Tests ReadFile and File: reading a file whole, the wording of errors that carry the system's
 * message, and the cap on how much is read. Each test gets a fresh temporary directory created in
 * SetUp and removed with its contents in TearDown.
 */
#include "platform/yaml/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tunnelgauge::platform::yaml {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/tg-yaml-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(FileTest, ReadsWholeFile) {
  const std::string path = dir + "/a.yaml";
  const std::string content = "port: 1\n" + std::string(200000, '#');
  std::ofstream(path) << content;
  auto got = ReadFile(path);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, content);
}

TEST_F(FileTest, ErrorsCarryTheSystemText) {
  auto missing = ReadFile(dir + "/nope.yaml");
  ASSERT_FALSE(missing.has_value());
  // Errors read "<operation> <path>: <system message>".
  EXPECT_EQ(missing.error().Text(), "open " + dir + "/nope.yaml: no such file or directory");

  // A directory opens but cannot be read.
  auto opened = File::Open(dir);
  ASSERT_TRUE(opened.has_value());
  auto read = opened->ReadAll();
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Text(), "read " + dir + ": is a directory");
}

TEST_F(FileTest, StopsJustPastTheDocumentLimit) {
  // /dev/zero never ends. Reading stops one byte past kMaxDocumentSize, which is enough to tell
  // the input is larger than the limit.
  auto endless = ReadFile("/dev/zero");
  ASSERT_TRUE(endless.has_value());
  EXPECT_EQ(endless->size(), kMaxDocumentSize + 1);
}

}  // namespace
}  // namespace tunnelgauge::platform::yaml
