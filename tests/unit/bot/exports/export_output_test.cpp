// The exported documents byte for byte: a fixture database with every kind of row an export
// reads (notes deleted and not, texts with fences, line ends and stray bytes, links with their
// download outcomes, reminders, the page index, settings, a table added later) gives exactly the
// recorded documents in tests/data/export/, in every format.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bot/exports/export_file.h"
#include "db/database.h"
#include "db/schema.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_folder.h"

using namespace tamberlin;

namespace {

// Binary mode keeps carriage returns and stray bytes as they are, so the comparison is byte for
// byte; a missing file reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fixture: fixed times, fixed ids, so the documents never change unless the export does.
bool makeFixture(const std::string& path) {
  Database database;
  if (!database.open(path.c_str(), true)) return false;
  // kPageTableStatements ends with a null pointer; its statements run first so the page inserts
  // further down have tables to go into.
  for (const char* const* statement = kPageTableStatements; *statement != nullptr; ++statement) {
    if (!database.execute(*statement)) return false;
  }
  // Each step must succeed, and the last call runs many statements at once. Note 5 points at
  // messages row 5, which is never inserted, so one note has no text row; downloads 1 and 3 name
  // the same link; extra holds a blob and a real, with one row all NULL; pair is a WITHOUT ROWID
  // table filled out of key order.
  return database.execute(kDownloadTableStatement) && database.execute(kReminderTableStatement) &&
         database.execute(kSettingTableStatement) &&
         database.execute(
             "INSERT INTO messages(rowid, contents) VALUES"
             " (1, 'call the plumber, \"today\"'),"
             " (2, 'manuals at http://a.example/x.pdf'),"
             " (3, '```\nfenced code\n```\r\nLatin-1 caf' || x'e9' || ', a `tick` and a,comma'),"
             " (4, 'read http://b.example/ and www.c.example\n'),"
             " (6, 'see the dentist on friday');"
             "INSERT INTO message(id, messageId, added, showCount, readCount, action, deleted)"
             " VALUES (1, 1, 1765960000, 0, 0, 'todo', 0),"
             " (2, 2, 1765960600, 2, 1, 'store', 1),"
             " (3, 3, 1765961200, 0, 0, '', 0),"
             " (4, 4, 1765961800, 0, 3, 'download', 0),"
             " (5, 5, 1765962400, 0, 0, 'store', 0),"
             " (6, 6, 1765963000, 0, 0, 'remind', 0);"
             "INSERT INTO url(id, messageId, url, visitedCount, added) VALUES"
             " (1, 2, 'http://a.example/x.pdf', 0, 1765960600),"
             " (2, 4, 'http://b.example/', 1, 1765961800),"
             " (3, 4, 'www.c.example', 0, 1765961800);"
             "INSERT INTO download(id, messageId, urlId, link, listFile, folder, state) VALUES"
             " (1, 4, 3, 'www.c.example', '/d/4/1.txt', '/d/4/', 'failed'),"
             " (2, 4, 2, 'http://b.example/', '/d/4/0.txt', '/d/4/', 'succeeded'),"
             " (3, 4, 3, 'www.c.example', '/d/4/1.txt', '/d/4/', 'pending');"
             "INSERT INTO reminder(id, messageId, due, snooze, rule, firedAt)"
             " VALUES (1, 6, 1766131200, NULL, '', NULL);"
             "INSERT INTO page(rowid, title, body) VALUES (1, 'B', 'the words of page b');"
             "INSERT INTO pageFile(id, downloadId, messageId, link, file)"
             " VALUES (1, 2, 4, 'http://b.example/', '/d/4/index.html');"
             "INSERT INTO pageDone(downloadId, outcome) VALUES (2, 'indexed');"
             "INSERT INTO setting(name, value) VALUES ('automatic backups', 'off');"
             "CREATE TABLE extra(id integer primary key, data blob, share real);"
             "INSERT INTO extra VALUES (1, x'00ff10', 2.5), (2, NULL, NULL);"
             "CREATE TABLE pair(k text primary key, v) WITHOUT ROWID;"
             "INSERT INTO pair VALUES ('b', 2), ('a', 'one');");
}

TEST(ExportOutput, EachFormatIsByteForByteTheRecordedDocument) {
  // The zone is fixed to UTC so any local date or time the documents hold comes out the same on
  // every machine.
  const ScopedTimeZone zone("UTC0");
  TempFolder folder;
  const std::string database = folder.file("fixture.db");
  ASSERT_TRUE(makeFixture(database));
  for (const char* extension : {"md", "json", "csv"}) {
    // The three names are known formats, so the optional is read without a check.
    const ExportFormat format = *exportFormatNamed(extension);
    const std::string target = folder.file(std::string("out.") + extension);
    std::string error;
    // The export's own time is fixed too, at 1766000000, so no time in the documents moves between
    // runs.
    ASSERT_TRUE(exportToFile({database, format, 1766000000}, target, &error)) << error;
    const std::string expected =
        readFile(std::string(TAMBERLIN_TEST_DATA) + "/export/fixture." + extension);
    // An empty expectation would mean the recorded file is missing, which would otherwise pass
    // against an empty export.
    ASSERT_FALSE(expected.empty()) << extension;
    EXPECT_EQ(readFile(target), expected) << extension;
  }
}

}  // namespace
