#include "bot/exports/export_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db/database_snapshot.h"

namespace tamberlin {

namespace {

// The largest number tried after a taken name ("-2" ... ): a folder with that many exports of
// one second is not a folder anyone writes into on purpose.
constexpr int kMaxNameSuffix = 100;

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string reason(const std::string& what) {
  return what + ": " + std::strerror(errno) + ".";
}

ExportHeading headingFor(const ExportRequest& request) {
  return ExportHeading{baseNameOf(request.databasePath), request.nowSeconds};
}

// A private temporary file in `folder`, written and flushed to disk, not yet named. Removed by
// the destructor unless given its name.
class TemporaryExport {
 public:
  explicit TemporaryExport(const std::string& folder)
      : path_(folder + "/.tamberlin-export-XXXXXX") {
    // mkstemp makes the file 0600, whatever the umask.
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) {
      path_.clear();
      return;
    }
    file_ = ::fdopen(fd, "w");
    if (file_ == nullptr) ::close(fd);
  }
  ~TemporaryExport() {
    if (file_ != nullptr) std::fclose(file_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryExport(const TemporaryExport&) = delete;
  TemporaryExport& operator=(const TemporaryExport&) = delete;

  std::FILE* file() const { return file_; }
  const std::string& path() const { return path_; }

  // Flushes the file to the disk and closes it. False (errno set) when that fails.
  bool finish() {
    const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed) errno = flushError;
    return flushed && closed;
  }
  // The file now has its final name: nothing to remove.
  void keep() { path_.clear(); }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// The folder's entry is what makes a rename durable.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the export of `snapshot` into a finished temporary file in `folder`.
bool writeTemporary(DatabaseSnapshot& snapshot, const ExportRequest& request,
                    const std::string& folder, TemporaryExport* temporary, std::string* error) {
  if (temporary->file() == nullptr) {
    *error = reason("Cannot write into " + folder);
    return false;
  }
  if (!writeExport(snapshot, request.format, headingFor(request), temporary->file(), error)) {
    return false;
  }
  if (!temporary->finish()) {
    *error = reason("Cannot write into " + folder);
    return false;
  }
  return true;
}

}  // namespace

bool exportToStream(const ExportRequest& request, std::FILE* out, std::string* error) {
  const char* temporaryFolder = std::getenv("TMPDIR");
  DatabaseSnapshot snapshot;
  if (!snapshot.take(
          request.databasePath.c_str(),
          temporaryFolder != nullptr && *temporaryFolder != '\0' ? temporaryFolder : "/tmp",
          error)) {
    return false;
  }
  if (!writeExport(snapshot, request.format, headingFor(request), out, error)) return false;
  if (std::fflush(out) != 0) {
    *error = reason("Cannot write the export");
    return false;
  }
  return true;
}

bool exportToFile(const ExportRequest& request, const std::string& target, std::string* error) {
  // An export named like its own database would replace the notes with a copy of them.
  struct stat targetFacts {};
  struct stat databaseFacts {};
  if (::stat(target.c_str(), &targetFacts) == 0 &&
      ::stat(request.databasePath.c_str(), &databaseFacts) == 0 &&
      targetFacts.st_dev == databaseFacts.st_dev && targetFacts.st_ino == databaseFacts.st_ino) {
    *error = target + " is the database itself: export to another file.";
    return false;
  }
  // First, so that nothing (not even a temporary file) is made for a database it cannot read.
  const std::string folder = folderOf(target);
  DatabaseSnapshot snapshot;
  if (!snapshot.take(request.databasePath.c_str(), folder, error)) return false;
  TemporaryExport temporary(folder);
  if (!writeTemporary(snapshot, request, folder, &temporary, error)) return false;
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    *error = reason("Cannot write " + target);
    return false;
  }
  temporary.keep();
  syncFolder(folder);
  return true;
}

bool exportIntoFolder(const ExportRequest& request, const std::string& folder, std::string* written,
                      std::string* error) {
  DatabaseSnapshot snapshot;
  if (!snapshot.take(request.databasePath.c_str(), folder, error)) return false;
  TemporaryExport temporary(folder);
  if (!writeTemporary(snapshot, request, folder, &temporary, error)) return false;
  const std::string name = exportFileName(request.databasePath, request.format, request.nowSeconds);
  const size_t dot = name.rfind('.');
  for (int suffix = 1; suffix <= kMaxNameSuffix; ++suffix) {
    const std::string candidate =
        folder + "/" +
        (suffix == 1 ? name
                     : name.substr(0, dot) + "-" + std::to_string(suffix) + name.substr(dot));
    // link() gives the file its name only when the name is free, atomically: two exports in the
    // same second never overwrite each other.
    if (::link(temporary.path().c_str(), candidate.c_str()) == 0) {
      syncFolder(folder);
      *written = candidate;
      return true;  // the temporary name goes with `temporary`
    }
    if (errno != EEXIST) {
      *error = reason("Cannot write " + candidate);
      return false;
    }
  }
  *error = "Cannot write into " + folder + ": too many exports of the same second.";
  return false;
}

std::string exportFileName(const std::string& databasePath, ExportFormat format,
                           int64_t nowSeconds) {
  std::string base = baseNameOf(databasePath);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  if (base.empty()) base = "notes";
  const std::time_t time = static_cast<std::time_t>(nowSeconds);
  std::tm parts{};
  char stamp[32] = "";
  if (localtime_r(&time, &parts) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  }
  return base + "-" + stamp + "." + extensionOf(format);
}

std::string exportsFolderOf(const std::string& databasePath) {
  return folderOf(databasePath) + "/exports";
}

}  // namespace tamberlin
