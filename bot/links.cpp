/*
 * Finds the links in a note's text and records each one for the note. When the note is tagged with
 * the download action, it also starts one download thread per link into a folder named after the
 * note. captureLinks runs the steps in order: findLinks scans the text, recordLinks adds each
 * link, and downloadLinks writes a list file, builds a DownloadJob and starts its thread.
 */
#include "bot/links.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "bot/actions.h"
#include "bot/bot.h"
#include "bot/downloads.h"

namespace {

// The remaining length is checked before memcmp, so the comparison never reads past the end of the
// text; callers pass at < length.
bool startsWith(const char* text, size_t length, size_t at, const char* prefix) {
  const size_t prefixLength = std::strlen(prefix);
  return length - at >= prefixLength && std::memcmp(text + at, prefix, prefixLength) == 0;
}

bool opensSchemeLink(const char* text, size_t length, size_t at) {
  static const char* const kSchemes[] = {"https://", "http://", "ftp://", "svn://"};
  for (const char* scheme : kSchemes) {
    if (startsWith(text, length, at, scheme)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> findLinks(const char* text) {
  std::vector<std::string> links;
  if (text == nullptr) return links;
  const size_t length = std::strlen(text);
  bool open = false;
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!open && startsWith(text, length, i, "www.")) {
      open = true;
      start = i;
      continue;
    }
    // A scheme restarts the link even inside an open one: the earlier part is dropped.
    if (opensSchemeLink(text, length, i)) {
      open = true;
      start = i;
      continue;
    }
    if (!open) continue;
    const bool atSpace = text[i] == ' ';
    if (!atSpace && i + 1 != length) continue;
    size_t end = atSpace ? i : length;
    if (end > start && (text[end - 1] == ',' || text[end - 1] == '.')) --end;
    links.emplace_back(text + start, end - start);
    open = false;
  }
  return links;
}

// Every link is recorded; only a note with the download action fetches them.
void Tamberlin::captureLinks(const char* text, int32_t messageId, int32_t actionId) {
  const std::vector<std::string> links = findLinks(text);
  recordLinks(links, messageId);
  if (actionId == kDownloadAction) downloadLinks(links, messageId);
}

void Tamberlin::recordLinks(const std::vector<std::string>& links, int32_t messageId) {
  for (const std::string& link : links) addUrl(link.c_str(), messageId);
}

void Tamberlin::downloadLinks(const std::vector<std::string>& links, int32_t messageId) {
  if (links.empty()) return;
  // The directory option is joined as it stands, with no separator added. A directory "downloads/"
  // and note 12 give "downloads/12/"; with no options the folder is the relative "12/".
  const char* prefix = ownedOptions_ ? ownedOptions_->downloadDir.text() : nullptr;
  const std::string folder = std::string(prefix ? prefix : "") + std::to_string(messageId) + "/";
  ::mkdir(folder.c_str(), 0755);  // result ignored: the folder may exist from an earlier note
  // next is carried through writeListFile across all the links of one note.
  int32_t next = 0;
  for (const std::string& link : links) {
    const std::string listFile = writeListFile(folder, link, &next);
    if (listFile.empty()) {
      // Nothing can fetch this link; say so rather than leave the owner waiting.
      reply("Download failed: " + link);
      continue;
    }
    // The allocation is nothrow. A null job or a thread that fails to start gives one reply for
    // that link, and the loop goes on to the next link. The job's ownership passes to
    // startDownloadThread.
    std::unique_ptr<DownloadJob> job(new (std::nothrow)
                                         DownloadJob(link, listFile, outbox_, folder));
    if (!job || !startDownloadThread(downloadThread, std::move(job))) {
      reply("Could not start download thread.");
    }
  }
}
