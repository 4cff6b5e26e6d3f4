// The SQL that lays out a note database.
#ifndef TAMBERLIN_DB_SCHEMA_H_
#define TAMBERLIN_DB_SCHEMA_H_

namespace tamberlin {

// The tables of a new database file: five statements, then a null end marker. Run in order,
// only for a file that did not exist before it was opened.
extern const char* const kSchemaStatements[];

// The names of the tables that kSchemaStatements make, then a null end marker: a file that has
// them all is a note database.
extern const char* const kSchemaTables[];

// The lookup indexes, each made only when missing, then a null end marker. They change no row
// and no table, so they may be added to any file, also one that older code still reads.
extern const char* const kIndexStatements[];

// The table of downloads, made by the bot when missing on every open (the file's other tables
// and rows stay as they are, so older code still reads it). One row per link taken for download:
// the note (`messageId`), its `url` row (`urlId`), the `link`, the `listFile` the downloader reads,
// the `folder` it saves into, and `state`: 'pending' until the owner has been sent the outcome,
// then 'succeeded' or 'failed'.
extern const char* const kDownloadTableStatement;

// The table of reminders and its lookup indexes, made by the bot when missing on every open, like
// the download table. One row per note that has or had a reminder (`messageId`, the note id):
// `due`, the next regular time (calendar seconds; NULL once a one-off has fired or the reminder
// was cancelled), `snooze`, one extra time asked for by snooze (NULL: none), `rule`, how it
// repeats ('' for a one-off), and `firedAt`, when its last firing was recorded as sent (calendar
// milliseconds; NULL: never). The indexes on `due` and `snooze` keep the next-due query and the
// listing cheap however many reminders wait.
extern const char* const kReminderTableStatement;

// The index of downloaded pages and documents, made by the bot when missing on every open, like
// the download table (the other tables stay as they are). Statements, then a null end marker:
// - `page`: full text (FTS4, Unicode-aware words) of each indexed file: its `title` and `body`;
// - `pageFile`: one row per indexed file, whose id is the file's `page` docid: the download
//   (`downloadId`), its note (`messageId`), the `link` and the saved `file`;
// - `pageDone`: one row per finished download whose files were handled (`outcome` 'indexed' or
//   'not indexed'), so that none is read twice.
extern const char* const kPageTableStatements[];

// The bot's settings for one database, made by the bot when missing on every open (older code
// ignores the table): one row per setting, its `name` and its `value` as text.
extern const char* const kSettingTableStatement;

}  // namespace tamberlin

#endif  // TAMBERLIN_DB_SCHEMA_H_
