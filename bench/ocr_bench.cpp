// Reading text in images, as the extractor child does it: a 12-megapixel phone photo of a
// printed page (JPEG) and a 1-megapixel screenshot (PNG), both drawn here, each read with and
// without scaling down. Each reading runs in a forked child that enters the extractor's sandbox
// under its memory limit, as the real one does; the parent measures the child's processor time,
// wall time and peak resident memory (getrusage of the ended child). A child that only enters the
// sandbox and ends gives the baseline the fork itself carries.
//
//   tamberlin-bench-ocr [REPETITIONS]     prints JSON, one object per image and scaling
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  size_t words = 0;
};

// Reads `path` in a forked child (sandbox, memory limit) and measures it. `path` empty: the child
// only enters the sandbox.
Run measure(const std::string& path, int maxLongSide) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) return Run{};
  if (child == 0) {
    const struct rlimit memory = {kExtractorMemoryBytes, kExtractorMemoryBytes};
    if (::setrlimit(RLIMIT_AS, &memory) != 0 || !enterExtractSandbox()) ::_exit(1);
    if (path.empty()) ::_exit(0);
    ImageReading reading;
    reading.maxLongSide = maxLongSide;
    ExtractedText text;
    if (extractImageText(path, reading, kMaxExtractedBytes, &text) !=
        ExtractionResult::kExtracted) {
      ::_exit(1);
    }
    size_t words = 0;
    bool inWord = false;
    for (char c : text.body) {
      const bool blank = c == ' ' || c == '\n';
      words += !blank && !inWord ? 1 : 0;
      inWord = !blank;
    }
    // The count of words read, as the exit status (at most 255).
    ::_exit(static_cast<int>(words > 250 ? 250 : words) + 2);
  }
  int status = 0;
  struct rusage usage = {};
  if (::wait4(child, &status, 0, &usage) != child) return Run{};
  Run run;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.ok = path.empty() ? code == 0 : code >= 2;
  run.words = code >= 2 ? static_cast<size_t>(code - 2) : 0;
  return run;
}

// Forty lines of a printed page, photographed: 4000 x 3000 pixels, off-white paper.
std::string phonePhoto() {
  test_images::Drawing page;
  page.width = 2000;
  page.height = 1500;
  page.fontSize = 10;
  page.background = 0xF2EFE600;
  for (int line = 1; page.lines.size() < 34; ++line) {
    page.lines.push_back("Line " + std::to_string(line) +
                         ": the garden fence was painted on Monday and dried by Tuesday.");
  }
  page.scale = 2.0f;
  test_images::PixPointer pix = test_images::draw(page);
  if (!pix) return std::string();
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMemJpeg(&data, &size, pix.get(), 88, 0) != 0) return std::string();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return bytes;
}

// A screen of 1280 x 800 pixels with thirty lines of small text.
std::string screenshot() {
  test_images::Drawing screen;
  screen.width = 1280;
  screen.height = 800;
  screen.fontSize = 6;
  for (int line = 1; screen.lines.size() < 30; ++line) {
    screen.lines.push_back("Message " + std::to_string(line) +
                           ": the meeting moved to Thursday at ten, room 4.");
  }
  return test_images::image(screen, IFF_PNG);
}

}  // namespace

int main(int argc, char** argv) {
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
    std::string bytes;
  };
  std::vector<Image> images = {
      {"phone photo 4000x3000 JPEG", folder.file("photo.jpg"), phonePhoto()},
      {"screenshot 1280x800 PNG", folder.file("screen.png"), screenshot()}};
  for (Image& image : images) {
    if (image.bytes.empty()) {
      std::fprintf(stderr, "could not draw %s\n", image.name);
      return 2;
    }
    std::ofstream(image.file, std::ios::binary) << image.bytes;
    image.bytes = std::string();  // not carried into the children
  }
  const Run baseline = measure("", 0);
  std::printf("[\n  {\"image\": \"none (fork and sandbox only)\", \"peak_MB\": %.1f},\n",
              baseline.peakMegabytes);
  bool allOk = baseline.ok;
  for (size_t i = 0; i < images.size(); ++i) {
    for (int maxLongSide : {kOcrLongSide, 0}) {
      Run total;
      bool ok = true;
      for (int r = 0; r < repetitions; ++r) {
        const Run run = measure(images[i].file, maxLongSide);
        ok = ok && run.ok;
        total.cpuSeconds += run.cpuSeconds / repetitions;
        total.wallSeconds += run.wallSeconds / repetitions;
        total.peakMegabytes = std::max(total.peakMegabytes, run.peakMegabytes);
        total.words = run.words;
      }
      allOk = allOk && ok;
      const bool last = i + 1 == images.size() && maxLongSide == 0;
      std::printf(
          "  {\"image\": \"%s\", \"scaled_to\": %d, \"ok\": %s, \"cpu_s\": %.2f, \"wall_s\": "
          "%.2f, \"peak_MB\": %.1f, \"words\": %zu}%s\n",
          images[i].name, maxLongSide, ok ? "true" : "false", total.cpuSeconds, total.wallSeconds,
          total.peakMegabytes, total.words, last ? "" : ",");
    }
  }
  std::printf("]\n");
  return allOk ? 0 : 1;
}
