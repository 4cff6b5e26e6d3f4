// StagedFiles: the new contents of a few files of one folder, written into a private folder
// beside them first and moved into place only on commit(), so that a failed check, an error or
// an interruption leaves the files exactly as they were.
//
// Contract
// - Ownership: owns its staging folder (".staged-XXXXXX" inside the target folder, 0700); the
//   destructor removes it with whatever was not committed, also after a failure.
// - add() writes a file of mode 0600, owned by the process's user, flushed to the disk.
// - commit() renames into place only the files whose final copy differs from the staged one in
//   contents, mode or owner, one rename each (atomic per file; the files of one commit are not
//   replaced as one), then syncs the folder. An unchanged file is not touched at all.
// - An interruption (SIGINT, SIGTERM, SIGHUP) while the staging folder exists removes it and
//   what it holds before the signal ends the process as it would have; the earlier handlers are
//   back when the object goes. A signal the process ignores stays ignored.
// - Errors are values: false, with `error` saying which file and why. Main thread only; one
//   object at a time (the signal handlers are process-wide). At most kMaxFiles files.
#ifndef TAMBERLIN_APP_STAGED_FILES_H_
#define TAMBERLIN_APP_STAGED_FILES_H_

#include <string>
#include <vector>

namespace tamberlin {

class StagedFiles {
 public:
  static constexpr int kMaxFiles = 4;

  // `folder` must exist; ok() tells whether the staging folder could be made.
  explicit StagedFiles(const std::string& folder);
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  bool ok() const { return !staging_.empty(); }
  // The staging folder ("" when none could be made).
  const std::string& stagingFolder() const { return staging_; }

  // Writes `contents` as `stagingFolder()/name`, to become `finalPath` on commit().
  bool add(const std::string& name, const std::string& contents, const std::string& finalPath,
           std::string* error);
  // The path of a staged file.
  std::string staged(const std::string& name) const { return staging_ + "/" + name; }

  // Moves the changed files into place; `changed` gets their final paths, in the order added.
  bool commit(std::vector<std::string>* changed, std::string* error);

 private:
  struct File {
    std::string name;
    std::string contents;
    std::string finalPath;
  };
  std::string folder_;
  std::string staging_;
  std::vector<File> files_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_APP_STAGED_FILES_H_
