// The notes as a document in an open format: Markdown to read, JSON with every field of every
// row, CSV with one row per note.
//
// Contract
// - Reads only the snapshot it is given (db/database_snapshot.h), row by row, and only the
//   tables its format writes (Markdown and CSV: notes, links, downloads); writes only to `out`.
//   Memory holds one row (one note with its links) and the output's buffer, whatever the size
//   of the database. It may add an index to the snapshot's copy for its own lookups.
// - Everything is written, deleted notes included (marked). A note's text is written as it was
//   stored, except that bytes that are not UTF-8 become U+FFFD (base/utf8.h), in every
//   format, so each document is valid UTF-8.
// - Markdown: a title, a line with the export time and the number of notes, then one section
//   per note: its id (and "deleted"), local date and time, action, the text in a fenced block
//   (the fence is longer than any run of backticks in the text; the text is followed by one line
//   end of the block's own), its links, and for a link taken
//   for download the outcome.
// - JSON: {"format": "tamberlin-export", "version": 1, "database", "exported", "notes",
//   "links", and when the database has those tables "downloads" and "reminders", then "tables"
//   with every other table by name}. Each row is an object of all its columns, by column name,
//   so a column added later is exported without a change here. A note is its `message` row plus
//   "text". Integers and reals are numbers, texts strings, blobs lowercase hexadecimal strings,
//   NULL null. One row a line.
// - CSV (RFC 4180): a header row "id,date,time,action,deleted,text,links", then one row per
//   note by id; records end in CRLF; a field with a quote, comma, CR or LF is quoted, quotes
//   doubled; `deleted` is "yes" or "no", `links` one link a line.
// - Errors are values: false with a one-line reason (a failed read or write). Any thread.
#ifndef TAMBERLIN_BOT_EXPORTS_NOTE_EXPORT_H_
#define TAMBERLIN_BOT_EXPORTS_NOTE_EXPORT_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "db/database_snapshot.h"

namespace tamberlin {

enum class ExportFormat { kMarkdown, kJson, kCsv };

// The format of a name as the owner writes it: "md", "json" or "csv" (any case).
std::optional<ExportFormat> exportFormatNamed(std::string_view name);
// The format of a file name's extension: .md, .json or .csv (any case).
std::optional<ExportFormat> exportFormatOfFile(std::string_view path);
// "md", "json", "csv".
const char* extensionOf(ExportFormat format);
// The media type of an upload of the format.
const char* mediaTypeOf(ExportFormat format);

// What the document says about where it came from.
struct ExportHeading {
  std::string databaseName;       // as the title names it
  int64_t exportedAtSeconds = 0;  // calendar seconds
};

// Writes the notes of `snapshot` as a document in `format` to `out`.
bool writeExport(DatabaseSnapshot& snapshot, ExportFormat format, const ExportHeading& heading,
                 std::FILE* out, std::string* error);

// "YYYY-MM-DD HH:MM:SS" of calendar `seconds` in local time.
std::string localDateTime(int64_t seconds);

// `field` as one RFC 4180 field: quoted when it holds a quote, comma, CR or LF.
void appendCsvField(std::string_view field, std::string* out);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_EXPORTS_NOTE_EXPORT_H_
