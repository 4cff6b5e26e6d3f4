// Reading text in images, as the extractor child does it: a 12-megapixel phone photo of a
// printed page (JPEG) and a 1-megapixel screenshot (PNG), both drawn here, each read with and
// without scaling down. Each reading runs in a forked child that enters the extractor's sandbox
// under its memory limit, as the real one does; the parent measures the child's processor time,
// wall time and peak resident memory (getrusage of the ended child). A child that only enters the
// sandbox and ends gives the baseline the fork itself carries (the bench's own pages). Each line
// of an image holds one key word: how many times it was read tells how well the text was read.
//
//   tamberlin-bench-ocr [REPETITIONS]     prints JSON, one object per image and scaling
//   tamberlin-bench-ocr --write-photo FILE  writes the 12-megapixel photo to FILE and ends
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bot/common/extractor_settings.h"
#include "extract/extract_sandbox.h"
#include "extract/image_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_images.h"

using namespace tamberlin;

namespace {

struct Run {
  bool ok = false;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  double peakMegabytes = 0;
  size_t words = 0;       // how often the image's key word was read
  bool tooLarge = false;  // refused before decoding
};

// How often `word` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

// Reads `path` in a forked child (sandbox, memory limit) and measures it; the child hands back
// how often it read `word`. `path` empty: the child only enters the sandbox.
Run measure(const std::string& path, int maxLongSide, const std::string& word) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return Run{};
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) return Run{};
  if (child == 0) {
    const struct rlimit memory = {kExtractorMemoryBytes, kExtractorMemoryBytes};
    if (::dup2(pipeEnds[1], STDOUT_FILENO) < 0 || ::setrlimit(RLIMIT_AS, &memory) != 0 ||
        !enterExtractSandbox()) {
      ::_exit(1);
    }
    if (path.empty()) ::_exit(0);
    ImageReading reading;
    reading.maxLongSide = maxLongSide;
    ExtractedText text;
    const ExtractionResult result = extractImageText(path, reading, kMaxExtractedBytes, &text);
    if (result == ExtractionResult::kTooLarge) ::_exit(4);
    if (result != ExtractionResult::kExtracted) ::_exit(1);
    const std::string count = std::to_string(occurrences(text.body, word));
    ::_exit(::write(STDOUT_FILENO, count.data(), count.size()) > 0 ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  int status = 0;
  struct rusage usage = {};
  const bool waited = ::wait4(child, &status, 0, &usage) == child;
  char buffer[32] = {};
  const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
  ::close(pipeEnds[0]);
  if (!waited) return Run{};
  Run run;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.tooLarge = WIFEXITED(status) && WEXITSTATUS(status) == 4;
  run.words = got > 0 ? static_cast<size_t>(std::atol(buffer)) : 0;
  return run;
}

constexpr int kPageFontSize = 8;
constexpr int kPageHeight = 1500;  // before the photo's scale
constexpr int kScreenFontSize = 6;
constexpr int kScreenHeight = 800;

// How many lines of leptonica's font of `size` fit in `height` pixels (test_images::draw()).
size_t linesThatFit(int size, int height) {
  L_BMF* font = bmfCreate(nullptr, size);
  if (font == nullptr) return 0;
  const int lineHeight = font->lineheight;
  bmfDestroy(&font);
  return static_cast<size_t>((height - lineHeight - 10) / (lineHeight * 3 / 2) + 1);
}

// A printed page, photographed: 4000 x 3000 pixels times `scale`, off-white paper, grain, lines
// of about 80 characters.
std::string phonePhoto(float scale) {
  test_images::Drawing page;
  page.width = 2000;
  page.height = kPageHeight;
  page.fontSize = kPageFontSize;
  page.background = 0xF2EFE600;
  const size_t lines = linesThatFit(page.fontSize, page.height);
  for (size_t line = 1; page.lines.size() < lines; ++line) {
    page.lines.push_back("Line " + std::to_string(line) +
                         ": the garden fence was painted on Monday, and it dried by Tuesday noon.");
  }
  page.scale = 2.0f * scale;
  test_images::PixPointer pix = test_images::draw(page);
  if (!pix) return std::string();
  // A camera's grain: what a sensor adds that a scan has not.
  pix.reset(pixAddGaussianNoise(pix.get(), 8.0f));
  if (!pix) return std::string();
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMemJpeg(&data, &size, pix.get(), 88, 0) != 0) return std::string();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return bytes;
}

// A screen of 1280 x 800 pixels full of lines of small text.
std::string screenshot() {
  test_images::Drawing screen;
  screen.width = 1280;
  screen.height = kScreenHeight;
  screen.fontSize = kScreenFontSize;
  const size_t lines = linesThatFit(screen.fontSize, screen.height);
  for (size_t line = 1; screen.lines.size() < lines; ++line) {
    screen.lines.push_back("Message " + std::to_string(line) +
                           ": the meeting moved to Thursday at ten, room 4.");
  }
  return test_images::image(screen, IFF_PNG);
}

}  // namespace

int main(int argc, char** argv) {
  // --write-photo FILE: only the 12-megapixel photo, for scripts/bench-ocr-chat to serve.
  if (argc == 3 && std::strcmp(argv[1], "--write-photo") == 0) {
    const std::string bytes = phonePhoto(1.0f);
    if (bytes.empty()) return 2;
    std::ofstream out(argv[2], std::ios::binary);
    out << bytes;
    return out ? 0 : 2;
  }
  // Tesseract's OpenMP reads its thread limit when the program starts: start again with it, as
  // the bot starts its extractor.
  if (std::getenv("OMP_THREAD_LIMIT") == nullptr) {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    return 2;
  }
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 3;
  TempFolder folder;
  struct Image {
    const char* name;
    std::string file;
    const char* word;  // on every line, so its count tells how many lines were read right
    size_t lines;
  };
  const size_t pageLines = linesThatFit(kPageFontSize, kPageHeight);
  const std::vector<Image> images = {
      {"phone photo 4000x3000 JPEG", folder.file("photo.jpg"), "garden", pageLines},
      {"phone photo 8000x6000 JPEG", folder.file("photo48.jpg"), "garden", pageLines},
      {"screenshot 1280x800 PNG", folder.file("screen.png"), "meeting",
       linesThatFit(kScreenFontSize, kScreenHeight)}};
  // Drawn by a child of its own, so that the memory drawing takes is not part of the children
  // measured below (a forked child's resident memory starts with its parent's).
  const pid_t painter = ::fork();
  if (painter == 0) {
    const std::string bytes[] = {phonePhoto(1.0f), phonePhoto(2.0f), screenshot()};
    for (size_t i = 0; i < images.size(); ++i) {
      if (bytes[i].empty()) ::_exit(1);
      std::ofstream(images[i].file, std::ios::binary) << bytes[i];
    }
    ::_exit(0);
  }
  int painted = 0;
  if (painter < 0 || ::waitpid(painter, &painted, 0) != painter || !WIFEXITED(painted) ||
      WEXITSTATUS(painted) != 0) {
    std::fprintf(stderr, "could not draw the images\n");
    return 2;
  }
  const Run baseline = measure("", 0, "");
  std::printf("[\n  {\"image\": \"none (fork and sandbox only)\", \"peak_MB\": %.1f},\n",
              baseline.peakMegabytes);
  bool allOk = baseline.ok;
  for (size_t i = 0; i < images.size(); ++i) {
    for (int maxLongSide : {kOcrLongSide, 0}) {
      Run total;
      bool ok = true;
      bool tooLarge = false;
      for (int r = 0; r < repetitions; ++r) {
        const Run run = measure(images[i].file, maxLongSide, images[i].word);
        ok = ok && run.ok;
        tooLarge = run.tooLarge;
        total.cpuSeconds += run.cpuSeconds / repetitions;
        total.wallSeconds += run.wallSeconds / repetitions;
        total.peakMegabytes = std::max(total.peakMegabytes, run.peakMegabytes);
        total.words = run.words;
      }
      // Refusing an image too large to decode unscaled is what the reader is meant to do.
      allOk = allOk && (ok || tooLarge);
      const bool last = i + 1 == images.size() && maxLongSide == 0;
      std::printf(
          "  {\"image\": \"%s\", \"scaled_to\": %d, \"ok\": %s, \"cpu_s\": %.2f, \"wall_s\": "
          "%.2f, \"peak_MB\": %.1f, \"lines_read\": \"%zu of %zu\"}%s\n",
          images[i].name, maxLongSide,
          ok         ? "true"
          : tooLarge ? "\"too large\""
                     : "false",
          total.cpuSeconds, total.wallSeconds, total.peakMegabytes, total.words, images[i].lines,
          last ? "" : ",");
    }
  }
  std::printf("]\n");
  return allOk ? 0 : 1;
}
