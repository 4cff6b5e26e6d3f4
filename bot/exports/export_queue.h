// ExportQueue: what the export and upload workers hand back to the chat thread.
//
// Contract
// - Thread-safe: push() from any thread; takeAll() from the chat thread.
// - Shared ownership (std::shared_ptr), like the reply queue: a worker that outlives the bot
//   still has somewhere to put its outcome, and touches nothing else of the bot.
// - Order is kept.
#ifndef TAMBERLIN_BOT_EXPORTS_EXPORT_QUEUE_H_
#define TAMBERLIN_BOT_EXPORTS_EXPORT_QUEUE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bot/exports/note_export.h"

namespace tamberlin {

struct ExportOutcome {
  enum class Step {
    kWritten,       // the file is in the exports folder: `path`, `size`
    kFailed,        // no file could be written: `reason`
    kUploaded,      // the file at `path` was uploaded; the owner fetches it at `url`
    kUploadFailed,  // the upload of the file at `path` failed: `reason`
  };
  Step step = Step::kFailed;
  ExportFormat format = ExportFormat::kJson;
  std::string path;
  uint64_t size = 0;
  bool encrypted = false;  // the owner talked encrypted when the export was asked for
  std::string url;
  std::string reason;
};

class ExportQueue {
 public:
  void push(ExportOutcome outcome);
  std::vector<ExportOutcome> takeAll();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ExportOutcome> outcomes_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_EXPORTS_EXPORT_QUEUE_H_
