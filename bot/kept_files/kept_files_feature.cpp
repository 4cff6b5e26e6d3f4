// get:<id>: the files a note kept, found through its download rows and the downloader's logs, go
// back to the owner through the server's HTTP file upload. Only the chat thread reads the
// database, asks for slots and replies; a worker per file uploads it with libcurl.
#include "bot/kept_files/kept_files_feature.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/trimmed.h"
#include "bot/common/download_files.h"
#include "bot/common/http_upload.h"
#include "bot/common/sql_text.h"
#include "chat/upload_slots.h"
#include "db/database.h"

namespace tamberlin {

namespace {

// found stays false when the query yields no row. That lets keptFiles tell a missing note apart
// from one with no files.
struct NoteFacts {
  bool found = false;
  bool deleted = false;
};

// A row of (contents, action, deleted).
int noteFactsRow(void* context, int columnCount, char** columns) {
  auto* facts = static_cast<NoteFacts*>(context);
  facts->found = true;
  // A missing or NULL third column counts as not deleted, and any nonzero integer text counts as
  // deleted. If several rows come, the last one decides.
  facts->deleted = columnCount > 2 && columns[2] != nullptr && std::atoi(columns[2]) != 0;
  return 0;
}

// keptFiles compares state against "pending" and "succeeded"; any other text counts as neither.
struct DownloadState {
  DownloadRow row;
  std::string state;  // pending, succeeded, failed
};

// A NULL column becomes an empty string, so std::string is never built from a null pointer.
std::string column(char** columns, int i) {
  return columns[i] != nullptr ? columns[i] : "";
}

// A row of (id, messageId, link, listFile, folder, state).
int downloadStateRow(void* context, int columnCount, char** columns) {
  // A row without an id, or with fewer than six columns, is skipped. A NULL messageId reads as 0.
  if (columnCount < 6 || columns[0] == nullptr) return 0;
  static_cast<std::vector<DownloadState>*>(context)->push_back(
      {{std::atoi(columns[0]), std::atoi(columns[1] != nullptr ? columns[1] : "0"),
        column(columns, 2), column(columns, 3), column(columns, 4)},
       column(columns, 5)});
  return 0;
}

// ORDER BY id keeps the downloads in the order they were recorded. The kMaxFiles pass in get keeps
// that order for the files it sends.
std::string downloadsOf(int32_t note) {
  return "SELECT id, messageId, link, listFile, folder, state FROM download WHERE messageId=" +
         std::to_string(note) + " ORDER BY id";
}

// "/data/12/page.pdf" gives "page.pdf". A path with no slash comes back whole, and a trailing
// slash gives an empty name.
std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string noteText(int32_t id) {
  return "Note " + std::to_string(id);
}

}  // namespace

std::vector<CommandRow> KeptFilesFeature::commands() {
  return {{"get", "<id>",
           "sends back the files note <id> kept (a shared file, a saved page or PDF) as links",
           "get:12", [this](const char*, const char* argument) { get(argument); }}};
}

// 1 gives "1 byte" and 1023 gives "1023 bytes". 1536 gives 1.5, so "1.5 KB". 10485760 gives 10240,
// divided once more to 10, so "10.0 MB". Division stops at TB, so larger sizes show more than 1024
// TB.
std::string KeptFilesFeature::sizeText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string KeptFilesFeature::mediaTypeOfFile(const std::string& name) {
  struct Type {
    const char* extension;
    const char* mediaType;
  };
  static const Type kTypes[] = {
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},     {"png", "image/png"},
      {"gif", "image/gif"},         {"webp", "image/webp"},     {"heic", "image/heic"},
      {"tif", "image/tiff"},        {"tiff", "image/tiff"},     {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"},   {"html", "text/html"},      {"htm", "text/html"},
      {"txt", "text/plain"},        {"md", "text/markdown"},    {"csv", "text/csv"},
      {"json", "application/json"}, {"mp4", "video/mp4"},       {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},        {"ogg", "audio/ogg"},       {"opus", "audio/ogg"},
      {"m4a", "audio/mp4"},         {"zip", "application/zip"},
  };
  // The extension is what follows the last dot, lowercased: "Photo.JPG" gives "jpg", so
  // image/jpeg. "a.tar.gz" gives "gz", and that, like a name with no dot, falls to
  // application/octet-stream.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    std::string extension;
    for (char c : name.substr(dot + 1)) {
      extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const Type& type : kTypes) {
      if (extension == type.extension) return type.mediaType;
    }
  }
  return "application/octet-stream";
}

void KeptFilesFeature::get(const char* argument) {
  const std::string given = trimmed(argument != nullptr ? argument : "");
  // At most nine digits means atoi stays within int32_t, since 999999999 < 2^31-1. Signs and inner
  // spaces are rejected.
  if (given.empty() || given.size() > 9 ||
      given.find_first_not_of("0123456789") != std::string::npos) {
    reply("Send get:<id>, the number of a note.");
    return;
  }
  const int32_t id = std::atoi(given.c_str());
  std::vector<KeptFile> files;
  // keptFiles has already replied with the reason when it returns false.
  if (!keptFiles(id, &files)) return;
  if (files.size() > kMaxFiles) {
    // The smallest go, in the order they were saved; the largest stay behind, named.
    std::vector<size_t> bySize(files.size());
    for (size_t i = 0; i < bySize.size(); ++i) bySize[i] = i;
    // For example, with sizes 50,10,30,10,40,20,60 the stable sort gives indexes 1,3,5,2,4,0,6.
    // The first five go, and the files of 50 and 60 are named as left out. The equal sizes 10 and
    // 10 keep their saved order.
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](size_t a, size_t b) { return files[a].size < files[b].size; });
    std::vector<bool> goes(files.size(), false);
    for (size_t i = 0; i < kMaxFiles; ++i) goes[bySize[i]] = true;
    std::string left;
    for (size_t i = kMaxFiles; i < bySize.size(); ++i) {
      const KeptFile& file = files[bySize[i]];
      left += (left.empty() ? "" : ", ") + file.name + " (" + sizeText(file.size) + ")";
    }
    // This summary line is replied before any file is sent.
    reply(noteText(id) + " kept " + std::to_string(files.size()) + " files; the " +
          std::to_string(kMaxFiles) + " smallest come. Left out: " + left + ".");
    std::vector<KeptFile> sent;
    // The files that go are rebuilt in their original saved order, not by size.
    for (size_t i = 0; i < files.size(); ++i) {
      if (goes[i]) sent.push_back(std::move(files[i]));
    }
    files = std::move(sent);
  }
  for (const KeptFile& file : files) send(id, file);
}

bool KeptFilesFeature::keptFiles(int32_t id, std::vector<KeptFile>* files) {
  Database& notes = database();
  NoteFacts note;
  std::vector<DownloadState> downloads;
  // Both queries run before any check. A failure of either replies the database's own error.
  if (!notes.execute(sql::readNote(id).c_str(), noteFactsRow, &note) ||
      !notes.execute(downloadsOf(id).c_str(), downloadStateRow, &downloads)) {
    reply(notes.lastError());
    return false;
  }
  if (!note.found) {
    reply("No note " + std::to_string(id) + ".");
    return false;
  }
  if (note.deleted) {
    reply(noteText(id) + " is deleted.");
    return false;
  }
  // pending gathers over all rows. Only succeeded rows give files, and a path stat cannot find is
  // skipped quietly, so a partly removed download still sends what is left.
  bool pending = false;
  bool succeeded = false;
  for (const DownloadState& download : downloads) {
    pending = pending || download.state == "pending";
    if (download.state != "succeeded") continue;
    succeeded = true;
    for (const std::string& path : savedFiles(download.row)) {
      struct stat facts {};
      if (::stat(path.c_str(), &facts) != 0) continue;
      files->push_back({path, fileNameOf(path), static_cast<uint64_t>(facts.st_size)});
    }
  }
  if (!files->empty()) return true;
  // The reasons are checked in this order: no download rows at all, then any pending row, then no
  // success. Otherwise every succeeded file is gone. One failed row and one pending row give "not
  // finished yet".
  if (downloads.empty()) {
    reply(noteText(id) + " keeps no file: it is no download and no shared file.");
  } else if (pending) {
    reply(noteText(id) + " has nothing kept yet: its download has not finished.");
  } else if (!succeeded) {
    reply(noteText(id) + " has nothing kept: its download failed.");
  } else {
    reply(noteText(id) + "'s files are no longer on the bot's machine.");
  }
  return false;
}

void KeptFilesFeature::replyLeftBehind(const std::string& what, const KeptFile& file) {
  reply(what + ". It lies on the bot's machine at " + file.path + ".");
}

void KeptFilesFeature::send(int32_t note, const KeptFile& file) {
  UploadSlots* slots = core().uploadSlots();
  // Asking with size 0 only asks whether the server offers uploads at all.
  if (slots == nullptr || !slots->available(0)) {
    replyLeftBehind("The server offers no file upload for " + file.name, file);
    return;
  }
  // Asked as the command runs: an encrypted chat gets the file encrypted, whenever it goes.
  const OwnerUpload upload =
      ownerUpload(core().repliesEncrypted(), file.size, mediaTypeOfFile(file.name));
  if (!slots->available(upload.size)) {
    const std::optional<uint64_t> limit = slots->maxFileSize();
    // What goes, with the tag of an encrypted file: what the limit is about.
    std::string size = sizeText(upload.size);
    std::string most = limit ? sizeText(*limit) : std::string("unknown");
    // Example: an upload of 10485800 bytes and a limit of 10485760 both print "10.0 MB". Exact
    // byte counts are shown then, so the line never says a size is over a limit that reads the
    // same.
    if (limit && size == most) {
      size = std::to_string(upload.size) + " bytes";
      most = std::to_string(*limit) + " bytes";
    }
    replyLeftBehind(file.name + " is " + size + ", over the server's upload limit of " + most,
                    file);
    return;
  }
  // The callback runs on the chat thread, and only while the engine (so the bot) lives.
  slots->requestSlot(
      file.name, upload.size, upload.contentType,
      [this, note, file, upload](std::optional<UploadSlot> slot, const std::string& why) {
        if (slot) {
          startUpload(note, file, upload, *slot);
        } else {
          replyLeftBehind("The server gave no upload slot for " + file.name +
                              (why.empty() ? "" : " (" + why + ")"),
                          file);
        }
      });
}

void KeptFilesFeature::startUpload(int32_t note, const KeptFile& file, const OwnerUpload& upload,
                                   const UploadSlot& slot) {
  // The worker holds its own shared_ptr, so the outcome list outlives the feature if needed. The
  // worker reaches nothing else of the bot.
  std::shared_ptr<Outcomes> outcomes = outcomes_;
  const bool started = env()->startDetachedThread([outcomes, note, file, upload, slot] {
    Uploaded done{note, file, "", ""};
    std::string link;
    // url stays empty on failure, and collectUploads reads an empty url as a failure with error as
    // its reason.
    if (uploadForOwner(slot, file.path, upload, &link, &done.error)) done.url = std::move(link);
    std::lock_guard<std::mutex> lock(outcomes->mutex);
    outcomes->list.push_back(std::move(done));
  });
  // A worker that never started will never report, so the owner is told now.
  if (!started) replyLeftBehind("The upload of " + file.name + " could not start", file);
}

void KeptFilesFeature::collectUploads() {
  std::vector<Uploaded> finished;
  {
    std::lock_guard<std::mutex> lock(outcomes_->mutex);
    // The list is swapped out under the lock, so the replies below go out without holding it and
    // workers can keep adding outcomes.
    finished.swap(outcomes_->list);
  }
  for (const Uploaded& upload : finished) {
    if (!upload.url.empty()) {
      core().replyLink(upload.note, upload.url);
    } else {
      replyLeftBehind("The upload of " + upload.file.name + " failed: " + upload.error,
                      upload.file);
    }
  }
}

}  // namespace tamberlin
