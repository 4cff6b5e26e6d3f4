// Downloads: one link's download, and the small file layer that writes the list file; the
// downloader runs through Env::runProgram (base/env.h). DownloadPool (download_pool.h) decides when
// a job runs.
//
// Contract
// - DownloadJob is a plain record. It holds copies of its texts, the ticket of its pending row
//   and a shared reference to the reply queue, never the bot, so a job that outlives the bot
//   touches nothing that is gone.
// - Threads: runDownload() touches only its job, the file system (through the downloader) and
//   the reply queue, whose push() is thread-safe. It never uses the database: the ticket names
//   the row for the chat thread, which marks it.
// - Errors are values: every failure ends in the outcome text "Download failed: <link>".
// - The downloader runs without a shell reading any of our texts: an argument vector, behind a
//   fixed wrapper that only sets its file mode mask.
// - Privacy: list files, logs and everything the downloader saves are readable and writable by
//   the bot's user only, whatever the umask of the process.
// - An encrypted file's link ("aesgcm://host/path#KEY", shared in an encrypted chat) is fetched
//   at "https://host/path": its key is never in the list file, on the downloader's command line,
//   in its log nor in an outcome text. The worker decrypts what was fetched into the file named
//   after the link's path, kept only when its tag verifies; the fetched ciphertext is removed.
#ifndef TAMBERLIN_BOT_DOWNLOADS_DOWNLOADS_H_
#define TAMBERLIN_BOT_DOWNLOADS_DOWNLOADS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "bot/common/download_files.h"
#include "bot/core/reply_queue.h"

namespace tamberlin {

// The downloader, found through PATH. It takes "-i <list file> -P <folder>" and exits with 0
// exactly when it fetched everything; "-c" makes it go on with a file it saved before.
inline constexpr const char* kDownloaderProgram = "wget";

struct FinishedDownload {
  DownloadTicket ticket;
  bool succeeded = false;
};

class DownloadJob {
 public:
  // A job without a list file (empty `listFile`) carries neither folder nor link, and running it
  // reports a failure without running anything. A null `outbox` makes the job report nothing.
  DownloadJob(const std::string& link, const std::string& listFile,
              std::shared_ptr<ReplyQueue> outbox, const std::string& targetDir,
              DownloadTicket ticket = {});

  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  const std::string& listFile() const { return listFile_; }
  const std::string& targetDir() const { return targetDir_; }
  const std::string& link() const { return link_; }
  const DownloadTicket& ticket() const { return ticket_; }

  // Hands `text` to the owner's reply queue, when the job has one.
  void report(std::string text) const;

 private:
  std::string listFile_;
  std::string targetDir_;
  std::string link_;
  std::shared_ptr<ReplyQueue> outbox_;
  DownloadTicket ticket_;
};

// The link the downloader fetches for `link`: "https://host/path" for "aesgcm://host/path#KEY",
// `link` itself for any other. (Outcome texts name a link as shownLinkFor() gives it,
// bot/common/download_files.h.)
std::string fetchedLinkFor(const std::string& link);

// Runs the downloader on the job's list file into its folder, waits for it, and reports
// "Download succeeded: <link>" (exit status 0) or "Download failed: <link>" (anything else: the
// program missing, killed by a signal, or a non-zero status). True on success.
// The downloader's own output goes to the log file beside the list file (see logFileFor()). A
// list file whose log exists was started before (the bot stopped meanwhile): the downloader then
// continues ("-c") the file it saved, so a second run leaves no second copy ("file.1").
// The downloader runs through `env` (see Env::runProgram: no shell, umask 077, the log locked),
// in the C locale, so that its log names the saved files in words the page index reads.
// For an aesgcm:// link the downloader saves the ciphertext beside the file (with ".aesgcm"
// appended) and the worker decrypts it into the file; the outcome names the link without its key
// and says when the file "could not be decrypted: its tag does not match" (or, for a key that is
// no key, "its key is not valid"): then nothing is kept.
bool runDownload(const DownloadJob& job, Env* env);

// Writes exactly the bytes of `link` into a new list file "<folder><n>.txt" (mode 0600), with n
// the first number from *next on whose file does not exist yet: a list file that an earlier
// downloader may still read is never overwritten. On success returns the path and sets *next to
// n + 1; on any failure (folder missing, not writable, short write) returns the empty text.
std::string writeListFile(const std::string& folder, const std::string& link, int32_t* next);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_DOWNLOADS_DOWNLOADS_H_
