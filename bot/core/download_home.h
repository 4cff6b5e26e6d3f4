// Download homes: the folder under the download folder where one database's downloads go, so
// that note 1 of one database never meets note 1 of another.
//
// Contract
// - A database carries an id of its own (a random text in its `setting` table) and, once it
//   needs one, the name of its folder. The database that claims the download folder itself
//   keeps the plain layout `<downloads>/<note>/`, as every earlier version used it: while no
//   database has claimed it, the first opened that has downloads there, or else the one the bot
//   was started with when the folder holds no note's folder yet. Every other database gets
//   `<downloads>/<its folder name>/<note>/`, the name made once from its file name and its id
//   and kept in the database, so renaming or moving the file keeps its folder.
// - Each home holds an owner file (`.owner`: the owner's id, a line break, its canonical path).
//   A database whose id the owner file names is the owner; when the path there is another and a
//   database with the same id still lives at that path, this one is a copy of it (a restored
//   backup) and takes a new id and a folder of its own; when nothing with that id lives there,
//   the database was moved and the owner file is brought up to date.
// - Threads: the chat thread only (it reads other database files). Errors are values.
#ifndef TAMBERLIN_BOT_CORE_DOWNLOAD_HOME_H_
#define TAMBERLIN_BOT_CORE_DOWNLOAD_HOME_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tamberlin {

inline constexpr const char* kOwnerFileName = ".owner";
// The `setting` rows of a database's id and of its folder's name.
inline constexpr const char* kDatabaseIdSetting = "databaseId";
inline constexpr const char* kDownloadFolderSetting = "downloadFolder";

struct FolderOwner {
  std::string id;
  std::string database;  // canonical path
};

// A new random id: 8 hexadecimal digits.
std::string newDatabaseId();

// The folder name of a database at `databasePath` with `id`: its file name without the
// extension, letters, digits, '-', '_' and '.' kept (others become '_', at most 40 bytes), then
// '-' and the id: "notes-1a2b3c4d" for "/home/me/notes.db".
std::string downloadFolderName(const std::string& databasePath, const std::string& id);

// The owner file of `folder` (ending in '/'); nothing when there is none or it cannot be read.
std::optional<FolderOwner> readFolderOwner(const std::string& folder);
// Writes the owner file of `folder` (mode 0600, replaced whole); false on failure.
bool writeFolderOwner(const std::string& folder, const FolderOwner& owner);

// The id stored in the database at `path`, opened read-only: nothing when no file is there, ""
// when it cannot be read or has none.
std::optional<std::string> storedDatabaseId(const std::string& path);

// The folder a note's download folder ("<home><note>/") lies in: "<home>".
std::string homeOfNoteFolder(const std::string& noteFolder);

// Whether `folder` holds a note's download folder (a folder named by digits only).
bool holdsNoteFolders(const std::string& folder);

enum class HomeClaim {
  kOwned,      // the folder is the database's (claimed now, or moved with it)
  kCopy,       // the database is a copy of the folder's owner, which still lives
  kOtherOwner  // another database owns the folder
};

// Claims `folder` for the database `owner` names: an unowned folder becomes its (when the owner
// file cannot be written, it is taken all the same: its downloads fail then anyway).
HomeClaim claimHome(const std::string& folder, const FolderOwner& owner);

class Database;
class Env;

// The download home of the open database: found, or made, each time a database is opened.
class DownloadHome {
 public:
  // Finds the home of `database` (canonical path `name`) under the download folder `downloads`
  // (ending in '/'; null: no home): its id and folder name read from (or made and stored in) its
  // setting table; the download folder itself when the database owns that or may claim it
  // (`mayClaimPlain`: the database the bot started with), else a folder of its own.
  void adopt(Env* env, Database* database, const std::string& name, const char* downloads,
             bool mayClaimPlain);

  // The home, ending in '/' ("" when the database has none).
  const std::string& folder() const { return folder_; }
  // The folder for note `messageId`'s downloads ("" when the database has no home).
  std::string noteFolder(int32_t messageId) const;
  // Whether `noteFolder`, a download row's, is the database's own: in its home, or in a home it
  // owns elsewhere (an earlier download folder); in a folder nobody owns, only for the database
  // of the plain layout, as in every earlier version.
  bool contains(const std::string& noteFolder) const;

 private:
  std::string folder_;
  bool plain_ = false;      // the home is the download folder itself
  std::string databaseId_;  // the database's id
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_DOWNLOAD_HOME_H_
