// The orientation a phone recorded in a photo's Exif block, read from the photo's first bytes,
// and nothing read beyond them whatever the block claims.
#include "extract/exif_orientation.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_images.h"

using namespace tamberlin;

namespace {

// The start of a JPEG as cameras write it: its start marker, a JFIF block, then the image data.
const std::string kPlainJpeg = std::string(
                                   "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01"
                                   "\x00\x01\x00\x00\xFF\xDA\x00\x08",
                                   24) +
                               std::string(64, '\x5A');

TEST(ExifOrientation, IsReadInEitherByteOrder) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (bool bigEndian : {true, false}) {
      EXPECT_EQ(
          exifOrientation(test_images::withExifOrientation(kPlainJpeg, orientation, bigEndian)),
          orientation)
          << orientation << (bigEndian ? " big-endian" : " little-endian");
    }
  }
}

TEST(ExifOrientation, IsAsStoredForEveryFileWithoutAGoodBlock) {
  const std::string six = test_images::withExifOrientation(kPlainJpeg, 6);
  const size_t exifAt = 2;  // the block the helper adds comes first
  auto changedIn = [](std::string copy, size_t at, const std::string& bytes) {
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  auto changed = [&](size_t at, const std::string& bytes) { return changedIn(six, at, bytes); };
  // Offsets inside the block: 4 marker and length, 6 "Exif\0\0", then the TIFF header (8), the
  // entry count (2) and the entries (12 each, the orientation second).
  const size_t tiff = exifAt + 4 + 6;
  const size_t orientationEntry = tiff + 8 + 2 + 12;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"a PNG", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"a JPEG without Exif", kPlainJpeg},
      {"Exif after the image data starts", kPlainJpeg.substr(0, 24) + six.substr(2)},
      {"a segment length past the end", changed(exifAt + 2, std::string("\xFF\xF0", 2))},
      {"a segment length below its own two bytes", changed(exifAt + 2, std::string("\x00\x01", 2))},
      {"no TIFF byte order", changed(tiff, "XX")},
      {"a first directory far beyond", changed(tiff + 4, std::string("\x7F\xFF\xFF\xF0", 4))},
      {"more entries than bytes, none the orientation",
       changedIn(changed(tiff + 8, std::string("\xFF\xFF", 2)), orientationEntry,
                 std::string("\x01\x13", 2))},
      {"an orientation of 9", changed(orientationEntry + 8, std::string("\x00\x09", 2))},
      {"an orientation of 0", changed(orientationEntry + 8, std::string("\x00\x00", 2))},
      {"an orientation that is no short",
       changed(orientationEntry + 2, std::string("\x00\x04", 2))},
  };
  for (const Case& c : cases) EXPECT_EQ(exifOrientation(c.bytes), 1) << c.name;
  // Cut anywhere before the orientation's value is complete: as stored, and nothing read beyond.
  for (size_t length = 0; length < orientationEntry + 10; ++length) {
    EXPECT_EQ(exifOrientation(six.substr(0, length)), 1) << length;
  }
  EXPECT_EQ(exifOrientation(six), 6);
}

}  // namespace
