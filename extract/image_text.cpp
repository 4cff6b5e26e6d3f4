#include "extract/image_text.h"

#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/file_descriptor.h"
#include "base/ocr_languages.h"
#include "extract/exif_orientation.h"
#include "extract/text_collector.h"

namespace tamberlin {

namespace {

// Tesseract is built without the sanitizers: a sanitizer build's check of the dynamic type of its
// objects would probe their memory through a pipe, which the extractor's sandbox refuses. The
// functions that touch them skip that check.
#define TAMBERLIN_UNCHECKED_TYPES __attribute__((no_sanitize("vptr")))

struct IteratorRelease {
  TAMBERLIN_UNCHECKED_TYPES void operator()(tesseract::ResultIterator* iterator) const {
    delete iterator;
  }
};

struct PixRelease {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPointer = std::unique_ptr<Pix, PixRelease>;

// Up to `limit` leading bytes of the file; empty when it cannot be read.
std::string leadingBytes(const std::string& path, size_t limit) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes;
  if (file.get() < 0) return bytes;
  bytes.resize(limit);
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(file.get(), &bytes[got], limit - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// A GIF's size, from its logical screen (bytes 6 to 9), without decoding anything. A frame
// larger than the screen meets the extractor's memory limit.
bool gifSize(std::string_view bytes, int* width, int* height) {
  if (bytes.size() < 10 || bytes.substr(0, 3) != "GIF") return false;
  auto byte = [&](size_t at) { return static_cast<int>(static_cast<unsigned char>(bytes[at])); };
  *width = byte(6) | (byte(7) << 8);
  *height = byte(8) | (byte(9) << 8);
  return true;
}

// The JPEG reduction (1, 2, 4 or 8) that keeps at least `longSide` pixels on the long side.
int jpegReduction(int width, int height, int longSide) {
  if (longSide <= 0) return 1;
  const int longest = std::max(width, height);
  int reduction = 1;
  while (reduction < 8 && longest / (reduction * 2) >= longSide) reduction *= 2;
  return reduction;
}

// Turns the picture as Exif orientation `orientation` says (see exif_orientation.h).
PixPointer oriented(PixPointer pix, int orientation) {
  switch (orientation) {
    case 2:
      return PixPointer(pixFlipLR(nullptr, pix.get()));
    case 3:
      return PixPointer(pixRotateOrth(pix.get(), 2));
    case 4:
      return PixPointer(pixFlipTB(nullptr, pix.get()));
    case 5: {
      PixPointer turned(pixRotateOrth(pix.get(), 1));
      return turned ? PixPointer(pixFlipLR(nullptr, turned.get())) : nullptr;
    }
    case 6:
      return PixPointer(pixRotateOrth(pix.get(), 1));
    case 7: {
      PixPointer turned(pixRotateOrth(pix.get(), 1));
      return turned ? PixPointer(pixFlipTB(nullptr, turned.get())) : nullptr;
    }
    case 8:
      return PixPointer(pixRotateOrth(pix.get(), 3));
    default:
      return pix;
  }
}

// The picture to read: decoded within the limits, gray, scaled, turned upright.
ExtractionResult loadPicture(const std::string& path, const ImageReading& reading,
                             PixPointer* picture) {
  const std::string start = leadingBytes(path, kExifSampleBytes);
  l_int32 format = IFF_UNKNOWN;
  l_int32 width = 0;
  l_int32 height = 0;
  if (!gifSize(start, &width, &height) &&
      pixReadHeader(path.c_str(), &format, &width, &height, nullptr, nullptr, nullptr) != 0) {
    return ExtractionResult::kFailed;
  }
  if (width <= 0 || height <= 0) return ExtractionResult::kFailed;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const bool jpeg = format == IFF_JFIF_JPEG;
  const int reduction = jpeg ? jpegReduction(width, height, reading.maxLongSide) : 1;
  const uint64_t decoded = pixels / (static_cast<uint64_t>(reduction) * reduction);
  if (pixels > kMaxImagePixels || decoded > kMaxDecodedPixels) return ExtractionResult::kTooLarge;

  PixPointer pix(jpeg ? pixReadJpeg(path.c_str(), 0, reduction, nullptr, 0)
                      : pixRead(path.c_str()));
  if (!pix) return ExtractionResult::kFailed;
  // A transparent background (a screenshot's, a sticker's) is white, not the black its pixels
  // often hold.
  if (pixGetSpp(pix.get()) == 4) pix = PixPointer(pixAlphaBlendUniform(pix.get(), 0xFFFFFF00));
  if (!pix) return ExtractionResult::kFailed;
  pix = PixPointer(pixConvertTo8(pix.get(), 0));
  if (!pix) return ExtractionResult::kFailed;
  const int longest = std::max(pixGetWidth(pix.get()), pixGetHeight(pix.get()));
  if (reading.maxLongSide > 0 && longest > reading.maxLongSide) {
    const float factor = static_cast<float>(reading.maxLongSide) / static_cast<float>(longest);
    pix = PixPointer(pixScale(pix.get(), factor, factor));
    if (!pix) return ExtractionResult::kFailed;
  }
  if (jpeg) pix = oriented(std::move(pix), exifOrientation(start));
  if (!pix) return ExtractionResult::kFailed;
  *picture = std::move(pix);
  return ExtractionResult::kExtracted;
}

bool holdsLetterOrDigit(std::string_view word) {
  for (char c : word) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Any character beyond ASCII counts: tesseract gives those only as letters of a script.
    if (byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
        (c >= 'A' && c <= 'Z')) {
      return true;
    }
  }
  return false;
}

TAMBERLIN_UNCHECKED_TYPES ExtractionResult readWords(Pix* picture, const ImageReading& reading,
                                                     size_t maxBodyBytes, ExtractedText* out) {
  tesseract::TessBaseAPI reader;
  // The data folder the setting was checked against; no configuration files, no debugging.
  // The library's own Init, not the header's inline shortcut, which the sanitizers would check.
  if (reader.Init(ocrDataFolder().c_str(), reading.languages.c_str(), tesseract::OEM_LSTM_ONLY,
                  nullptr, 0, nullptr, nullptr, false) != 0) {
    return ExtractionResult::kFailed;
  }
  reader.SetPageSegMode(tesseract::PSM_AUTO);
  reader.SetImage(picture);
  TextCollector body(maxBodyBytes);
  if (reader.Recognize(nullptr) == 0) {
    std::unique_ptr<tesseract::ResultIterator, IteratorRelease> word(reader.GetIterator());
    if (word) {
      do {
        std::unique_ptr<char[]> text(word->GetUTF8Text(tesseract::RIL_WORD));
        if (text && word->Confidence(tesseract::RIL_WORD) >= kMinWordConfidence &&
            holdsLetterOrDigit(text.get())) {
          body.append(text.get());
          body.append(" ");
        }
        if (word->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) {
          body.endBlock();
        }
      } while (!body.full() && word->Next(tesseract::RIL_WORD));
    }
  }
  reader.End();
  out->title.clear();
  out->body = body.take();
  return ExtractionResult::kExtracted;
}

}  // namespace

ExtractionResult extractImageText(const std::string& path, const ImageReading& reading,
                                  size_t maxBodyBytes, ExtractedText* out) {
  // Leptonica's complaints about a damaged file would only go to a discarded stream.
  setMsgSeverity(L_SEVERITY_NONE);
  if (reading.languages.empty()) return ExtractionResult::kNotIndexed;
  try {
    PixPointer picture;
    const ExtractionResult loaded = loadPicture(path, reading, &picture);
    if (loaded != ExtractionResult::kExtracted) return loaded;
    return readWords(picture.get(), reading, maxBodyBytes, out);
  } catch (...) {
    return ExtractionResult::kFailed;
  }
}

}  // namespace tamberlin
