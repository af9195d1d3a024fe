/*
 * Checks the embedded favicon byte for byte: the ICO header and directory entry, the 40-byte
 * bitmap header, the 32x32 pixel block against its AND mask, and that the handler serves these
 * same bytes. The small readers below decode little-endian integers, and both container tests use
 * them to walk fixed offsets into the icon.
 */
#include "server/favicon.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "response_recorder.h"

namespace tunnelgauge::server {
namespace {

// Reads one byte as unsigned. The cast through uint8_t stops a high byte from sign-extending.
std::uint32_t U8(const std::string& b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }
// Little-endian: bytes 0x20 0x00 give 32. U32 combines two of these in the same way.
std::uint32_t U16(const std::string& b, std::size_t at) { return U8(b, at) | U8(b, at + 1) << 8; }
std::uint32_t U32(const std::string& b, std::size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

TEST(FaviconTest, ContainerLayout) {
  const std::string& ico = IconBytes();
  // The size is the 6-byte header, plus the 16-byte entry, plus the 40-byte info header, plus
  // 32*32*4 pixel bytes, plus 32 mask rows of 4 bytes: 22 + 40 + 4096 + 128 = 4286.
  ASSERT_EQ(ico.size(), 4286u);
  struct Field {
    const char* what;
    std::size_t at;
    int width;
    std::uint32_t want;
  };
  // The image size 4264 is everything after the 22-byte prefix. The bitmap height is doubled to 64
  // because ICO bitmaps count the colour rows and the mask rows together.
  const Field fields[] = {
      {"reserved", 0, 2, 0},         {"type icon", 2, 2, 1},
      {"image count", 4, 2, 1},      {"width", 6, 1, 32},
      {"height", 7, 1, 32},          {"colour count", 8, 1, 0},
      {"entry reserved", 9, 1, 0},   {"planes", 10, 2, 1},
      {"bits per pixel", 12, 2, 32}, {"image size", 14, 4, 4264},
      {"image offset", 18, 4, 22},   {"info header size", 22, 4, 40},
      {"bitmap width", 26, 4, 32},   {"bitmap height (image+mask)", 30, 4, 64},
      {"bitmap planes", 34, 2, 1},   {"bitmap bits", 36, 2, 32},
      {"compression", 38, 4, 0},     {"pixel bytes", 42, 4, 4096},
  };
  for (const auto& f : fields) {
    const std::uint32_t got = f.width == 1   ? U8(ico, f.at)
                              : f.width == 2 ? U16(ico, f.at)
                                             : U32(ico, f.at);
    EXPECT_EQ(got, f.want) << f.what;
  }
}

TEST(FaviconTest, SingleBlueMarkWithMatchingMask) {
  const std::string& ico = IconBytes();
  ASSERT_EQ(ico.size(), 4286u);
  constexpr std::size_t kPixels = 22 + 40, kMask = kPixels + 4096;
  int opaque = 0, transparent = 0;
  for (int row = 0; row < 32; ++row) {  // bottom row first in both blocks
    for (int col = 0; col < 32; ++col) {
      const std::size_t p = kPixels + (row * 32 + col) * 4;
      // Pixels are stored in blue, green, red, alpha order, so alpha is the fourth byte.
      const std::uint32_t alpha = U8(ico, p + 3);
      // Each mask row is 32 bits, which is 4 bytes, read most significant bit first. For example,
      // column 10 reads byte 1 of its row, shifted right by 5.
      const bool maskBit = (U8(ico, kMask + row * 4 + col / 8) >> (7 - col % 8)) & 1;
      EXPECT_EQ(maskBit, alpha == 0) << row << "," << col;
      if (alpha == 0) {
        ++transparent;
        continue;
      }
      // Only fully opaque pixels count toward the mark, but partly transparent pixels must still
      // carry the same colour.
      if (alpha == 255) ++opaque;
      EXPECT_EQ(U8(ico, p), 217u);     // blue
      EXPECT_EQ(U8(ico, p + 1), 68u);  // green
      EXPECT_EQ(U8(ico, p + 2), 0u);   // red
    }
  }
  // A visible mark on a transparent background, not an empty or filled square.
  EXPECT_GT(opaque, 100);
  EXPECT_GT(transparent, 400);
}

TEST(FaviconTest, ServedAsIconForEveryMethod) {
  auto handler = NewFavicon();
  for (const char* method : {"GET", "POST", "HEAD"}) {
    testutil::ResponseRecorder w;
    handler->ServeHTTP(w, testutil::MakeRequest("/favicon.ico", method));
    EXPECT_EQ(w.status, 200) << method;
    EXPECT_EQ(w.headers["Content-Type"], "image/x-icon") << method;
    // HEAD also receives the full icon body here, because the recorder keeps whatever the handler
    // writes.
    EXPECT_EQ(w.body, IconBytes()) << method;
  }
}

}  // namespace
}  // namespace tunnelgauge::server
