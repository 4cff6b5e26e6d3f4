// ExportsFeature: export:md|json|csv from the chat.
//
// Contract
// - A worker writes the file from a snapshot of the current database into the exports folder
//   beside it; the chat thread never waits for it. When the server offers HTTP file upload and
//   takes a file of that size, the chat thread asks for a slot and another worker uploads the
//   file; the owner gets "Export ready: <link>" and the local copy is removed. Otherwise (no
//   service, slot refused, upload failed) the owner gets "Export written to <path>."; when no
//   file could be written, "Export failed: <reason>".
// - When the owner talks encrypted as export: runs (BotCore::repliesEncrypted), the file is
//   uploaded encrypted and the link is "aesgcm://host/path#KEY" (bot/common/http_upload.h).
// - One export is written at a time: another export: meanwhile gets "An export is already
//   running." (the upload of a written one does not count).
// - Workers share only the export queue and the Env; they never touch the bot or its
//   connection. Upload slots are asked for on the chat thread.
#ifndef TAMBERLIN_BOT_EXPORTS_EXPORTS_FEATURE_H_
#define TAMBERLIN_BOT_EXPORTS_EXPORTS_FEATURE_H_

#include <memory>
#include <vector>

#include "bot/core/feature.h"
#include "bot/exports/export_queue.h"

namespace tamberlin {

struct OwnerUpload;
struct UploadSlot;

class ExportsFeature : public Feature {
 public:
  explicit ExportsFeature(BotCore* core) : Feature(core) {}

  std::vector<CommandRow> commands() override;
  void tick() override { collectFinishedExports(); }

  // Takes what the export and upload workers finished and goes on with each: asks for an
  // upload slot, starts an upload, or replies. Every tick.
  void collectFinishedExports();

 private:
  void startExport(const char* argument);
  // A written export: uploaded when the server takes it, else reported by its path.
  void offerExport(const ExportOutcome& written);
  void startUpload(const ExportOutcome& written, const OwnerUpload& upload, const UploadSlot& slot);

  // Outcomes of the export and upload workers, for the chat thread.
  std::shared_ptr<ExportQueue> outcomes_ = std::make_shared<ExportQueue>();
  // An export worker is writing a file and its outcome is not yet taken.
  bool exportRunning_ = false;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_EXPORTS_EXPORTS_FEATURE_H_
