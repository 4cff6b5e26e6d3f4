// Exports from the chat: the file is written by a worker from a snapshot of the current
// database (one worker at a time), then uploaded when the server offers HTTP file upload, else left
// in the exports folder. Only the chat thread asks for upload slots and replies; workers hand their
// outcomes back through the export queue.
#include "bot/exports/exports_feature.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/trimmed.h"
#include "bot/common/http_upload.h"
#include "bot/exports/export_file.h"
#include "chat/upload_slots.h"
#include "db/database.h"

namespace tamberlin {

namespace {

constexpr char kExportFailed[] = "Export failed: ";

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string writtenText(const ExportOutcome& written) {
  return "Export written to " + written.path + ".";
}

}  // namespace

std::vector<CommandRow> ExportsFeature::commands() {
  return {
      {"export", "md|json|csv",
       "exports every note to a file (export: alone is JSON), uploaded when the server offers it",
       "export:md", [this](const char*, const char* argument) { startExport(argument); }}};
}

void ExportsFeature::startExport(const char* argument) {
  const std::string name = trimmed(argument);
  // Without a name the export is JSON: every field of every row.
  const std::optional<ExportFormat> format =
      name.empty() ? std::optional<ExportFormat>(ExportFormat::kJson) : exportFormatNamed(name);
  if (!format) {
    reply("Unknown export format '" + name + "': send export:md, export:json or export:csv.");
    return;
  }
  if (!database().isOpen() || core().databaseName().empty()) {
    reply(std::string(kExportFailed) + "no database is open.");
    return;
  }
  // Each export reads the whole database: one at a time keeps the disk and memory it takes to
  // that of one.
  if (exportRunning_) {
    reply("An export is already running.");
    return;
  }
  const ExportRequest request{core().databaseName(), *format, env()->wallMillis() / 1000};
  // Asked as the command runs: the export of an encrypted chat is uploaded encrypted.
  const bool encrypted = core().repliesEncrypted();
  const std::string folder = exportsFolderOf(core().databaseName());
  // The worker shares only the queue and the Env (which outlives every thread of the bot).
  std::shared_ptr<ExportQueue> results = outcomes_;
  Env* const env = this->env();
  const bool started = env->startDetachedThread([results, request, folder, env, encrypted] {
    ExportOutcome outcome;
    outcome.format = request.format;
    outcome.encrypted = encrypted;
    std::string error;
    if (!env->makeFolder(folder)) {
      outcome.reason = "cannot make the folder " + folder + ".";
    } else if (exportIntoFolder(request, folder, &outcome.path, &error)) {
      struct stat facts {};
      outcome.step = ExportOutcome::Step::kWritten;
      if (::stat(outcome.path.c_str(), &facts) == 0) outcome.size = facts.st_size;
    } else {
      outcome.reason = error;
    }
    results->push(std::move(outcome));
  });
  if (!started) {
    reply(std::string(kExportFailed) + "could not start it.");
    return;
  }
  exportRunning_ = true;
}

void ExportsFeature::collectFinishedExports() {
  for (ExportOutcome& outcome : outcomes_->takeAll()) {
    switch (outcome.step) {
      case ExportOutcome::Step::kFailed:
        exportRunning_ = false;
        reply(kExportFailed + outcome.reason);
        break;
      case ExportOutcome::Step::kWritten:
        exportRunning_ = false;
        offerExport(outcome);
        break;
      case ExportOutcome::Step::kUploaded:
        // The owner has it from the server now; a copy on the bot's machine would only linger.
        ::unlink(outcome.path.c_str());
        reply("Export ready: " + outcome.url);
        // A client opens an encrypted file only from a message that is its link alone.
        if (outcome.url.rfind("aesgcm://", 0) == 0) core().replyLink(0, outcome.url);
        break;
      case ExportOutcome::Step::kUploadFailed:
        reply(writtenText(outcome));
        break;
    }
  }
}

void ExportsFeature::offerExport(const ExportOutcome& written) {
  UploadSlots* slots = core().uploadSlots();
  const OwnerUpload upload =
      ownerUpload(written.encrypted, written.size, mediaTypeOf(written.format));
  if (slots == nullptr || !slots->available(upload.size)) {
    reply(writtenText(written));
    return;
  }
  // The callback runs on the chat thread, from the engine's receive loop (or at its end), so
  // while the bot lives: requests still open when the engine goes are dropped unanswered.
  slots->requestSlot(fileNameOf(written.path), upload.size, upload.contentType,
                     [this, written, upload](std::optional<UploadSlot> slot, const std::string&) {
                       if (slot) {
                         startUpload(written, upload, *slot);
                       } else {
                         reply(writtenText(written));
                       }
                     });
}

void ExportsFeature::startUpload(const ExportOutcome& written, const OwnerUpload& upload,
                                 const UploadSlot& slot) {
  std::shared_ptr<ExportQueue> results = outcomes_;
  const bool started = env()->startDetachedThread([results, written, upload, slot] {
    ExportOutcome outcome = written;
    std::string error;
    std::string link;
    if (uploadForOwner(slot, written.path, upload, &link, &error)) {
      outcome.step = ExportOutcome::Step::kUploaded;
      outcome.url = std::move(link);
    } else {
      outcome.step = ExportOutcome::Step::kUploadFailed;
      outcome.reason = error;
    }
    results->push(std::move(outcome));
  });
  if (!started) reply(writtenText(written));
}

}  // namespace tamberlin
