#include "bot/downloads/downloads.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "base/defaults.h"
#include "base/file_descriptor.h"
#include "chat/omemo/aesgcm_file.h"

namespace tamberlin {

DownloadJob::DownloadJob(const std::string& link, const std::string& listFile,
                         std::shared_ptr<ReplyQueue> outbox, const std::string& targetDir,
                         DownloadTicket ticket)
    : listFile_(listFile), outbox_(std::move(outbox)), ticket_(std::move(ticket)) {
  if (!listFile_.empty()) {
    targetDir_ = targetDir;
    link_ = link;
  }
}

void DownloadJob::report(std::string text) const {
  if (outbox_) outbox_->push(std::move(text));
}

namespace {

// Files and folders the bot makes are its user's alone.
constexpr mode_t kPrivateFileMode = 0600;

constexpr char kEncryptedSuffix[] = ".aesgcm";

// Decrypts what the downloader saved at `encrypted` into `plain`; the outcome text's tail ("" when
// the file was kept).
std::string decryptDownload(const AesgcmLink& link, const std::string& encrypted,
                            const std::string& plain) {
  switch (decryptFile(encrypted, link.iv, link.key, plain)) {
    case DecryptOutcome::kDecrypted:
      return std::string();
    case DecryptOutcome::kTagMismatch:
      return " could not be decrypted: its tag does not match.";
    case DecryptOutcome::kFailed:
      break;
  }
  return " could not be decrypted.";
}

}  // namespace

std::string fetchedLinkFor(const std::string& link) {
  if (!isAesgcmLink(link)) return link;
  return "https://" + withoutFragment(link).substr(sizeof "aesgcm://" - 1);
}

bool runDownload(const DownloadJob& job, Env* env) {
  bool succeeded = false;
  const std::string shown = shownLinkFor(job.link());
  std::string failure;
  if (!job.listFile().empty()) {
    const std::string folder =
        job.targetDir().empty() ? std::string("./") + kDefaultDownloadFolder : job.targetDir();
    const std::string log = logFileFor(job.listFile());
    std::vector<std::string> arguments = {kDownloaderProgram, "-i", job.listFile(), "-P", folder};
    // An encrypted file: its ciphertext beside the name the plaintext gets.
    std::optional<AesgcmLink> encrypted;
    std::string plain;
    if (isAesgcmLink(job.link())) {
      encrypted = parseAesgcmLink(job.link());
      const std::string name = fileNameForLink(job.link());
      if (!encrypted) {
        job.report("Download failed: " + shown + ": its key is not valid.");
        return false;
      }
      // The plaintext goes into the download's folder and nowhere else.
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        job.report("Download failed: " + shown);
        return false;
      }
      plain = (folder.back() == '/' ? folder : folder + "/") + name;
      arguments = {kDownloaderProgram, "-i", job.listFile(), "-O", plain + kEncryptedSuffix};
    }
    // A log means an earlier start ran this link: go on with what that run saved.
    struct stat info;
    if (::stat(log.c_str(), &info) == 0) arguments.insert(arguments.begin() + 1, "-c");
    ProgramRun run;
    run.arguments = std::move(arguments);
    // Its log in the C locale, whatever the owner's: the page index reads the names of the
    // files it saved from there (see savedFiles() in bot/common/download_files.h).
    run.environment = {"LC_ALL=C"};
    run.outputFile = log;
    succeeded = env->runProgram(run).exitedWith(0);
    if (encrypted) {
      if (succeeded) failure = decryptDownload(*encrypted, plain + kEncryptedSuffix, plain);
      // Of no use once decrypted, and never kept in place of the file.
      ::unlink((plain + kEncryptedSuffix).c_str());
      succeeded = succeeded && failure.empty();
    }
  }
  job.report((succeeded ? "Download succeeded: " : "Download failed: ") + shown + failure);
  return succeeded;
}

std::string writeListFile(const std::string& folder, const std::string& link, int32_t* next) {
  if (next == nullptr || *next < 0) return std::string();
  for (int32_t n = *next; n < std::numeric_limits<int32_t>::max(); ++n) {
    std::string path = folder + std::to_string(n) + ".txt";
    FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode));
    if (file.get() < 0) {
      if (errno == EEXIST) continue;  // maybe still read by an earlier downloader
      return std::string();
    }
    if (!writeAll(file.get(), link.data(), link.size()) || !file.close()) return std::string();
    *next = n + 1;
    return path;
  }
  return std::string();
}

}  // namespace tamberlin
