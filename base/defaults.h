// The default places of the bot's files, in one spot for the settings, the bot and the usage text.
//
// Contract
// - Both are relative: the settings join them to the program's folder; a download job that names
//   no folder uses the download folder under the working folder ("./downloads/").
// - The macros exist only so that string literals (the usage text) can be built from them; code
//   uses the constants.
#ifndef TAMBERLIN_BASE_DEFAULTS_H_
#define TAMBERLIN_BASE_DEFAULTS_H_

#define TAMBERLIN_DEFAULT_DATABASE_FILE "tamberlin.db"
#define TAMBERLIN_DEFAULT_DOWNLOAD_FOLDER "downloads/"

namespace tamberlin {

// The SQLite database file (-d).
inline constexpr char kDefaultDatabaseFile[] = TAMBERLIN_DEFAULT_DATABASE_FILE;
// The base folder for downloads (-f); ends in a slash.
inline constexpr char kDefaultDownloadFolder[] = TAMBERLIN_DEFAULT_DOWNLOAD_FOLDER;

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_DEFAULTS_H_
