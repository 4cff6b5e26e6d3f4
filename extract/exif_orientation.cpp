#include "extract/exif_orientation.h"

#include <cstdint>

namespace tamberlin {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

uint8_t byteAt(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]);
}

// A TIFF structure (the body of an Exif block) in its own byte order.
class TiffReader {
 public:
  explicit TiffReader(std::string_view tiff) : tiff_(tiff) {}

  bool readHeader(uint32_t* firstDirectory) {
    if (tiff_.substr(0, 4) == std::string_view("II*\0", 4)) {
      bigEndian_ = false;
    } else if (tiff_.substr(0, 4) == std::string_view("MM\0*", 4)) {
      bigEndian_ = true;
    } else {
      return false;
    }
    return read32(4, firstDirectory);
  }

  bool read16(size_t at, uint16_t* value) const {
    if (at > tiff_.size() || tiff_.size() - at < 2) return false;
    const uint16_t a = byteAt(tiff_, at);
    const uint16_t b = byteAt(tiff_, at + 1);
    *value = static_cast<uint16_t>(bigEndian_ ? (a << 8) | b : (b << 8) | a);
    return true;
  }

  bool read32(size_t at, uint32_t* value) const {
    uint16_t first = 0;
    uint16_t second = 0;
    if (!read16(at, &first) || !read16(at + 2, &second)) return false;
    *value = bigEndian_ ? (uint32_t{first} << 16) | second : (uint32_t{second} << 16) | first;
    return true;
  }

 private:
  std::string_view tiff_;
  bool bigEndian_ = false;
};

// The orientation in the first directory of an Exif block's TIFF body; 1 when it has none.
int orientationInTiff(std::string_view tiff) {
  TiffReader reader(tiff);
  uint32_t directory = 0;
  uint16_t entries = 0;
  if (!reader.readHeader(&directory) || !reader.read16(directory, &entries)) return 1;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = size_t{directory} + 2 + size_t{i} * 12;
    uint16_t tag = 0;
    uint16_t type = 0;
    uint16_t value = 0;
    if (!reader.read16(entry, &tag)) return 1;
    if (tag != kOrientationTag) continue;
    if (!reader.read16(entry + 2, &type) || type != kShortType ||
        !reader.read16(entry + 8, &value)) {
      return 1;
    }
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace

int exifOrientation(std::string_view jpeg) {
  if (jpeg.size() < 4 || byteAt(jpeg, 0) != 0xFF || byteAt(jpeg, 1) != 0xD8) return 1;
  size_t at = 2;
  // Each segment is FF, its marker, and a big-endian length that counts itself; the Exif block
  // comes before the image data (SOS, FF DA), and each step moves forward.
  while (at + 4 <= jpeg.size()) {
    if (byteAt(jpeg, at) != 0xFF) return 1;
    const uint8_t marker = byteAt(jpeg, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;
    const size_t length = (size_t{byteAt(jpeg, at + 2)} << 8) | byteAt(jpeg, at + 3);
    if (length < 2 || jpeg.size() - (at + 2) < length) return 1;
    const std::string_view body = jpeg.substr(at + 4, length - 2);
    if (marker == 0xE1 && body.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      return orientationInTiff(body.substr(6));
    }
    at += 2 + length;
  }
  return 1;
}

}  // namespace tamberlin
