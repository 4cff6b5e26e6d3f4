// What a path names, seen as a note database, found without changing anything there: so the bot
// can refuse a file before it lets go of the database it has.
//
// Contract
// - inspectDatabaseFile() only reads: it opens an SQLite file read-only and reads its list of
//   tables; it never creates, writes or locks a file for writing.
// - A path that begins with "file:" names the relative file of that name, as Database::open
//   reads it.
// - Errors are values; any thread (SQLite is used in its thread-safe mode, one connection per
//   call).
#ifndef TAMBERLIN_DB_DATABASE_FILE_H_
#define TAMBERLIN_DB_DATABASE_FILE_H_

#include <cstdint>

namespace tamberlin {

enum class DatabaseFileKind {
  kNoPath,        // a null or empty path: SQLite would open a temporary database
  kAbsent,        // nothing there (or nothing this process may read): opening creates it
  kEmpty,         // a file of zero bytes, or an SQLite database without a single table
  kNoteDatabase,  // an SQLite database with every table of the note schema
  kFolder,
  kNotSqlite,      // a file whose bytes are not an SQLite database
  kOtherDatabase,  // an SQLite database with tables, but not all of the note schema's
};

DatabaseFileKind inspectDatabaseFile(const char* path);

// The number of notes in the note database at `path` (deleted ones included: they stay
// findable), read-only like inspectDatabaseFile(). False when the file cannot be read as one.
bool countNotes(const char* path, int64_t* count);

}  // namespace tamberlin

#endif  // TAMBERLIN_DB_DATABASE_FILE_H_
