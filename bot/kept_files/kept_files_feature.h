// KeptFilesFeature: get:<id> sends back what note <id> kept, the file the owner shared or the
// files its download saved (the page, the PDF; never the downloader's log), each uploaded through
// the server's HTTP file upload and sent as a link with out-of-band data, so that the owner's
// client shows a photo inline and offers any other file to open.
//
// Contract
// - Chat thread, but for the upload workers (one per file, libcurl), which share only the
//   outcome list and never touch the bot.
// - Each sendable file gets a message of its own whose text is the link; the files of one get:
//   may come in any order. At most kMaxFiles files go at a time: when a note kept more, the
//   largest stay behind and one line names them with their sizes.
// - One line says why nothing comes: the argument is no note id, no such note, a deleted note,
//   a note that kept no file, a download still pending or failed, files no longer on the disk.
//   For a file that cannot go (no upload service, over the service's size limit, naming its
//   size and the limit, no slot, a failed upload) one line says why and where it lies on the
//   bot's machine.
// - When the owner talks encrypted as get: runs (BotCore::repliesEncrypted), each file goes
//   encrypted and its link is "aesgcm://host/path#KEY" (bot/common/http_upload.h).
#ifndef TAMBERLIN_BOT_KEPT_FILES_KEPT_FILES_FEATURE_H_
#define TAMBERLIN_BOT_KEPT_FILES_KEPT_FILES_FEATURE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bot/core/feature.h"

namespace tamberlin {

struct OwnerUpload;
struct UploadSlot;

class KeptFilesFeature : public Feature {
 public:
  static constexpr size_t kMaxFiles = 5;

  explicit KeptFilesFeature(BotCore* core) : Feature(core) {}

  std::vector<CommandRow> commands() override;
  void tick() override { collectUploads(); }

  // Replies with what the upload workers finished: a link, or why not. Every tick.
  void collectUploads();

  // "12 bytes", "3.4 KB", "10.0 MB" (1024-based), for the lines about sizes.
  static std::string sizeText(uint64_t bytes);
  // The media type a client needs to show the file, from its name's extension.
  static std::string mediaTypeOfFile(const std::string& name);

 private:
  struct KeptFile {
    std::string path;
    std::string name;
    uint64_t size = 0;
  };
  struct Uploaded {
    int32_t note = 0;
    KeptFile file;
    std::string url;    // empty: the upload failed
    std::string error;  // why
  };
  // What the upload workers hand back, for the chat thread.
  struct Outcomes {
    std::mutex mutex;
    std::vector<Uploaded> list;
  };

  void get(const char* argument);
  // The files note `id` kept, in the order they were saved; replies why and gives false when it
  // has none to send.
  bool keptFiles(int32_t id, std::vector<KeptFile>* files);
  void send(int32_t note, const KeptFile& file);
  void startUpload(int32_t note, const KeptFile& file, const OwnerUpload& upload,
                   const UploadSlot& slot);
  // "<what>. It lies on the bot's machine at <path>."
  void replyLeftBehind(const std::string& what, const KeptFile& file);

  std::shared_ptr<Outcomes> outcomes_ = std::make_shared<Outcomes>();
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_KEPT_FILES_KEPT_FILES_FEATURE_H_
