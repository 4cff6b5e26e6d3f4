// Download files: what the downloads, the page index and the kept files all know of a download.
// A download's row is named by its ticket; the downloader writes its log beside the list file,
// and the files it saved are found through that log.
//
// Contract: plain records and functions, any thread; savedFiles() reads the file system only.
#ifndef TAMBERLIN_BOT_COMMON_DOWNLOAD_FILES_H_
#define TAMBERLIN_BOT_COMMON_DOWNLOAD_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamberlin {

// Where a download's pending row lives: the database (its canonical path) and the row id. An id
// of 0 names no row: nothing is marked when such a download ends.
struct DownloadTicket {
  std::string database;
  int32_t id = 0;
};

// A row of the download table: the note it belongs to (`messageId`), its link, its list file and
// the folder the downloader saves into.
struct DownloadRow {
  int32_t id = 0;
  int32_t messageId = 0;
  std::string link;
  std::string listFile;
  std::string folder;
};

// `link` as the owner is told of it and as the console shows it: an encrypted file's link
// ("aesgcm://host/path#KEY") without its key, any other as it is.
std::string shownLinkFor(const std::string& link);

// Up to `limit` bytes of the file at `path` (a download's log, the extractor's output); empty
// when it cannot be read.
std::string readPrefix(const std::string& path, size_t limit);

// "<folder><n>.log" for the list file "<folder><n>.txt"; any other name gets ".log" appended.
std::string logFileFor(const std::string& listFile);

// The files the download saved into its folder: those its log names ("Saving to: 'FILE'", as
// the downloader writes it in the C locale), else the file named after the link's last path
// part when it is there (a download that found its file complete names none). A name counts
// only as the real file it names: an existing regular file inside the download's own folder
// (whatever letters, quotes, back slashes, blanks or dashes it holds); the log's text is never
// taken for a name as it stands.
std::vector<std::string> savedFiles(const DownloadRow& download);

// "Saving to" files named in the downloader's log `logText`, in order, each once, their
// quoting undone (see unquotedLogName()).
std::vector<std::string> filesNamedInLog(const std::string& logText);

// The bytes of a name the downloader wrote between quotes in its log. In the C locale it writes
// every byte it cannot print as an octal escape ("caf\303\251"), a back slash and the quote as
// "\\" and "\'", and control characters as C escapes ("\n"). Empty for a text that is not
// quoted that way (a lone back slash, an unknown escape).
std::string unquotedLogName(const std::string& quoted);

// The file name the downloader gives what `link` fetches: the last part of its path, with its
// query ("?a=b") kept and its %-escapes decoded as the downloader decodes them ("caf%C3%A9"
// is "caf\303\251"; '/' and control characters stay escaped); "index.html" for a path that ends
// in "/". Empty for no link.
std::string fileNameForLink(const std::string& link);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_COMMON_DOWNLOAD_FILES_H_
