// Makes images for the tests and benchmarks of reading text in images: lines of text drawn with
// leptonica's own bitmap font, written as PNG, JPEG, ...; a JPEG given an Exif orientation; a
// PNG whose header declares any size.
//
// Contract
// - Header only; whoever includes it links leptonica. Plain functions, no files; one thread at
//   a time (leptonica's font cache).
// - Empty bytes when leptonica could not make the image.
#ifndef TAMBERLIN_TESTS_SUPPORT_TEST_IMAGES_H_
#define TAMBERLIN_TESTS_SUPPORT_TEST_IMAGES_H_

#include <leptonica/allheaders.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace test_images {

struct PixRelease {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPointer = std::unique_ptr<Pix, PixRelease>;

struct Drawing {
  std::vector<std::string> lines;  // black on the background, top to bottom; none: no text
  int width = 900;
  int height = 200;
  int fontSize = 20;   // leptonica's sizes: 4 to 20, even; 20 is 84 pixels a line
  float scale = 1.0f;  // the drawing is scaled by this afterwards (a photo's resolution)
  uint32_t background = 0xFFFFFF00;  // RGBA
  int quarterTurns = 0;              // turned clockwise afterwards, as a sideways camera stores it
  bool transparent = false;  // an alpha channel: the background clear black, the text opaque
};

// Lines start 20 pixels from the left edge, a line and a half apart.
inline PixPointer draw(const Drawing& drawing) {
  PixPointer pix(pixCreate(drawing.width, drawing.height, 32));
  if (!pix) return nullptr;
  pixSetAllArbitrary(pix.get(), drawing.transparent ? 0xFFFFFF00 : drawing.background);
  if (!drawing.lines.empty()) {
    L_BMF* font = bmfCreate(nullptr, drawing.fontSize);
    if (font == nullptr) return nullptr;
    int y = font->lineheight + 10;  // the first baseline
    for (const std::string& line : drawing.lines) {
      l_int32 width = 0;
      l_int32 overflow = 0;
      pixSetTextline(pix.get(), font, line.c_str(), 0x00000000, 20, y, &width, &overflow);
      y += font->lineheight * 3 / 2;
    }
    bmfDestroy(&font);
  }
  if (drawing.transparent) {
    // Black everywhere; the text's darkness becomes its opacity.
    PixPointer gray(pixConvertTo8(pix.get(), 0));
    PixPointer opacity(gray ? pixInvert(nullptr, gray.get()) : nullptr);
    PixPointer clear(pixCreate(drawing.width, drawing.height, 32));
    if (!opacity || !clear ||
        pixSetRGBComponent(clear.get(), opacity.get(), L_ALPHA_CHANNEL) != 0) {
      return nullptr;
    }
    pixSetSpp(clear.get(), 4);
    pix = std::move(clear);
  }
  if (drawing.scale != 1.0f) pix.reset(pixScale(pix.get(), drawing.scale, drawing.scale));
  if (pix && drawing.quarterTurns % 4 != 0) {
    pix.reset(pixRotateOrth(pix.get(), drawing.quarterTurns % 4));
  }
  return pix;
}

// The picture in leptonica's format IFF_PNG, IFF_JFIF_JPEG, IFF_TIFF, IFF_GIF or IFF_WEBP.
inline std::string encode(Pix* pix, int format) {
  if (pix == nullptr) return std::string();
  PixPointer gray;
  if (format == IFF_GIF) {  // GIF wants a palette: gray levels give one
    gray.reset(pixConvertTo8(pix, 0));
    pix = gray.get();
    if (pix == nullptr) return std::string();
  }
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMem(&data, &size, pix, format) != 0 || data == nullptr) return std::string();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return bytes;
}

inline std::string image(const Drawing& drawing, int format) {
  PixPointer pix = draw(drawing);
  return encode(pix.get(), format);
}

// `jpeg` with an Exif block right after its start that gives `orientation` (1 to 8), in big-
// or little-endian order.
inline std::string withExifOrientation(const std::string& jpeg, int orientation,
                                       bool bigEndian = true) {
  auto u16 = [&](int value) {
    const char high = static_cast<char>((value >> 8) & 0xFF);
    const char low = static_cast<char>(value & 0xFF);
    return bigEndian ? std::string{high, low} : std::string{low, high};
  };
  auto u32 = [&](int value) {
    return bigEndian ? u16(value >> 16) + u16(value & 0xFFFF)
                     : u16(value & 0xFFFF) + u16(value >> 16);
  };
  std::string tiff = bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  tiff += u32(8);  // the first directory follows the header
  tiff += u16(2);  // two entries: a resolution unit, then the orientation
  tiff += u16(0x0128) + u16(3) + u32(1) + u16(2) + u16(0);
  tiff += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0);
  tiff += u32(0);  // no next directory
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const size_t length = body.size() + 2;
  std::string segment = {'\xFF', '\xE1', static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)};
  return jpeg.substr(0, 2) + segment + body + jpeg.substr(2);
}

inline uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG of a few dozen bytes whose header declares `width` x `height` gray pixels; its data
// ends at once.
inline std::string declaredPng(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
  };
  const std::string header = be32(width) + be32(height) + std::string("\x08\0\0\0\0", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
         chunk("IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) + chunk("IEND", "");
}

}  // namespace test_images

#endif  // TAMBERLIN_TESTS_SUPPORT_TEST_IMAGES_H_
