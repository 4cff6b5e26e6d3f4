// Downloads: one link's download on a detached worker thread, and the small platform layer that
// writes the list file and runs the downloader.
//
// Contract
// - DownloadJob is a plain record. It holds copies of its texts and a shared reference to the
//   reply queue, never the bot, so a worker that outlives the bot touches nothing that is gone.
// - Ownership: the creator makes the job; startDownloadThread() hands it to the new thread,
//   which owns it until the body returns. If no thread can be started, the job is deleted before
//   startDownloadThread() returns.
// - Threads: a worker touches only its job, the file system (through the downloader) and the
//   reply queue, whose push() is thread-safe. Nobody waits for a worker.
// - Errors are values: every failure ends in the outcome text "Download failed: <link>".
// - The downloader runs without a shell, as an argument vector, so no path or link text is ever
//   read as a command.
#ifndef TAMBERLIN_BOT_DOWNLOADS_H_
#define TAMBERLIN_BOT_DOWNLOADS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chat/reply_queue.h"

// The downloader, found through PATH. It takes "-i <list file> -P <folder>" and exits with 0
// exactly when it fetched everything.
inline constexpr const char* kDownloaderProgram = "wget";
// The folder used by a job that names none.
inline constexpr const char* kDefaultDownloadFolder = "./downloads/";

class DownloadJob {
 public:
  // A job without a list file (empty `listFile`) carries neither folder nor link, and its worker
  // reports a failure without running anything. A null `outbox` makes the job report nothing.
  DownloadJob(const std::string& link, const std::string& listFile,
              std::shared_ptr<ReplyQueue> outbox, const std::string& targetDir);

  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  const std::string& listFile() const { return listFile_; }
  const std::string& targetDir() const { return targetDir_; }
  const std::string& link() const { return link_; }

  // Hands `text` to the owner's reply queue, when the job has one.
  void report(std::string text) const;

 private:
  std::string listFile_;
  std::string targetDir_;
  std::string link_;
  std::shared_ptr<ReplyQueue> outbox_;
};

using DownloadBody = void (*)(std::unique_ptr<DownloadJob> job);

// Runs `body(job)` on a new detached thread with the default stack size. True when the thread
// started; false (and the job deleted) when it could not be started or `job` is null.
bool startDownloadThread(DownloadBody body, std::unique_ptr<DownloadJob> job);

// The worker body: runs the downloader on the job's list file into its folder, waits for it, and
// reports "Download succeeded: <link>" (exit status 0) or "Download failed: <link>" (anything
// else: the program missing, killed by a signal, or a non-zero status). The downloader's own
// output goes to the log file beside the list file (see logFileFor()).
void downloadThread(std::unique_ptr<DownloadJob> job);

// Writes exactly the bytes of `link` into a new list file "<folder><n>.txt", with n the first
// number from *next on whose file does not exist yet: a list file that an earlier downloader may
// still read is never overwritten. On success returns the path and sets *next to n + 1; on any
// failure (folder missing, not writable, short write) returns the empty text.
std::string writeListFile(const std::string& folder, const std::string& link, int32_t* next);

// "<folder><n>.log" for the list file "<folder><n>.txt"; any other name gets ".log" appended.
std::string logFileFor(const std::string& listFile);

// Runs `arguments[0]` (searched in PATH) with `arguments` as its argument vector, no shell.
// Standard input reads /dev/null, standard output and error go to `logFile` (created or
// truncated); no other descriptor of this process is inherited, and SIGPIPE is back to its
// default. Blocks until the program ends. True only when it ran and exited with status 0.
bool runProgram(const std::vector<std::string>& arguments, const std::string& logFile);

#endif  // TAMBERLIN_BOT_DOWNLOADS_H_
