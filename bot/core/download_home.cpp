#include "bot/core/download_home.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/file_descriptor.h"
#include "bot/common/sql_text.h"
#include "db/database.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

constexpr size_t kMaxStemBytes = 40;
constexpr size_t kMaxOwnerFileBytes = 64 * 1024;

// A few tries: each either finds the home or gives the database a new id and folder name.
constexpr int kHomeAttempts = 4;

// Whether `database` has a download whose note folder lies directly in `home`.
bool hasNoteFoldersIn(Database* database, const std::string& home) {
  std::vector<std::string> folders;
  database->execute(
      "SELECT DISTINCT folder FROM download",
      [](void* context, int columnCount, char** columns) {
        if (columnCount > 0 && columns[0] != nullptr) {
          static_cast<std::vector<std::string>*>(context)->push_back(columns[0]);
        }
        return 0;
      },
      &folders);
  for (const std::string& folder : folders) {
    if (homeOfNoteFolder(folder) == home) return true;
  }
  return false;
}

}  // namespace

std::string newDatabaseId() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device source;
  std::string id;
  for (int i = 0; i < 8; ++i) id += kHex[source() % 16];
  return id;
}

std::string downloadFolderName(const std::string& databasePath, const std::string& id) {
  std::string name = databasePath.substr(databasePath.rfind('/') + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  std::string stem;
  for (const char c : name) {
    if (stem.size() >= kMaxStemBytes) break;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    stem += kept ? c : '_';
  }
  // Never hidden; with the id after it, never "..", nor only digits like a note's folder.
  if (stem.empty() || stem[0] == '.') stem = "notes" + stem;
  return stem + "-" + id;
}

std::optional<FolderOwner> readFolderOwner(const std::string& folder) {
  std::ifstream in(folder + kOwnerFileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxOwnerFileBytes, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  const size_t lineEnd = text.find('\n');
  if (lineEnd == std::string::npos || lineEnd == 0) return std::nullopt;
  return FolderOwner{text.substr(0, lineEnd), text.substr(lineEnd + 1)};
}

bool writeFolderOwner(const std::string& folder, const FolderOwner& owner) {
  const std::string path = folder + kOwnerFileName;
  const std::string temporary = path + ".new";
  {
    FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) return false;
    const std::string text = owner.id + "\n" + owner.database;
    if (!writeAll(file.get(), text.data(), text.size()) || !file.close()) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> storedDatabaseId(const std::string& path) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  Database database;
  std::string id;
  if (database.open(path.c_str(), false)) {
    database.execute(sql::readSetting(kDatabaseIdSetting).c_str(), collectText, &id);
  }
  return id;
}

std::string homeOfNoteFolder(const std::string& noteFolder) {
  if (noteFolder.size() < 2) return std::string();
  const size_t slash = noteFolder.rfind('/', noteFolder.size() - 2);
  return slash == std::string::npos ? std::string() : noteFolder.substr(0, slash + 1);
}

bool holdsNoteFolders(const std::string& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
        entry->is_directory(error)) {
      return true;
    }
  }
  return false;
}

HomeClaim claimHome(const std::string& folder, const FolderOwner& owner) {
  const std::optional<FolderOwner> current = readFolderOwner(folder);
  if (!current) {
    writeFolderOwner(folder, owner);
    return HomeClaim::kOwned;
  }
  if (current->id != owner.id) return HomeClaim::kOtherOwner;
  if (current->database == owner.database) return HomeClaim::kOwned;
  // The same id under another path: a copy while the first still lives there (or cannot be
  // read: the folder is not taken from it on a guess), else the database itself, moved.
  const std::optional<std::string> there = storedDatabaseId(current->database);
  if (there && (there->empty() || *there == owner.id)) return HomeClaim::kCopy;
  writeFolderOwner(folder, owner);
  return HomeClaim::kOwned;
}

void DownloadHome::adopt(Env* env, Database* database, const std::string& name,
                         const char* downloadFolder, bool mayClaimPlain) {
  folder_.clear();
  plain_ = false;
  if (downloadFolder == nullptr) return;
  const std::string downloads = downloadFolder;
  // An older file gains the table here. A read-only one keeps an id for this opening only; it
  // stores no notes, so it starts no downloads anyway.
  database->execute(kSettingTableStatement);
  std::string id;
  std::string folderName;
  database->execute(sql::readSetting(kDatabaseIdSetting).c_str(), collectText, &id);
  database->execute(sql::readSetting(kDownloadFolderSetting).c_str(), collectText, &folderName);
  auto renew = [&] {
    id = newDatabaseId();
    folderName.clear();
    database->execute(sql::writeSetting(kDatabaseIdSetting, id.c_str()).c_str());
    database->execute(sql::writeSetting(kDownloadFolderSetting, "").c_str());
  };
  if (id.empty()) renew();
  for (int attempt = 0; attempt < kHomeAttempts; ++attempt) {
    const FolderOwner self{id, name};
    const std::optional<FolderOwner> plainOwner = readFolderOwner(downloads);
    // Unclaimed: the database whose downloads are there takes it, or, when nobody's are, the
    // one the bot started with.
    if (plainOwner ? plainOwner->id == id
                   : hasNoteFoldersIn(database, downloads) ||
                         (mayClaimPlain && !holdsNoteFolders(downloads))) {
      databaseId_ = id;
      const HomeClaim claim = claimHome(downloads, self);
      if (claim == HomeClaim::kOwned) {
        folder_ = downloads;
        plain_ = true;
        return;
      }
      renew();  // a copy of the folder's owner
      continue;
    }
    if (folderName.empty()) {
      folderName = downloadFolderName(name, id);
      database->execute(sql::writeSetting(kDownloadFolderSetting, folderName.c_str()).c_str());
    }
    databaseId_ = id;
    const std::string home = downloads + folderName + "/";
    env->makeFolder(home);
    if (claimHome(home, self) == HomeClaim::kOwned) {
      folder_ = home;
      return;
    }
    renew();  // a copy, or a name another database holds
  }
}

std::string DownloadHome::noteFolder(int32_t messageId) const {
  return folder_.empty() ? std::string() : folder_ + std::to_string(messageId) + "/";
}

bool DownloadHome::contains(const std::string& noteFolder) const {
  const std::string home = homeOfNoteFolder(noteFolder);
  if (!folder_.empty() && home == folder_) return true;
  if (const std::optional<FolderOwner> owner = readFolderOwner(home)) {
    return owner->id == databaseId_;
  }
  return plain_;
}

}  // namespace tamberlin
