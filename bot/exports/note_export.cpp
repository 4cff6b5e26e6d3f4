#include "bot/exports/note_export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/utf8.h"

namespace tamberlin {

namespace {

using Json = nlohmann::ordered_json;
using Row = DatabaseSnapshot::Row;
using ValueType = DatabaseSnapshot::ValueType;

constexpr char kFormatName[] = "tamberlin-export";
constexpr int kFormatVersion = 1;
// The document collects in memory up to this size before it goes to the file.
constexpr size_t kFlushBytes = 1 << 20;

// The tables that get a name of their own in the JSON document; every other one goes under
// "tables". `message` and `messages` together are the notes.
struct NamedTable {
  const char* table;
  const char* key;
};
constexpr NamedTable kNamedTables[] = {
    {"url", "links"},
    {"download", "downloads"},
    {"reminder", "reminders"},
};

// The document as it is written: collected, and handed to the file in large pieces.
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) { text_.reserve(kFlushBytes + (64 << 10)); }
  std::string& text() { return text_; }
  Output& operator<<(std::string_view piece) {
    text_.append(piece);
    return *this;
  }
  // Writes what has collected when it is large (always with `force`). False on a write error.
  bool flush(bool force = false) {
    if (!ok_ || (!force && text_.size() < kFlushBytes)) return ok_;
    if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) {
      ok_ = false;
    }
    text_.clear();
    if (force && ok_ && std::fflush(file_) != 0) ok_ = false;
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  std::FILE* file_;
  std::string text_;
  bool ok_ = true;
};

std::string quotedIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

Json valueOf(const Row& row, int column) {
  switch (row.type(column)) {
    case ValueType::kInteger:
      return row.integer(column);
    case ValueType::kReal: {
      const double value = row.real(column);
      return std::isfinite(value) ? Json(value) : Json(nullptr);
    }
    case ValueType::kText:
      return validUtf8(row.bytes(column));
    case ValueType::kBlob:
      return hexOf(row.bytes(column));
    case ValueType::kNull:
      break;
  }
  return nullptr;
}

Json objectOf(const Row& row) {
  Json object = Json::object();
  for (int column = 0; column < row.columnCount(); ++column) {
    object[row.name(column)] = valueOf(row, column);
  }
  return object;
}

// Texts are valid UTF-8 already (valueOf); `replace` only guards against a byte that slipped
// through, writing U+FFFD for it rather than failing the export.
void appendJson(const Json& value, Output* out) {
  out->text() += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes the rows of `sql` as a JSON array, one object a line.
bool writeJsonRows(DatabaseSnapshot& snapshot, const std::string& sql, Output* out,
                   std::string* error) {
  bool first = true;
  *out << "[";
  const bool read = snapshot.forEachRow(
      sql,
      [&](const Row& row) {
        *out << (first ? "\n    " : ",\n    ");
        first = false;
        appendJson(objectOf(row), out);
        out->flush();
      },
      error);
  *out << (first ? "]" : "\n  ]");
  return read && out->ok();
}

// Every row of a table other than the notes, with its rowid where it has one.
bool writeJsonTable(DatabaseSnapshot& snapshot, const DatabaseSnapshot::Table& table, Output* out,
                    std::string* error) {
  const std::string name = quotedIdentifier(table.name);
  // A full-text table's rowid is no column of `*`; an ordinary one's usually is (id), so it is
  // only used for the order. A table without rowid is read in its own order.
  const std::string withRowid = table.fullText
                                    ? "SELECT rowid AS rowid, * FROM " + name + " ORDER BY rowid"
                                    : "SELECT * FROM " + name + " ORDER BY rowid";
  std::string ignored;
  if (snapshot.forEachRow(
          "SELECT rowid FROM " + name + " LIMIT 1", [](const Row&) {}, &ignored)) {
    return writeJsonRows(snapshot, withRowid, out, error);
  }
  return writeJsonRows(snapshot, "SELECT * FROM " + name, out, error);
}

// The notes with every column of their bookkeeping row and their text.
const char kAllNoteColumns[] =
    "SELECT message.*, messages.contents AS text FROM message LEFT JOIN messages ON "
    "messages.rowid=message.messageId ORDER BY message.id";

std::string isoLocalTime(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (localtime_r(&time, &parts) == nullptr) return "";
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &parts);
  // %z gives +0100; ISO 8601 as JSON readers expect it writes +01:00.
  std::string iso(text, length);
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

bool writeJson(DatabaseSnapshot& snapshot, const ExportHeading& heading, Output* out,
               std::string* error) {
  *out << "{\n  \"format\": ";
  appendJson(kFormatName, out);
  *out << ",\n  \"version\": ";
  appendJson(kFormatVersion, out);
  *out << ",\n  \"database\": ";
  appendJson(validUtf8(heading.databaseName), out);
  *out << ",\n  \"exported\": ";
  appendJson(isoLocalTime(heading.exportedAtSeconds), out);
  *out << ",\n  \"notes\": ";
  if (!writeJsonRows(snapshot, kAllNoteColumns, out, error)) return false;

  std::vector<std::string> done = {"message", "messages"};
  for (const NamedTable& named : kNamedTables) {
    const bool present = snapshot.hasTable(named.table);
    // The links are always there for a reader, even from a database that lost its table.
    if (!present && std::string(named.table) != "url") continue;
    *out << ",\n  ";
    appendJson(named.key, out);
    *out << ": ";
    if (!present) {
      *out << "[]";
      continue;
    }
    for (const DatabaseSnapshot::Table& table : snapshot.tables()) {
      if (table.name == named.table && !writeJsonTable(snapshot, table, out, error)) return false;
    }
    done.push_back(named.table);
  }

  *out << ",\n  \"tables\": {";
  bool first = true;
  for (const DatabaseSnapshot::Table& table : snapshot.tables()) {
    if (std::find(done.begin(), done.end(), table.name) != done.end()) continue;
    *out << (first ? "\n    " : ",\n    ");
    first = false;
    appendJson(validUtf8(table.name), out);
    *out << ": ";
    if (!writeJsonTable(snapshot, table, out, error)) return false;
  }
  *out << (first ? "}\n}\n" : "\n  }\n}\n");
  return out->ok();
}

// --- Markdown and CSV: one record per note with its links ---

// One note as Markdown and CSV show it.
struct NoteRecord {
  int64_t id = 0;
  int64_t added = 0;
  std::string action;
  bool deleted = false;
  std::string text;
  std::vector<std::pair<std::string, std::string>> links;  // link, download state ("" none)
};

// Reads the notes in id order, each with its links, and hands each to `note`. Row by row: memory
// holds one note whatever the number of notes, links and downloads.
bool forEachNote(DatabaseSnapshot& snapshot, const std::function<void(const NoteRecord&)>& note,
                 std::string* error) {
  const bool withLinks = snapshot.hasTable("url");
  // The outcome of each link taken for download: its last download row. The index is the
  // copy's own, for this lookup.
  const bool withStates = withLinks && snapshot.hasTable("download");
  if (withStates &&
      !snapshot.addIndex(
          "CREATE INDEX IF NOT EXISTS tamberlin_export_download_urlId ON download(urlId, id)",
          error)) {
    return false;
  }
  // One row per note and link (one row for a note without links), in note order, so a note is
  // complete when the next one begins. The url lookup uses its index on messageId.
  const std::string sql =
      std::string(
          "SELECT message.id, message.added, message.action, message.deleted, "
          "messages.contents, ") +
      (withLinks ? "url.id, url.url" : "NULL, NULL") +
      (withStates ? ", (SELECT state FROM download WHERE download.urlId=url.id ORDER BY "
                    "download.id DESC LIMIT 1)"
                  : ", NULL") +
      " FROM message LEFT JOIN messages ON messages.rowid=message.messageId" +
      (withLinks ? " LEFT JOIN url ON url.messageId=message.id ORDER BY message.id, url.id"
                 : " ORDER BY message.id");
  NoteRecord current;
  bool any = false;
  const bool read = snapshot.forEachRow(
      sql,
      [&](const Row& row) {
        const int64_t id = row.integer(0);
        if (!any || id != current.id) {
          if (any) note(current);
          any = true;
          current.id = id;
          current.added = row.integer(1);
          current.action = validUtf8(row.bytes(2));
          current.deleted = row.integer(3) != 0;
          current.text.clear();
          appendValidUtf8(row.bytes(4), &current.text);
          current.links.clear();
        }
        if (row.type(6) != ValueType::kNull) {
          current.links.emplace_back(validUtf8(row.bytes(6)), validUtf8(row.bytes(7)));
        }
      },
      error);
  if (read && any) note(current);
  return read;
}

// The longest run of `c` in `text`.
size_t longestRun(std::string_view text, char c) {
  size_t longest = 0;
  size_t run = 0;
  for (char at : text) {
    run = at == c ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// `text` as an inline code span, whatever backticks and line ends it holds.
std::string codeSpan(std::string_view text) {
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  const std::string ticks(longestRun(flat, '`') + 1, '`');
  const bool pad = !flat.empty() && (flat.front() == '`' || flat.back() == '`');
  return ticks + (pad ? " " : "") + flat + (pad ? " " : "") + ticks;
}

std::string downloadOutcome(const std::string& state) {
  if (state == "succeeded") return "downloaded";
  if (state == "failed") return "download failed";
  if (state == "pending") return "download pending";
  return "download " + state;
}

bool writeMarkdown(DatabaseSnapshot& snapshot, const ExportHeading& heading, Output* out,
                   std::string* error) {
  int64_t notes = 0;
  int64_t deleted = 0;
  if (!snapshot.forEachRow(
          "SELECT count(*), count(CASE WHEN deleted THEN 1 END) FROM message",
          [&](const Row& row) {
            notes = row.integer(0);
            deleted = row.integer(1);
          },
          error)) {
    return false;
  }
  *out << "# Notes from " << validUtf8(heading.databaseName) << "\n\nExported "
       << localDateTime(heading.exportedAtSeconds) << " (local time): " << std::to_string(notes)
       << (notes == 1 ? " note" : " notes") << ", " << std::to_string(deleted) << " deleted.\n";
  const bool read = forEachNote(
      snapshot,
      [&](const NoteRecord& note) {
        *out << "\n## Note " << std::to_string(note.id) << (note.deleted ? " (deleted)" : "")
             << "\n\n"
             << localDateTime(note.added) << " · " << codeSpan(note.action)
             << (note.deleted ? " · deleted" : "") << "\n\n";
        const std::string fence(std::max<size_t>(3, longestRun(note.text, '`') + 1), '`');
        // Always a line end of its own before the closing fence, so a text that ends in one
        // keeps it: the reader drops exactly one.
        *out << fence << "\n" << note.text << "\n" << fence << "\n";
        if (!note.links.empty()) {
          *out << "\nLinks:\n\n";
          for (const auto& [link, state] : note.links) {
            *out << "- " << codeSpan(link);
            if (!state.empty()) *out << ": " << downloadOutcome(state);
            *out << "\n";
          }
        }
        out->flush();
      },
      error);
  return read && out->ok();
}

bool writeCsv(DatabaseSnapshot& snapshot, Output* out, std::string* error) {
  *out << "id,date,time,action,deleted,text,links\r\n";
  std::string links;
  const bool read = forEachNote(
      snapshot,
      [&](const NoteRecord& note) {
        const std::string when = localDateTime(note.added);
        const size_t blank = when.find(' ');
        *out << std::to_string(note.id) << "," << when.substr(0, blank) << ","
             << (blank == std::string::npos ? "" : when.substr(blank + 1)) << ",";
        appendCsvField(note.action, &out->text());
        *out << (note.deleted ? ",yes," : ",no,");
        appendCsvField(note.text, &out->text());
        *out << ",";
        links.clear();
        for (const auto& link : note.links) {
          if (!links.empty()) links += '\n';
          links += link.first;
        }
        appendCsvField(links, &out->text());
        *out << "\r\n";
        out->flush();
      },
      error);
  return read && out->ok();
}

}  // namespace

std::optional<ExportFormat> exportFormatNamed(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "md") return ExportFormat::kMarkdown;
  if (lower == "json") return ExportFormat::kJson;
  if (lower == "csv") return ExportFormat::kCsv;
  return std::nullopt;
}

std::optional<ExportFormat> exportFormatOfFile(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return exportFormatNamed(name.substr(dot + 1));
}

const char* extensionOf(ExportFormat format) {
  switch (format) {
    case ExportFormat::kMarkdown:
      return "md";
    case ExportFormat::kCsv:
      return "csv";
    case ExportFormat::kJson:
      break;
  }
  return "json";
}

const char* mediaTypeOf(ExportFormat format) {
  switch (format) {
    case ExportFormat::kMarkdown:
      return "text/markdown; charset=utf-8";
    case ExportFormat::kCsv:
      return "text/csv; charset=utf-8";
    case ExportFormat::kJson:
      break;
  }
  return "application/json";
}

std::string localDateTime(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (localtime_r(&time, &parts) == nullptr) return "";
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts));
}

void appendCsvField(std::string_view field, std::string* out) {
  if (field.find_first_of("\",\r\n") == std::string_view::npos) {
    out->append(field);
    return;
  }
  out->push_back('"');
  for (char c : field) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

bool writeExport(DatabaseSnapshot& snapshot, ExportFormat format, const ExportHeading& heading,
                 std::FILE* out, std::string* error) {
  Output output(out);
  bool ok = false;
  switch (format) {
    case ExportFormat::kMarkdown:
      ok = writeMarkdown(snapshot, heading, &output, error);
      break;
    case ExportFormat::kJson:
      ok = writeJson(snapshot, heading, &output, error);
      break;
    case ExportFormat::kCsv:
      ok = writeCsv(snapshot, &output, error);
      break;
  }
  if (!ok && output.ok()) return false;  // a read failed: `error` says why
  if (!output.flush(true)) {
    *error = "Could not write the export.";
    return false;
  }
  return true;
}

}  // namespace tamberlin
