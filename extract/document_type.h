// What kind of document a downloaded file holds, judged by its first bytes, with its name's
// extension as a hint.
//
// Contract
// - Pure function of its arguments: reads no file, safe from any thread, never fails.
// - PDF: the bytes start with "%PDF-", whatever the name.
// - Image: the bytes start as a PNG, JPEG, WebP, TIFF or GIF file does, whatever the name.
// - HTML: the name ends in .htm, .html or .xhtml (any case; a "?query" wget kept in the name is
//   ignored), or the bytes begin, after an optional byte order mark, white space, comments and
//   an XML declaration, with a doctype for html or an <html>, <head>, <body> or <title> tag.
// - Plain text: the name ends in .txt or has no extension, and the bytes hold no NUL; without
//   the extension they must also be valid UTF-8 (a character cut by the end of the sample is
//   allowed).
// - Anything else is kOther: its text is not indexed.
#ifndef TAMBERLIN_EXTRACT_DOCUMENT_TYPE_H_
#define TAMBERLIN_EXTRACT_DOCUMENT_TYPE_H_

#include <cstddef>
#include <string_view>

namespace tamberlin {

enum class DocumentType { kHtml, kPdf, kPlainText, kImage, kOther };

// How many leading bytes of a file detectDocumentType() wants (fewer when the file is shorter).
constexpr size_t kDocumentSampleBytes = 4096;

// `fileName` is the file's name or path; `firstBytes` its first kDocumentSampleBytes bytes.
DocumentType detectDocumentType(std::string_view fileName, std::string_view firstBytes);

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_DOCUMENT_TYPE_H_
