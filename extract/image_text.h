// Text read from an image (PNG, JPEG, WebP, TIFF, a GIF's first frame) by tesseract, so that a
// photographed receipt, card or whiteboard is found by the words on it.
//
// Contract
// - Reads only the file at `path` and the languages' data files (base/ocr_languages.h); writes
//   nothing, starts no thread (tesseract's OpenMP runs on the calling thread when the
//   environment says OMP_THREAD_LIMIT=1, as the extractor's does).
// - The size comes from the file's header before anything is decoded: more than
//   kMaxImagePixels declared, or more than kMaxDecodedPixels to decode (a JPEG is decoded at
//   1/2, 1/4 or 1/8 when that still leaves maxLongSide pixels), is kTooLarge, nothing decoded.
// - The picture is made 8-bit gray (a transparent background as white), scaled down to at most
// `maxLongSide` pixels on its long side
//   (0: never scaled), and turned as a JPEG's Exif orientation says, before it is read.
// - kExtracted: no title; the body holds the words tesseract is at least kMinWordConfidence
//   sure of (and that hold a letter or a digit), one line of the image a line, within
//   maxBodyBytes. An image without text gives an empty body.
// - kNotIndexed: no languages given (the owner has none installed).
// - kFailed: no such file, a damaged or unknown image, or none of the languages could be
//   loaded. Nothing throws.
// - One call at a time per process (tesseract and leptonica keep global state).
#ifndef TAMBERLIN_EXTRACT_IMAGE_TEXT_H_
#define TAMBERLIN_EXTRACT_IMAGE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "extract/extracted_text.h"

namespace tamberlin {

// 150 megapixels: above any phone camera's full resolution.
constexpr uint64_t kMaxImagePixels = 150'000'000;
// 40 megapixels decoded take 160 MB in colour: well within the extractor's memory limit.
constexpr uint64_t kMaxDecodedPixels = 40'000'000;
// Printed text stays readable at this size even from a full page, and reading takes seconds.
constexpr int kOcrLongSide = 3000;
constexpr float kMinWordConfidence = 50.0f;

struct ImageReading {
  std::string languages = "eng";  // tesseract's form: "eng+deu"
  int maxLongSide = kOcrLongSide;
};

ExtractionResult extractImageText(const std::string& path, const ImageReading& reading,
                                  size_t maxBodyBytes, ExtractedText* out);

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_IMAGE_TEXT_H_
