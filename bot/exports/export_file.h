// Writing an export of a note database: to a stream, or to a file that never exists half
// written.
//
// Contract
// - Each call takes its own snapshot of the database (db/database_snapshot.h): read-only, never
//   creating the database, holding the file's read lock one short step at a time. Its copy is a
//   temporary file in the folder the export goes to (for a stream: $TMPDIR, else /tmp), gone
//   when the call returns. The snapshot is taken before anything is written, so a database that
//   cannot be read leaves no file behind.
// - A file export goes to a private (0600) temporary file in the target's folder, is flushed to
//   the disk (fsync), and only then takes its final name (rename(2), or link(2) where an existing
//   file must be kept). On any failure the temporary file is removed: a partial export never
//   shows under its final name.
// - Errors are values: false with a one-line reason in `error`. Any thread; nothing shared.
#ifndef TAMBERLIN_BOT_EXPORTS_EXPORT_FILE_H_
#define TAMBERLIN_BOT_EXPORTS_EXPORT_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "bot/exports/note_export.h"

namespace tamberlin {

struct ExportRequest {
  std::string databasePath;
  ExportFormat format = ExportFormat::kJson;
  int64_t nowSeconds = 0;  // calendar seconds: the export's time, in its heading and name
};

// Writes the export to `out` (flushed; not closed).
bool exportToStream(const ExportRequest& request, std::FILE* out, std::string* error);

// Writes the export to the file `target`, replacing one that exists, but never the database.
bool exportToFile(const ExportRequest& request, const std::string& target, std::string* error);

// Writes the export into `folder` under a new name, exportFileName() or, when that is taken, the
// same with "-2", "-3", ... before the extension; never replaces a file. The path in `written`.
bool exportIntoFolder(const ExportRequest& request, const std::string& folder, std::string* written,
                      std::string* error);

// The database file's name without folder and extension, the local time and the format's
// extension: "notes-20261217-101500.json" for notes.db.
std::string exportFileName(const std::string& databasePath, ExportFormat format,
                           int64_t nowSeconds);

// The folder for exports made from the chat: "exports" beside the database file.
std::string exportsFolderOf(const std::string& databasePath);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_EXPORTS_EXPORT_FILE_H_
