// A strict RFC 4180 reader for tests: records end in CRLF, fields are separated by commas, a
// quoted field may hold anything with its quotes doubled. Anything else (a bare LF or CR outside
// quotes, a quote inside an unquoted field, text after a closing quote) is an error.
#ifndef TAMBERLIN_TESTS_UNIT_CSV_READER_H_
#define TAMBERLIN_TESTS_UNIT_CSV_READER_H_

#include <optional>
#include <string>
#include <vector>

using CsvRecord = std::vector<std::string>;

// The records of `text`, or nothing when it is not RFC 4180 with CRLF record ends.
inline std::optional<std::vector<CsvRecord>> readCsv(const std::string& text) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '"') {
      for (++at;; ++at) {
        if (at >= text.size()) return std::nullopt;  // unterminated
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        field += text[at];
      }
    } else {
      while (at < text.size() && text[at] != ',' && text[at] != '\r') {
        if (text[at] == '"' || text[at] == '\n') return std::nullopt;
        field += text[at++];
      }
    }
    if (at < text.size() && text[at] == ',') {
      record.push_back(std::move(field));
      field.clear();
      ++at;
      continue;
    }
    if (text.compare(at, 2, "\r\n") != 0) return std::nullopt;
    at += 2;
    record.push_back(std::move(field));
    field.clear();
    records.push_back(std::move(record));
    record.clear();
  }
  return records;
}

#endif  // TAMBERLIN_TESTS_UNIT_CSV_READER_H_
