// Download files: what the downloads and the page index both know of a download. A download's
// row is named by its ticket; the downloader writes its log beside the list file, where the page
// index reads the names of the files it saved.
//
// Contract: plain records and a pure function, any thread.
#ifndef TAMBERLIN_BOT_COMMON_DOWNLOAD_FILES_H_
#define TAMBERLIN_BOT_COMMON_DOWNLOAD_FILES_H_

#include <cstdint>
#include <string>

namespace tamberlin {

// Where a download's pending row lives: the database (its canonical path) and the row id. An id
// of 0 names no row: nothing is marked when such a download ends.
struct DownloadTicket {
  std::string database;
  int32_t id = 0;
};

// "<folder><n>.log" for the list file "<folder><n>.txt"; any other name gets ".log" appended.
std::string logFileFor(const std::string& listFile);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_COMMON_DOWNLOAD_FILES_H_
