#include "server/favicon.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tunnelgauge::server {
namespace {

constexpr int kSize = 32;
constexpr std::uint8_t kBlue = 217, kGreen = 68, kRed = 0;

// The mark, a gauge: a ring open at the bottom with rounded ends and a needle on a hub, in icon
// pixels with the origin at the top left. True when the point is inside the shape.
bool inMark(double x, double y) {
  constexpr double kPi = std::numbers::pi;
  constexpr double cx = 16, cy = 18;
  constexpr double ringMid = 12.6, ringHalfWidth = 2.0, gapHalfAngle = 50 * kPi / 180;
  const double dx = x - cx, dy = y - cy;
  const double r = std::hypot(dx, dy);
  const auto near = [&](double px, double py, double radius) {
    return std::hypot(x - px, y - py) <= radius;
  };

  const double fromDown = std::abs(std::atan2(dx, dy));  // 0 = straight down
  if (std::abs(r - ringMid) <= ringHalfWidth && fromDown >= gapHalfAngle) return true;
  for (double side : {-1.0, 1.0}) {  // the ring's rounded ends
    if (near(cx + side * ringMid * std::sin(gapHalfAngle), cy + ringMid * std::cos(gapHalfAngle),
             ringHalfWidth)) {
      return true;
    }
  }
  if (r <= 3.4) return true;  // hub

  // Needle towards the upper right: a bar with a rounded tip.
  const double ux = std::cos(kPi / 4), uy = -std::sin(kPi / 4);
  constexpr double length = 8.5, halfWidth = 1.4;
  const double along = dx * ux + dy * uy;
  const double across = std::abs(dx * -uy + dy * ux);
  return (along >= 0 && along <= length && across <= halfWidth) ||
         near(cx + ux * length, cy + uy * length, halfWidth);
}

// Alpha per pixel, top row first: the share of 4x4 sub-samples inside the mark.
std::array<std::uint8_t, kSize * kSize> renderAlpha() {
  std::array<std::uint8_t, kSize * kSize> alpha{};
  constexpr int kSub = 4;
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      int hits = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          hits += inMark(px + (sx + 0.5) / kSub, py + (sy + 0.5) / kSub);
        }
      }
      alpha[py * kSize + px] =
          static_cast<std::uint8_t>((hits * 255 + kSub * kSub / 2) / (kSub * kSub));
    }
  }
  return alpha;
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::string buildIcon() {
  constexpr std::uint32_t kPixelBytes = kSize * kSize * 4;              // 4096
  constexpr std::uint32_t kMaskBytes = kSize * (kSize / 8);             // 128: rows of 4 bytes
  constexpr std::uint32_t kImageBytes = 40 + kPixelBytes + kMaskBytes;  // 4264
  constexpr std::uint32_t kImageOffset = 6 + 16;

  std::string out;
  out.reserve(kImageOffset + kImageBytes);
  // Icon directory: reserved, type 1 (icon), one image.
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  // Its entry: width, height, no palette, reserved, planes, bits per pixel, size, offset.
  out += static_cast<char>(kSize);
  out += static_cast<char>(kSize);
  out += '\0';
  out += '\0';
  put16(out, 1);
  put16(out, 32);
  put32(out, kImageBytes);
  put32(out, kImageOffset);
  // Bitmap information header; the height counts the colour image and the mask.
  put32(out, 40);
  put32(out, kSize);
  put32(out, kSize * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // no compression
  put32(out, kPixelBytes);
  put32(out, 0);  // horizontal resolution
  put32(out, 0);  // vertical resolution
  put32(out, 0);  // palette colours
  put32(out, 0);  // important colours

  const auto alpha = renderAlpha();
  // Pixels as blue, green, red, alpha, bottom row first; fully transparent pixels are all zero.
  for (int row = kSize - 1; row >= 0; --row) {
    for (int col = 0; col < kSize; ++col) {
      const std::uint8_t a = alpha[row * kSize + col];
      const bool shown = a != 0;
      out += static_cast<char>(shown ? kBlue : 0);
      out += static_cast<char>(shown ? kGreen : 0);
      out += static_cast<char>(shown ? kRed : 0);
      out += static_cast<char>(a);
    }
  }
  // The mask, bottom row first, most significant bit leftmost: 1 marks a transparent pixel.
  for (int row = kSize - 1; row >= 0; --row) {
    for (int byte = 0; byte < kSize / 8; ++byte) {
      std::uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (alpha[row * kSize + byte * 8 + bit] == 0) bits |= 0x80 >> bit;
      }
      out += static_cast<char>(bits);
    }
  }
  return out;
}

}  // namespace

const std::string& IconBytes() {
  static const std::string icon = buildIcon();
  return icon;
}

void favicon::ServeHTTP(platform::http::ResponseWriter& w, const platform::http::Request&) {
  w.SetHeader("Content-Type", "image/x-icon");
  w.Write(body);  // a client that has gone away is not our concern
}

std::shared_ptr<favicon> NewFavicon() { return std::make_shared<favicon>(IconBytes()); }

}  // namespace tunnelgauge::server
