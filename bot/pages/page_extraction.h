// Page extraction: reading the text of the files a finished download saved (savedFiles(),
// bot/common/download_files.h) through the extractor, a child process (our own binary in its
// --extract-text mode) kept inside operating-system limits. ExtractionPool (extraction_pool.h)
// decides when a job runs.
//
// Contract
// - ExtractionJob and ExtractedDownload are plain records holding copies of their texts: a job
//   that outlives the bot touches nothing that is gone. The ticket names the download's row for
//   the chat thread, which stores the result.
// - Threads: extractDownload() touches only its job, the file system (the download's folder and
//   log, one private temporary file) and the extractor through Env::runProgram; never the
//   database, never the reply queue. Any thread.
// - The extractor runs as an argument vector (no shell), under ExtractorSettings::limits; it
//   writes the title on its first line and the body after it to a private temporary file, which
//   is removed afterwards. Exit status 0: extracted; kNotIndexedStatus: a kind of file that is
//   not indexed; anything else, a signal or the wall-clock limit: a failure. Nothing it does can
//   stop or stall the caller for longer than the wall-clock limit per file.
// - Errors are values: each file that gives no text has a reason in the result.
#ifndef TAMBERLIN_BOT_PAGES_PAGE_EXTRACTION_H_
#define TAMBERLIN_BOT_PAGES_PAGE_EXTRACTION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/env.h"
#include "bot/common/download_files.h"
#include "bot/common/extractor_settings.h"
#include "bot/pages/page_index.h"

namespace tamberlin {

// The extractor's switch, and its exit status for a file of a kind that is not indexed.
inline constexpr const char* kExtractTextSwitch = "--extract-text";
inline constexpr int kNotIndexedStatus = 3;
inline constexpr int kTooLargeStatus = 4;  // an image too large to read

struct ExtractionJob {
  DownloadTicket ticket;
  DownloadRow download;
};

struct ExtractedDownload {
  DownloadTicket ticket;
  DownloadRow download;
  std::vector<IndexedDocument> documents;
  std::vector<std::string> notIndexed;  // the reason for each file (or the download) left out
};

// How the extractor runs on `file`, its output into `outputFile`: under the settings' limits,
// with an environment of its own (nothing of the bot's but where the OCR data lies; the OCR
// languages, and OpenMP kept to one thread), its errors discarded, and killed when
// the thread that runs it ends. The extractor confines itself further (app/extract_mode.h).
ProgramRun extractorRun(const ExtractorSettings& settings, const std::string& file,
                        const std::string& outputFile);

// Reads every saved file of the job's download through the extractor.
ExtractedDownload extractDownload(const ExtractionJob& job, const ExtractorSettings& settings,
                                  Env* env);

// Why a run of the extractor gave no text, in the owner's words; empty for exit status 0.
std::string notIndexedReason(const ProgramOutcome& outcome, const ProgramLimits& limits);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_PAGES_PAGE_EXTRACTION_H_
