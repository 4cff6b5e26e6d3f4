// Exports of the notes: every note, link and flag as stored, tricky texts through each format,
// clear failures that leave no file, and consistent exports while another connection stores.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "bot/common/sql_text.h"
#include "bot/exports/export_file.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/csv_reader.h"
#include "tests/unit/db_rows.h"

using namespace tamberlin;
using Json = nlohmann::json;

namespace {

// Binary mode, so line ends and stray bytes come back unchanged; a missing file gives an empty
// string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sorted, so the lists compare the same whatever order the directory gives.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Exports the harness's database in `format` to a file in its folder; the file's bytes.
std::string exportOf(BotHarness& harness, ExportFormat format) {
  // extensionOf gives the format's file extension, so each format writes its own out.* file and a
  // later export in the same format replaces it.
  const std::string target = harness.folder.file(std::string("out.") + extensionOf(format));
  std::string error;
  // The time passed in is fixed at 1'800'000'000 seconds; on failure the error is shown, but the
  // target is still read and the test goes on with whatever is there.
  EXPECT_TRUE(
      exportToFile({harness.folder.file("notes.db"), format, 1'800'000'000}, target, &error))
      << error;
  return readFile(target);
}

// The fenced text of each "## Note N" section of a Markdown export, by note id.
std::map<int, std::string> markdownTexts(const std::string& document) {
  std::map<int, std::string> texts;
  std::istringstream lines(document);
  std::string line;
  int note = 0;
  // A heading line sets the note; std::stoi stops at the first non-digit, so "## Note 2 (deleted)"
  // gives 2.
  while (std::getline(lines, line)) {
    if (line.rfind("## Note ", 0) == 0) {
      note = std::stoi(line.substr(8));
      continue;
    }
    // Only the first line starting with three backticks after a heading opens a text. The exact
    // line is kept as the fence, so a longer fence, such as four backticks, is not closed by three
    // backticks inside the text.
    if (note == 0 || line.rfind("```", 0) != 0) continue;
    const std::string fence = line;
    // std::getline drops only the \n, so a \r before it stays in the text and CRLF line ends come
    // back whole.
    std::string text;
    while (std::getline(lines, line) && line != fence) text += line + "\n";
    if (!text.empty()) text.pop_back();  // the line end the exporter added before the fence
    texts[note] = text;
    // Resetting the note means any later fenced block of the same note is ignored until the next
    // heading.
    note = 0;
  }
  return texts;
}

TEST(Utf8Text, EachInvalidStretchBecomesOneReplacementCharacter) {
  const std::string r = kReplacementCharacter;
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  };
  // The expected texts show the rule: a truncated sequence is one stretch, while an overlong form,
  // a surrogate or a code point above U+10FFFF gives one replacement for each of its bytes; for
  // example 0xE0 0x80 0xAF gives three.
  const Case cases[] = {
      {"ascii", "plain text", "plain text"},
      {"two, three and four bytes", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x8E\x89",
       "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x8E\x89"},
      {"stray continuation",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"truncated three-byte sequence",
       "a\xE2\x82"
       "b",
       "a" + r + "b"},
      {"truncated at the end", "ab\xF0\x9F\x8E", "ab" + r},
      {"overlong slash: two stretches", "\xC0\xAF", r + r},
      {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"byte never used", "x\xFFy", "x" + r + "y"},
      {"Latin-1 word", "caf\xE9!", "caf" + r + "!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validUtf8(c.bytes), c.expected) << c.what;
    // isValidUtf8 must be true exactly when validUtf8 leaves the bytes as they are.
    EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.expected) << c.what;
  }
}

TEST(ExportRoundTrip, JsonHoldsEveryNoteLinkAndDownloadAsStored) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  harness.fromOwner("todo:call the plumber");
  // Ten minutes pass on the harness clock, so the first two notes have different added times.
  harness.advanceSeconds(600);
  harness.fromOwner("store:manuals at http://a.example/x.pdf and www.b.example/y");
  harness.fromOwner("idea:a bot that keeps notes");
  harness.fromOwner("delete:2");
  harness.fromOwner("pasted text without action");
  harness.fromOwner("custom:work");
  harness.fromOwner("show:1");  // counts nothing, but must change nothing either
  harness.replies();
  Database& database = harness.bot.database();
  // A download row made directly and then marked failed, so the downloads array carries a stored
  // outcome to compare.
  ASSERT_TRUE(database.execute(
      sql::insertDownload(2, 1, "http://a.example/x.pdf", "/l/0.txt", "/d/2/").c_str()));
  ASSERT_TRUE(database.execute("UPDATE download SET state='failed'"));

  const Json document = Json::parse(exportOf(harness, ExportFormat::kJson));
  EXPECT_EQ(document["format"], "tamberlin-export");
  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["database"], "notes.db");

  // Every column of every row, compared with what SQLite reads from the file.
  const auto rowsOf = [](const Json& objects, const std::vector<std::string>& keys) {
    // Each JSON object becomes one row text: values joined by '|', strings as they are, null as
    // NULL and other values by dump(). at() throws on a missing key, which fails the test.
    std::vector<std::string> rows;
    for (const Json& object : objects) {
      std::string row;
      for (const std::string& key : keys) {
        if (!row.empty()) row += '|';
        const Json& value = object.at(key);
        row += value.is_null()     ? "NULL"
               : value.is_string() ? value.get<std::string>()
                                   : value.dump();
      }
      rows.push_back(row);
    }
    return rows;
  };
  // The LEFT JOIN keeps a note even when its text row is gone, so the export is checked against
  // every note row.
  const std::vector<std::string> noteRowsInFile = queryRows(
      database,
      "SELECT message.id, message.messageId, message.added, message.showCount, message.readCount, "
      "message.action, message.deleted, messages.contents FROM message LEFT JOIN messages ON "
      "messages.rowid=message.messageId ORDER BY message.id");
  // Four notes, ids 1 to 4, in id order; the export's notes array must follow the same order.
  ASSERT_EQ(noteRowsInFile.size(), 4u);
  EXPECT_EQ(rowsOf(document["notes"], {"id", "messageId", "added", "showCount", "readCount",
                                       "action", "deleted", "text"}),
            noteRowsInFile);
  EXPECT_EQ(rowsOf(document["links"], {"id", "messageId", "url", "visitedCount", "added"}),
            queryRows(database, "SELECT id, messageId, url, visitedCount, added FROM url"));
  EXPECT_EQ(rowsOf(document["downloads"],
                   {"id", "messageId", "urlId", "link", "listFile", "folder", "state"}),
            queryRows(database, "SELECT * FROM download"));
  // Numbers stay numbers; the deleted note is there, and marked.
  EXPECT_TRUE(document["notes"][1]["deleted"].is_number_integer());
  // Index 1 is note 2, the store that delete:2 removed; index 3 is the pasted note.
  EXPECT_EQ(document["notes"][1]["deleted"], 1);
  EXPECT_EQ(document["notes"][3]["action"], "work");
  // The category table appears by name under tables.
  EXPECT_TRUE(document["tables"].contains("category"));
  // Every database the bot opens has a reminder table; none of these notes names a time.
  ASSERT_TRUE(document.contains("reminders"));
  EXPECT_EQ(document["reminders"].size(), queryRows(database, "SELECT id FROM reminder").size());
}

TEST(ExportRoundTrip, TablesAndColumnsAddedLaterAreExportedByName) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  // storeNote returns the new note's id, 1 in this empty database.
  ASSERT_EQ(harness.bot.feature<NotesFeature>()->storeNote("see the dentist", "remind"), 1);
  Database& database = harness.bot.database();
  // A text column on message, a blob column on reminder with a row holding two bytes, and an fts4
  // table with an explicit rowid, all added after the bot made its tables.
  ASSERT_TRUE(database.execute(
      "ALTER TABLE message ADD COLUMN colour text;"
      "UPDATE message SET colour='blue';"
      "ALTER TABLE reminder ADD COLUMN note blob;"
      "INSERT INTO reminder(messageId, due, note) VALUES(1, 1800003600, x'00ff');"
      "CREATE VIRTUAL TABLE clipping USING fts4(url, body);"
      "INSERT INTO clipping(rowid, url, body) VALUES(7, 'http://p.example/', 'page words');"));

  const Json document = Json::parse(exportOf(harness, ExportFormat::kJson));
  EXPECT_EQ(document["notes"][0]["colour"], "blue");
  ASSERT_EQ(document["reminders"].size(), 1u);
  EXPECT_EQ(document["reminders"][0]["messageId"], 1);
  EXPECT_EQ(document["reminders"][0]["due"], 1800003600);
  // A blob is written as lowercase hex, so x'00ff' comes out as "00ff".
  EXPECT_EQ(document["reminders"][0]["note"], "00ff");
  // A full-text table comes with its rowids, without the index's inner tables.
  EXPECT_EQ(document["tables"]["clipping"],
            Json::parse(R"([{"rowid":7,"url":"http://p.example/","body":"page words"}])"));
  // fts4 makes shadow tables such as clipping_content and clipping_segments; none of them, nor
  // messages_content, may be listed.
  for (const auto& [name, rows] : document["tables"].items()) {
    EXPECT_EQ(name.find("clipping_"), std::string::npos) << name;
    EXPECT_NE(name, "messages_content");
  }
}

TEST(ExportRoundTrip, TrickyTextsComeBackFromEveryFormat) {
  // The large text passes 100 KiB of CRLF-ended lines with quotes, commas and a two-byte
  // character, each of which must survive.
  std::string large;
  while (large.size() < 100 * 1024) large += "line, with \"quotes\" and \xC3\xBC\r\n";
  const std::string r = kReplacementCharacter;
  struct Case {
    std::string stored;
    std::string exported;  // the same, but for bytes that are not UTF-8
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"commas, \"quotes\", and 'single' ones", "commas, \"quotes\", and 'single' ones"},
      {"first line\nsecond line\r\nthird", "first line\nsecond line\r\nthird"},
      {"\n\nstarts and ends with line ends\n", "\n\nstarts and ends with line ends\n"},
      {"```\nfenced code\n```\nand ````four````", "```\nfenced code\n```\nand ````four````"},
      {"## looks like a heading\n- and a list", "## looks like a heading\n- and a list"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89"},
      {"Latin-1 caf\xE9 and a stray \x80 byte", "Latin-1 caf" + r + " and a stray " + r + " byte"},
      {large, large},
  };
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  // Notes are stored in case order, so note i+1 holds cases[i]; storeNote gives a positive id on
  // success.
  for (const Case& c : cases)
    ASSERT_GT(harness.bot.feature<NotesFeature>()->storeNote(c.stored.c_str(), "store"), 0);
  // Note 2 is deleted, so every format has to mark it while still exporting its text; -1 is the
  // failure value.
  ASSERT_NE(harness.bot.feature<NotesFeature>()->deleteNote(2), -1);

  const Json json = Json::parse(exportOf(harness, ExportFormat::kJson));
  // readCsv gives no records when the text does not parse as CSV.
  const std::optional<std::vector<CsvRecord>> csv = readCsv(exportOf(harness, ExportFormat::kCsv));
  ASSERT_TRUE(csv.has_value()) << "not RFC 4180";
  const std::string markdown = exportOf(harness, ExportFormat::kMarkdown);
  const std::map<int, std::string> fenced = markdownTexts(markdown);

  // One header record and one record per note, the deleted one included.
  ASSERT_EQ(csv->size(), cases.size() + 1);
  EXPECT_EQ((*csv)[0], (CsvRecord{"id", "date", "time", "action", "deleted", "text", "links"}));
  for (size_t i = 0; i < cases.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    EXPECT_EQ(json["notes"][i]["text"], cases[i].exported) << "JSON, note " << id;
    const CsvRecord& record = (*csv)[i + 1];
    // Seven fields each: id, date, time, action, deleted, text and links.
    ASSERT_EQ(record.size(), 7u) << "CSV, note " << id;
    EXPECT_EQ(record[0], std::to_string(id));
    EXPECT_EQ(record[4], id == 2 ? "yes" : "no") << "CSV, note " << id;
    EXPECT_EQ(record[5], cases[i].exported) << "CSV, note " << id;
    // A note with no fenced block reads as <missing>, so the failure names it instead of throwing
    // from at().
    EXPECT_EQ(fenced.count(id) ? fenced.at(id) : "<missing>", cases[i].exported)
        << "Markdown, note " << id;
  }
  EXPECT_NE(markdown.find("## Note 2 (deleted)\n"), std::string::npos);
  // The Markdown summary line counts the deleted notes.
  EXPECT_NE(markdown.find(", 1 deleted."), std::string::npos);
  // Invalid bytes are replaced, so the whole Markdown document is valid UTF-8 even with the
  // Latin-1 case in it.
  EXPECT_TRUE(isValidUtf8(markdown));
}

TEST(ExportRoundTrip, MarkdownAndCsvListEachNotesLinksWithTheirDownloadOutcome) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  // Two links on two lines of one note, none in the second note, and a www link without a scheme
  // in the third.
  harness.fromOwner("store:first http://a.example/1\nhttp://a.example/2");
  harness.fromOwner("store:none here");
  harness.fromOwner("store:third www.c.example");
  Database& database = harness.bot.database();
  ASSERT_TRUE(database.execute(sql::insertDownload(1, 2, "http://a.example/2", "", "").c_str()));
  ASSERT_TRUE(database.execute("UPDATE download SET state='succeeded'"));

  const std::optional<std::vector<CsvRecord>> csv = readCsv(exportOf(harness, ExportFormat::kCsv));
  ASSERT_TRUE(csv.has_value());
  ASSERT_EQ(csv->size(), 4u);
  // The links column holds a note's links separated by a line end, and is empty for a note with
  // none.
  EXPECT_EQ((*csv)[1][6], "http://a.example/1\nhttp://a.example/2");
  EXPECT_EQ((*csv)[2][6], "");
  EXPECT_EQ((*csv)[3][6], "www.c.example");

  const std::string markdown = exportOf(harness, ExportFormat::kMarkdown);
  // In Markdown each link is in backticks, and only the succeeded one carries ": downloaded".
  EXPECT_NE(markdown.find("Links:\n\n- `http://a.example/1`\n- `http://a.example/2`: downloaded\n"),
            std::string::npos)
      << markdown;
  EXPECT_NE(markdown.find("- `www.c.example`\n"), std::string::npos);
}

TEST(ExportFailure, EachBadDatabaseGivesOneReasonAndLeavesNoFile) {
  TempFolder folder;
  {
    // A real SQLite database whose note tables are dropped.
    Database other;
    ASSERT_TRUE(other.open(folder.file("other.db").c_str(), true));
    ASSERT_TRUE(other.execute("DROP TABLE message; DROP TABLE messages;"));
  }
  // A plain text file, long enough that a header is read from it and rejected.
  std::ofstream(folder.file("text.db")) << "just some text, long enough to be read as a header";
  std::filesystem::create_directory(folder.file("folder.db"));
  struct Case {
    std::string database;
    std::string reason;
  };
  // missing.db is never made; its case also checks that an export does not create it.
  const Case cases[] = {
      {folder.file("missing.db"), "no such database file"},
      {folder.file("other.db"), "without the note tables"},
      {folder.file("text.db"), "not an SQLite database"},
      {folder.file("folder.db"), "is a folder"},
  };
  // The folder's entries before any attempt, compared at the end to show nothing was made.
  const std::vector<std::string> before = folderEntries(folder.path());
  for (const Case& c : cases) {
    // Each bad database is tried in every format, through both the named-file export and the
    // into-folder export.
    for (ExportFormat format : {ExportFormat::kJson, ExportFormat::kMarkdown, ExportFormat::kCsv}) {
      std::string error;
      EXPECT_FALSE(exportToFile({c.database, format, 0}, folder.file("out.json"), &error));
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      std::string written;
      EXPECT_FALSE(exportIntoFolder({c.database, format, 0}, folder.path(), &written, &error));
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
  // Nothing made: no export, no temporary file, and the missing database is still missing.
  EXPECT_EQ(folderEntries(folder.path()), before);
}

TEST(ExportFailure, AnExistingFileIsReplacedOnlyByACompleteExport) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  ASSERT_EQ(harness.bot.feature<NotesFeature>()->storeNote("kept"), 1);
  const std::string target = harness.folder.file("out.json");
  std::ofstream(target) << "the old export";
  std::string error;
  // A failing export, here from a database that does not exist, leaves the old file's contents in
  // place.
  EXPECT_FALSE(
      exportToFile({harness.folder.file("gone.db"), ExportFormat::kJson, 0}, target, &error));
  EXPECT_EQ(readFile(target), "the old export");
  // A target in a folder that does not exist fails, and the error names that folder.
  EXPECT_FALSE(exportToFile({harness.folder.file("notes.db"), ExportFormat::kJson, 0},
                            harness.folder.file("no-such-folder/out.json"), &error));
  EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;

  // Only a complete export replaces the old contents, and the file it leaves has mode 0600.
  ASSERT_TRUE(
      exportToFile({harness.folder.file("notes.db"), ExportFormat::kJson, 0}, target, &error));
  EXPECT_EQ(Json::parse(readFile(target))["notes"][0]["text"], "kept");
  struct stat facts {};
  ASSERT_EQ(::stat(target.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  // Only the database, its download folder and the export: no temporary file is left.
  EXPECT_EQ(folderEntries(harness.folder.path()),
            (std::vector<std::string>{"downloads", "notes.db", "out.json"}));
}

TEST(ExportIntoFolder, NamesAfterTheDatabaseAndTimeAndNeverReplaces) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  ASSERT_EQ(harness.bot.feature<NotesFeature>()->storeNote("one"), 1);
  const std::string folder = harness.folder.file("exports");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const ExportRequest request{harness.folder.file("notes.db"), ExportFormat::kCsv, 1'800'000'000};
  // The file name joins the database's stem, a stamp of nowSeconds in local time and the format's
  // extension.
  const std::string name = exportFileName(request.databasePath, request.format, request.nowSeconds);
  // "YYYY-MM-DD HH:MM:SS" as "YYYYMMDD-HHMMSS".
  std::string stamp;
  // Keeps the digits and turns the space into '-', so a time such as 2027-01-15 08:00:00 becomes
  // 20270115-080000.
  for (char c : localDateTime(request.nowSeconds)) {
    if (c == ' ') stamp += '-';
    if (std::isdigit(static_cast<unsigned char>(c))) stamp += c;
  }
  EXPECT_EQ(name, "notes-" + stamp + ".csv");
  std::vector<std::string> written(3);
  std::string error;
  // The same request three times within one second: the first keeps the plain name and the later
  // ones add -2 and -3 instead of replacing it.
  for (std::string& path : written) {
    ASSERT_TRUE(exportIntoFolder(request, folder, &path, &error)) << error;
  }
  // Drops the four characters of ".csv" to get the name's stem inside the folder.
  const std::string stem = folder + "/" + name.substr(0, name.size() - 4);
  EXPECT_EQ(written, (std::vector<std::string>{stem + ".csv", stem + "-2.csv", stem + "-3.csv"}));
  EXPECT_EQ(folderEntries(folder).size(), 3u);  // no temporary file left beside them
}

// A writer stores notes through its own connection, as a running bot would, while exports run:
// each export is one consistent state (the first N notes, complete), and no store fails.
TEST(ExportWhileStoring, EveryExportHoldsAPrefixAndNoStoreFails) {
  TempFolder folder;
  const std::string path = folder.file("notes.db");
  {
    // The first connection makes the database and closes before the writer opens its own.
    Database create;
    ASSERT_TRUE(create.open(path.c_str(), true));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> stored{0};
  std::atomic<int> failed{0};
  std::thread writer([&] {
    Database database;
    if (!database.open(path.c_str(), false)) {
      ++failed;
      return;
    }
    // Bounded, whatever happens to the exports.
    for (int n = 1; n <= 5000 && !stop; ++n) {
      // Each note and its bookkeeping row go in one transaction, so an export sees both or
      // neither; any failing step stops the writer and counts one failure.
      Transaction transaction(&database);
      const bool ok =
          transaction.ok() &&
          database.execute(sql::insertNote(("note " + std::to_string(n)).c_str()).c_str()) &&
          database.execute(sql::insertBookkeeping(database.lastInsertId(), n).c_str()) &&
          transaction.commit();
      if (!ok) {
        ++failed;
        return;
      }
      ++stored;
    }
  });
  struct StopWriter {
    std::atomic<bool>& stop;
    std::thread& writer;
    // Runs on every way out of the test, early ASSERT returns included, so the writer is stopped
    // and joined; a still joinable std::thread calls std::terminate when destroyed.
    ~StopWriter() {
      stop = true;
      writer.join();
    }
  } stopWriter{stop, writer};

  // On a loaded machine the writer may not have run yet: the exports start once it has stored.
  for (int wait = 0; wait < 1000 && stored == 0 && failed == 0; ++wait) {
    // Waits up to 1000 times 10 ms, ten seconds in all, for the first stored note or a failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<size_t> sizes;
  for (int round = 0; round < 5; ++round) {
    const std::string target = folder.file("round.json");
    std::string error;
    ASSERT_TRUE(exportToFile({path, ExportFormat::kJson, 0}, target, &error)) << error;
    const Json document = Json::parse(readFile(target));
    const Json& notes = document["notes"];
    // Ids and texts must run 1, 2, 3 without a gap, so each export holds exactly the first N
    // notes.
    for (size_t i = 0; i < notes.size(); ++i) {
      ASSERT_EQ(notes[i]["id"], i + 1) << "round " << round;
      ASSERT_EQ(notes[i]["text"], "note " + std::to_string(i + 1)) << "round " << round;
    }
    sizes.push_back(notes.size());
  }
  stop = true;
  EXPECT_EQ(failed, 0);
  // A later export never holds fewer notes than an earlier one, since the writer only adds.
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  // stored above zero shows the writer did run during the test.
  EXPECT_GT(stored, 0);
}

}  // namespace
