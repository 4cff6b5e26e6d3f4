/*
 * Keeps one setup per note count in a function-static map. start() gets the corpus database, dates
 * notes today and opens the reading bot, while startWriting() later copies the file and opens
 * writing connections on the copy.
 */
#include "bench/size_setup.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "bench/note_corpus.h"

SizeSetup* SizeSetup::forSize(int notes, std::string* error) {
  static std::map<int, std::unique_ptr<SizeSetup>> setups;
  // operator[] inserts an empty pointer for a new count; after a failure it stays empty, so the
  // next call tries again.
  std::unique_ptr<SizeSetup>& setup = setups[notes];
  if (!setup) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<SizeSetup> made(new SizeSetup(notes));
    if (!made->start(error)) return nullptr;
    setup = std::move(made);
  }
  return setup.get();
}

bool SizeSetup::start(std::string* error) {
  path_ = corpus::ensureDatabase(notes_, error);
  if (path_.empty()) return false;
  raw_ = std::make_unique<RawConnection>(path_);
  if (!raw_->ok()) {
    *error = raw_->error();
    return false;
  }
  // This is done through the raw connection before the bot opens the file.
  if (!corpus::moveNotesIntoToday(raw_->handle(), notes_)) {
    *error = sqlite3_errmsg(raw_->handle());
    return false;
  }
  reader_ = std::make_unique<BenchBot>(path_);
  if (!reader_->ok()) {
    *error = "the bot could not open " + path_;
    return false;
  }
  return true;
}

bool SizeSetup::startWriting(std::string* error) {
  // Later calls keep the first copy and its writers.
  if (writer_) return true;
  if (!copyFolder_.ok()) {
    *error = "no temporary folder";
    return false;
  }
  const std::string copy = copyFolder_.file("notes.db");
  std::error_code fileError;
  // The default copy options fail when the target exists, and the error_code form reports this
  // instead of throwing.
  std::filesystem::copy_file(path_, copy, fileError);
  if (fileError) {
    *error = "could not copy the database: " + fileError.message();
    return false;
  }
  writer_ = std::make_unique<BenchBot>(copy);
  rawWriter_ = std::make_unique<RawConnection>(copy);
  if (!writer_->ok() || !rawWriter_->ok()) {
    *error = "could not open the copy " + copy;
    return false;
  }
  return true;
}
