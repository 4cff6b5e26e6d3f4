/*
 * Turns one finished download into indexed documents by running the external extractor once per
 * saved file. Each run gets its own temporary output file and a built environment, and the file is
 * unlinked once the run ends. The extractor's text is split into a title and a body. Every file
 * that yields no text adds a reason to notIndexed instead of a document, and notIndexedReason
 * builds those reasons from the way the run ended and the limits it ran under.
 */
#include "bot/pages/page_extraction.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/file_descriptor.h"
#include "base/ocr_languages.h"

namespace tamberlin {

namespace {

// A private temporary file for one run's output; empty when none could be made.
std::string makeOutputFile() {
  // TMPDIR is used when set and not empty, else /tmp. For example, TMPDIR=/var/tmp gives
  // /var/tmp/tamberlin-text-XXXXXX, whose six X's mkstemp replaces in place.
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                        "/tamberlin-text-XXXXXX";
  FileDescriptor file(::mkstemp(&pattern[0]));  // 0600
  return file.get() >= 0 ? pattern : std::string();
}

}  // namespace

// An empty reason means the extractor exited with status 0.
std::string notIndexedReason(const ProgramOutcome& outcome, const ProgramLimits& limits) {
  switch (outcome.end) {
    case ProgramOutcome::End::kNotStarted:
      return "the extractor could not be started";
    case ProgramOutcome::End::kTimedOut:
      return "reading it took longer than " + std::to_string(limits.wallSeconds) + " seconds";
    case ProgramOutcome::End::kSignalled:
      // SIGKILL counts as the processor limit only when one was set. With cpuSeconds 30 the reason
      // reads "more than 30 seconds of processor time"; with 0 it falls through to the signal
      // number.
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
  // Reached only when outcome.end holds a value outside the enumerators.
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
  // Each of these is copied only when it is set in the bot's own environment.
  for (const char* name :
       {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "TESSDATA_PREFIX"}) {
    const char* value = std::getenv(name);
    if (value != nullptr) run.environment.push_back(std::string(name) + "=" + value);
  }
  run.endsWithCaller = true;
  // The extractor's text goes to this file, which extractDownload reads back.
  run.outputFile = outputFile;
  run.discardErrors = true;
  run.limits = settings.limits;
  return run;
}

ExtractedDownload extractDownload(const ExtractionJob& job, const ExtractorSettings& settings,
                                  Env* env) {
  // Ticket and download are copied; documents and notIndexed start empty and grow per file.
  ExtractedDownload result{job.ticket, job.download, {}, {}};
  const std::vector<std::string> files = savedFiles(job.download);
  if (files.empty()) {
    result.notIndexed.push_back("no downloaded file found");
    return result;
  }
  for (const std::string& file : files) {
    // Each file adds its own reason, so a download of three files without an extractor logs "no
    // extractor" three times.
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
    // An outputBytes of 0 means no limit was set, and kExtractorOutputBytes bounds the read
    // instead.
    const size_t readLimit =
        settings.limits.outputBytes > 0 ? settings.limits.outputBytes : kExtractorOutputBytes;
    // Text is read only after a clean exit. The temporary file is removed either way.
    std::string text = outcome.exitedWith(0) ? readPrefix(output, readLimit) : std::string();
    ::unlink(output.c_str());
    if (!outcome.exitedWith(0)) {
      result.notIndexed.push_back(notIndexedReason(outcome, settings.limits));
      continue;
    }
    // The first line is the title and the rest is the body. "Manual\r\nChapter 1" gives the title
    // "Manual" and the body "Chapter 1". Text with no line break is all title, with an empty body.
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
