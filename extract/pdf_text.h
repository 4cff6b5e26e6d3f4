// The title and text of a PDF document, read with poppler.
//
// Contract
// - Title: the Title of the document's information dictionary, on one line, at most
//   kMaxTitleBytes; empty when it has none.
// - Body: the text of each page in order, one line per line of text poppler finds; pages
//   without a text layer (scanned images, empty pages) add nothing. At most `maxBodyBytes`:
//   pages after the body is full are not read.
// - kFailed when poppler cannot open the document (not a PDF, damaged past repair) or it is
//   locked by a password; a document encrypted only against changes but readable without a
//   password is read. Poppler's complaints about damaged files are dropped, never printed.
// - Nothing throws: a library exception is kFailed. Not safe to run on two threads at once
//   (poppler's error output is set process-wide).
#ifndef TAMBERLIN_EXTRACT_PDF_TEXT_H_
#define TAMBERLIN_EXTRACT_PDF_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "extract/extracted_text.h"

namespace tamberlin {

// Reads the file at `path`; poppler reads it in pieces as it needs them, never all at once.
ExtractionResult extractPdfFile(const std::string& path, size_t maxBodyBytes, ExtractedText* out);

// Reads a document held in memory.
ExtractionResult extractPdfData(std::string_view data, size_t maxBodyBytes, ExtractedText* out);

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_PDF_TEXT_H_
