// The features the bot is built with, in the order their hooks come: a new feature is one
// folder and one line here.
#include <memory>

#include "bot/backups/backups_feature.h"
#include "bot/core/bot.h"
#include "bot/downloads/downloads_feature.h"
#include "bot/encryption/encryption_feature.h"
#include "bot/exports/exports_feature.h"
#include "bot/kept_files/kept_files_feature.h"
#include "bot/notes/notes_feature.h"
#include "bot/pages/pages_feature.h"
#include "bot/reading/reading_feature.h"
#include "bot/reminders/reminders_feature.h"

namespace tamberlin {

void addFeatures(Tamberlin* bot, const ExtractorSettings& extractor) {
  bot->addFeature(std::make_unique<NotesFeature>(bot));
  bot->addFeature(std::make_unique<ReadingFeature>(bot));
  bot->addFeature(std::make_unique<DownloadsFeature>(bot));
  bot->addFeature(std::make_unique<RemindersFeature>(bot));
  bot->addFeature(std::make_unique<ExportsFeature>(bot));
  bot->addFeature(std::make_unique<KeptFilesFeature>(bot));
  bot->addFeature(std::make_unique<PagesFeature>(bot, extractor));
  bot->addFeature(std::make_unique<BackupsFeature>(bot));
  bot->addFeature(std::make_unique<EncryptionFeature>(bot));
}

}  // namespace tamberlin
