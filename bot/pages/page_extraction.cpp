#include "bot/pages/page_extraction.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <utility>

#include "base/file_descriptor.h"
#include "base/ocr_languages.h"

namespace tamberlin {

namespace {

// A log longer than this is read only this far (a huge download's progress lines).
constexpr size_t kLogReadLimit = size_t{4} << 20;

bool isRegularFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Up to `limit` bytes of `path`; empty when it cannot be read.
std::string readPrefix(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string text(limit, '\0');
  in.read(&text[0], static_cast<std::streamsize>(limit));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// A private temporary file for one run's output; empty when none could be made.
std::string makeOutputFile() {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                        "/tamberlin-text-XXXXXX";
  FileDescriptor file(::mkstemp(&pattern[0]));  // 0600
  return file.get() >= 0 ? pattern : std::string();
}

}  // namespace

std::string unquotedLogName(const std::string& quoted) {
  std::string name;
  name.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c != '\\') {
      name += c;
      continue;
    }
    if (++i == quoted.size()) return std::string();  // a lone backslash at the end
    const char escaped = quoted[i];
    if (escaped >= '0' && escaped <= '7') {
      // Octal: up to three digits, as the downloader writes every byte it cannot print.
      int value = 0;
      size_t digits = 0;
      for (; digits < 3 && i < quoted.size() && quoted[i] >= '0' && quoted[i] <= '7';
           ++digits, ++i) {
        value = value * 8 + (quoted[i] - '0');
      }
      --i;
      if (value > 0xff) return std::string();
      name += static_cast<char>(value);
      continue;
    }
    // The C escapes, as pairs of the letter after the back slash and the byte it stands for.
    static const char kEscapes[] = "a\ab\bf\fn\nr\rt\tv\v\\\\''\"\"??";
    size_t pair = 0;
    while (pair + 1 < sizeof kEscapes && kEscapes[pair] != escaped) pair += 2;
    if (pair + 1 >= sizeof kEscapes) return std::string();  // not the downloader's quoting
    name += kEscapes[pair + 1];
  }
  return name;
}

std::vector<std::string> filesNamedInLog(const std::string& logText) {
  static const std::string kSaving = "Saving to: ";
  std::vector<std::string> files;
  size_t at = 0;
  while ((at = logText.find(kSaving, at)) != std::string::npos) {
    if (at > 0 && logText[at - 1] != '\n') {
      at += kSaving.size();
      continue;
    }
    const size_t begin = at + kSaving.size();
    size_t end = logText.find('\n', begin);
    if (end == std::string::npos) end = logText.size();
    std::string quoted = logText.substr(begin, end - begin);
    if (!quoted.empty() && quoted.back() == '\r') quoted.pop_back();
    at = end;
    // The quotes are '...' in the C locale, `...' from older downloaders, and the typographic
    // ones (UTF-8) elsewhere.
    static const char* const kOpenQuotes[] = {"'", "`", "\xe2\x80\x98"};
    static const char* const kCloseQuotes[] = {"'", "\xe2\x80\x99"};
    std::string file;
    for (const char* open : kOpenQuotes) {
      const std::string opening = open;
      if (quoted.compare(0, opening.size(), opening) != 0) continue;
      for (const char* close : kCloseQuotes) {
        const std::string closing = close;
        if (quoted.size() >= opening.size() + closing.size() &&
            quoted.compare(quoted.size() - closing.size(), closing.size(), closing) == 0) {
          file = unquotedLogName(
              quoted.substr(opening.size(), quoted.size() - opening.size() - closing.size()));
          break;
        }
      }
      if (!file.empty()) break;
    }
    if (file.empty()) continue;
    bool seen = false;
    for (const std::string& earlier : files) seen = seen || earlier == file;
    if (!seen) files.push_back(std::move(file));
  }
  return files;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The link's escapes ("%C3%A9") decoded as the downloader decodes them for a file name: every
// byte but '/' and the control characters, which it writes as an escape again.
std::string decodedForFileName(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low < 0) {
      decoded += text[i];
      continue;
    }
    const int value = high * 16 + low;
    if (value < 0x20 || value == 0x7f || value == '/') {
      decoded += {'%', kHex[high], kHex[low]};
    } else {
      decoded += static_cast<char>(value);
    }
    i += 2;
  }
  return decoded;
}

}  // namespace

std::string fileNameForLink(const std::string& link) {
  if (link.empty()) return std::string();
  std::string rest = link.substr(0, link.find('#'));
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  const size_t pathStart = rest.find('/');
  if (pathStart == std::string::npos) return "index.html";
  std::string path = rest.substr(pathStart);
  std::string query;
  if (const size_t mark = path.find('?'); mark != std::string::npos) {
    query = path.substr(mark);
    path = path.substr(0, mark);
  }
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.empty()) name = "index.html";
  return decodedForFileName(name + query);
}

// The path with links and dots resolved; empty when it does not exist.
std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

std::vector<std::string> savedFiles(const DownloadRow& download) {
  std::vector<std::string> files;
  // Only files inside the download's own folder are read, whatever a log may say.
  const std::string folder = resolved(download.folder);
  for (const std::string& file :
       filesNamedInLog(readPrefix(logFileFor(download.listFile), kLogReadLimit))) {
    const std::string real = resolved(file);
    if (!folder.empty() && real.compare(0, folder.size() + 1, folder + "/") == 0 &&
        isRegularFile(file)) {
      files.push_back(file);
    }
  }
  if (files.empty()) {
    const std::string name = fileNameForLink(download.link);
    const std::string candidate = download.folder + name;
    if (!name.empty() && isRegularFile(candidate)) files.push_back(candidate);
  }
  return files;
}

std::string notIndexedReason(const ProgramOutcome& outcome, const ProgramLimits& limits) {
  switch (outcome.end) {
    case ProgramOutcome::End::kNotStarted:
      return "the extractor could not be started";
    case ProgramOutcome::End::kTimedOut:
      return "reading it took longer than " + std::to_string(limits.wallSeconds) + " seconds";
    case ProgramOutcome::End::kSignalled:
      if (outcome.code == SIGXCPU || (outcome.code == SIGKILL && limits.cpuSeconds > 0)) {
        return "reading it took more than " + std::to_string(limits.cpuSeconds) +
               " seconds of processor time";
      }
      if (outcome.code == SIGXFSZ) return "its text is too large";
      return "the extractor stopped with signal " + std::to_string(outcome.code);
    case ProgramOutcome::End::kExited:
      if (outcome.code == 0) return std::string();
      if (outcome.code == kNotIndexedStatus) return "not a kind of file that is indexed";
      if (outcome.code == kTooLargeStatus) return "the image is too large to read";
      return "the extractor failed with status " + std::to_string(outcome.code);
  }
  return "the extractor failed";
}

ProgramRun extractorRun(const ExtractorSettings& settings, const std::string& file,
                        const std::string& outputFile) {
  ProgramRun run;
  run.arguments = {settings.program, kExtractTextSwitch, file};
  // None of the bot's environment (CREDENTIALS_DIRECTORY, ...): only the C locale, the options
  // of a sanitizer build's run-time, which say how to report and hold no secret, and the folder
  // of the OCR data when the owner moved it.
  run.inheritEnvironment = false;
  // Tesseract's OpenMP would start a thread per core: one thread reads, the pool sets the pace.
  run.environment = {"LC_ALL=C", "OMP_THREAD_LIMIT=1",
                     std::string(kOcrLanguagesVariable) + "=" + settings.ocrLanguages};
  for (const char* name :
       {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "TESSDATA_PREFIX"}) {
    const char* value = std::getenv(name);
    if (value != nullptr) run.environment.push_back(std::string(name) + "=" + value);
  }
  run.endsWithCaller = true;
  run.outputFile = outputFile;
  run.discardErrors = true;
  run.limits = settings.limits;
  return run;
}

ExtractedDownload extractDownload(const ExtractionJob& job, const ExtractorSettings& settings,
                                  Env* env) {
  ExtractedDownload result{job.ticket, job.download, {}, {}};
  const std::vector<std::string> files = savedFiles(job.download);
  if (files.empty()) {
    result.notIndexed.push_back("no downloaded file found");
    return result;
  }
  for (const std::string& file : files) {
    if (settings.program.empty()) {
      result.notIndexed.push_back("no extractor");
      continue;
    }
    const std::string output = makeOutputFile();
    if (output.empty()) {
      result.notIndexed.push_back("no temporary file for its text");
      continue;
    }
    const ProgramOutcome outcome = env->runProgram(extractorRun(settings, file, output));
    const size_t readLimit =
        settings.limits.outputBytes > 0 ? settings.limits.outputBytes : kExtractorOutputBytes;
    std::string text = outcome.exitedWith(0) ? readPrefix(output, readLimit) : std::string();
    ::unlink(output.c_str());
    if (!outcome.exitedWith(0)) {
      result.notIndexed.push_back(notIndexedReason(outcome, settings.limits));
      continue;
    }
    const size_t lineEnd = text.find('\n');
    IndexedDocument document;
    document.file = file;
    document.title = text.substr(0, lineEnd);
    if (!document.title.empty() && document.title.back() == '\r') document.title.pop_back();
    if (lineEnd != std::string::npos) document.body = text.substr(lineEnd + 1);
    result.documents.push_back(std::move(document));
  }
  return result;
}

}  // namespace tamberlin
