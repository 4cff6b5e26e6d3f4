/*
 * Keeps the full-text index of downloaded files in raw SQL run on a borrowed Database, where every
 * text enters a statement only through literal(). The row callbacks turn result rows into
 * DownloadRow, PageHit or plain strings, skipping rows that are too short instead of failing the
 * query. store() and forgetUnreadFilesOnce() each run inside one Transaction and commit only after
 * every statement succeeded. The pageDone table links them to unindexedDownloads(), which lists
 * succeeded downloads that have no pageDone row.
 */
#include "bot/pages/page_index.h"

#include <cstdlib>
#include <string>

#include "bot/common/sql_text.h"
#include "db/fts_rank.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

// A title's words say more about a page than the same words somewhere in its body.
constexpr char kColumnWeights[] = "2.0, 1.0";
// Words of context a snippet shows around the match (FTS4 allows up to 64).
constexpr int kSnippetWords = 15;

// Wraps quoteSql's escaped text in single quotes, so a text like abc enters the statement as
// 'abc'.
std::string literal(const std::string& text) {
  return "'" + *quoteSql(text.c_str()) + "'";
}

// An SQL NULL column reads as an empty string.
std::string text(char** columns, int i) {
  return columns[i] != nullptr ? columns[i] : "";
}

// Rows with fewer than five columns or without an id are skipped. A NULL messageId reads as 0, and
// atol also gives 0 for text that is not a number. Returning 0 lets the query go on to the next
// row.
int collectDownloadRow(void* context, int columnCount, char** columns) {
  if (columnCount < 5 || columns[0] == nullptr) return 0;
  static_cast<std::vector<DownloadRow>*>(context)->push_back(
      {static_cast<int32_t>(std::atol(columns[0])),
       static_cast<int32_t>(std::atol(columns[1] != nullptr ? columns[1] : "0")), text(columns, 2),
       text(columns, 3), text(columns, 4)});
  return 0;
}

// Columns come in searchStatement's order: messageId, link, snippet.
int collectHit(void* context, int columnCount, char** columns) {
  if (columnCount < 3) return 0;
  static_cast<std::vector<PageHit>*>(context)->push_back(
      {static_cast<int32_t>(std::atol(columns[0] != nullptr ? columns[0] : "0")), text(columns, 1),
       text(columns, 2)});
  return 0;
}

int collectFirstColumn(void* context, int columnCount, char** columns) {
  if (columnCount < 1) return 0;
  static_cast<std::vector<std::string>*>(context)->push_back(text(columns, 0));
  return 0;
}

// The column order matches collectDownloadRow's indexes 0 to 4. The trailing space lets a WHERE
// clause be appended directly.
constexpr char kDownloadColumns[] = "SELECT id, messageId, link, listFile, folder FROM download ";

}  // namespace

bool PageIndex::createTables() {
  // The list ends with a null pointer. The loop stops at the first failing statement, and the
  // statements run before it stay applied.
  for (const char* const* statement = kPageTableStatements; *statement != nullptr; ++statement) {
    if (!database_->execute(*statement)) return false;
  }
  return true;
}

bool PageIndex::store(const DownloadRow& download, const std::vector<IndexedDocument>& documents) {
  Transaction transaction(database_);
  if (!transaction.ok()) return false;
  const std::string id = std::to_string(download.id);
  // A download read before (its outcome was not sent before a stop, so it ran again) keeps only
  // its newest files.
  if (!database_->execute(("DELETE FROM page WHERE docid IN (SELECT id FROM pageFile WHERE "
                           "downloadId=" +
                           id + "); DELETE FROM pageFile WHERE downloadId=" + id)
                              .c_str())) {
    return false;
  }
  // Each pageFile insert must come just before its page insert, because the page's docid is taken
  // from lastInsertId. That makes page.docid equal pageFile.id, the key that searchStatement joins
  // on.
  for (const IndexedDocument& document : documents) {
    if (!database_->execute(("INSERT INTO pageFile(downloadId, messageId, link, file) VALUES(" +
                             id + ", " + std::to_string(download.messageId) + ", " +
                             literal(download.link) + ", " + literal(document.file) + ")")
                                .c_str()) ||
        !database_->execute(("INSERT INTO page(docid, title, body) VALUES(" +
                             std::to_string(database_->lastInsertId()) + ", " +
                             literal(document.title) + ", " + literal(document.body) + ")")
                                .c_str())) {
      return false;
    }
  }
  // A download with no documents is still marked done, but as 'not indexed', so
  // forgetUnreadFilesOnce can clear the mark later.
  const char* outcome = documents.empty() ? "not indexed" : "indexed";
  if (!database_->execute(("INSERT OR REPLACE INTO pageDone(downloadId, outcome) VALUES(" + id +
                           ", '" + outcome + "')")
                              .c_str())) {
    return false;
  }
  return transaction.commit();
}

// The weights "2.0, 1.0" follow the page table's column order, title before body, so a title match
// counts twice.
std::string PageIndex::searchStatement(const char* query) {
  // CROSS JOIN keeps the full-text table as the outer loop: MATCH picks the pages, and their
  // bookkeeping rows are looked up by primary key.
  return std::string("SELECT pageFile.messageId, pageFile.link, snippet(page, '") + kMatchOpen +
         "', '" + kMatchClose + "', '" + kEllipsis + "', -1, " + std::to_string(kSnippetWords) +
         ") FROM page CROSS JOIN pageFile ON pageFile.id=page.docid WHERE page MATCH " +
         literal(query) + " ORDER BY " + kRankFunctionName + "(matchinfo(page, 'pcnalx'), " +
         kColumnWeights + ") DESC";
}

bool PageIndex::search(const char* query, std::vector<PageHit>* hits) {
  // No query, no statement: the database refuses the empty one with its own text.
  const std::string statement =
      query != nullptr && *query != '\0' ? searchStatement(query) : std::string();
  return database_->execute(statement.c_str(), collectHit, hits);
}

bool PageIndex::forgetUnreadFilesOnce(const std::string& reader) {
  Transaction transaction(database_);
  if (!transaction.ok() || !database_->execute(kSettingTableStatement)) return false;
  std::vector<std::string> values;
  if (!database_->execute("SELECT value FROM setting WHERE name='pageReader'", collectFirstColumn,
                          &values)) {
    return false;
  }
  // The stored reader is already this one, so nothing is forgotten and the transaction is left
  // without a commit.
  if (!values.empty() && values.front() == reader) return true;
  if (!database_->execute("DELETE FROM pageDone WHERE outcome='not indexed'") ||
      !database_->execute(("INSERT OR REPLACE INTO setting(name, value) VALUES('pageReader', " +
                           literal(reader) + ")")
                              .c_str())) {
    return false;
  }
  return transaction.commit();
}

bool PageIndex::unindexedDownloads(std::vector<DownloadRow>* rows) {
  return database_->execute((std::string(kDownloadColumns) +
                             "WHERE state='succeeded' AND id NOT IN (SELECT downloadId FROM "
                             "pageDone) ORDER BY id")
                                .c_str(),
                            collectDownloadRow, rows);
}

bool PageIndex::downloadRow(int32_t id, DownloadRow* row) {
  std::vector<DownloadRow> rows;
  // The id is appended as decimal, so download 12 adds "WHERE id=12" after the column list.
  if (!database_->execute((kDownloadColumns + ("WHERE id=" + std::to_string(id))).c_str(),
                          collectDownloadRow, &rows) ||
      rows.empty()) {
    return false;
  }
  *row = rows.front();
  return true;
}

}  // namespace tamberlin
