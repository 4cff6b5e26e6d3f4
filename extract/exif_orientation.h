// The orientation a camera recorded in a JPEG photo's Exif block: phones store the pixels as the
// sensor saw them and say in tag 0x0112 how to turn them for viewing.
//
// Contract
// - Pure function of the bytes given (the file's first bytes; the Exif block sits near the
//   start): reads nothing else, any thread, never fails.
// - Gives 1 to 8 as Exif numbers them (1: as stored, 3: upside down, 6: turn a quarter
//   clockwise, 8: a quarter counter-clockwise, 2, 4, 5, 7: the same mirrored); 1 when the bytes
//   are no JPEG, hold no Exif block, or the block is cut short or damaged. Every offset is
//   checked against the bytes given: a hostile block reads nothing beyond them and never loops.
#ifndef TAMBERLIN_EXTRACT_EXIF_ORIENTATION_H_
#define TAMBERLIN_EXTRACT_EXIF_ORIENTATION_H_

#include <cstddef>
#include <string_view>

namespace tamberlin {

// How many leading bytes of a photo exifOrientation() wants at most.
constexpr size_t kExifSampleBytes = 128 * 1024;

int exifOrientation(std::string_view jpegStart);

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_EXIF_ORIENTATION_H_
