// Writes small PDF documents for the tests and benchmarks: pages of text lines in Helvetica,
// an optional title, and the odd page without text. The cross-reference table is exact, so
// poppler reads them without repairs.
//
// Contract
// - Pure functions; no files, no threads.
// - A line's text is written as a PDF string in WinAnsi encoding: ASCII reads back as itself,
//   and bytes 0x80-0xFF as windows-1252 (so "\xE9" reads back as U+00E9).
// - The locked form carries a password handler no empty password opens: poppler reports the
//   document as locked.
#ifndef TAMBERLIN_TESTS_SUPPORT_PDF_WRITER_H_
#define TAMBERLIN_TESTS_SUPPORT_PDF_WRITER_H_

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pdf_writer {

struct Page {
  Page(std::vector<std::string> lines = {}, bool image = false)  // NOLINT: braces in tables
      : lines(std::move(lines)), image(image) {}

  std::vector<std::string> lines;  // text lines, top to bottom
  bool image;                      // also draw a one-pixel image (a page of a scan)
};

struct Document {
  Document(std::vector<Page> pages = {}, std::string title = "", bool locked = false)
      : pages(std::move(pages)), title(std::move(title)), locked(locked) {}

  std::vector<Page> pages;
  std::string title;  // written as a PDF string in PDFDocEncoding; none when empty
  bool locked;
};

inline std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

inline std::string contentOf(const Page& page) {
  std::string content;
  int y = 760;
  for (const std::string& line : page.lines) {
    content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + escaped(line) + ") Tj ET\n";
    y -= 16;
  }
  if (page.image) content += "q 100 0 0 100 72 300 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q\n";
  return content;
}

inline std::string write(const Document& document) {
  std::vector<std::string> objects;  // objects[i] is object i + 1
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("");  // the page tree, once the pages' numbers are known
  objects.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string kids;
  for (const Page& page : document.pages) {
    const std::string content = contentOf(page);
    const int pageNumber = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(pageNumber) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(pageNumber + 1) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "endstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " +
               std::to_string(document.pages.size()) + " >>";
  std::string trailerExtra;
  if (!document.title.empty()) {
    objects.push_back("<< /Title (" + escaped(document.title) + ") /Producer (tests) >>");
    trailerExtra += " /Info " + std::to_string(objects.size()) + " 0 R";
  }
  if (document.locked) {
    const std::string noise(64, 'A');
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + noise + "> /U <" + noise +
                      "> /P -44 >>");
    trailerExtra += " /Encrypt " + std::to_string(objects.size()) + " 0 R";
    trailerExtra += " /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  }
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerExtra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace pdf_writer

#endif  // TAMBERLIN_TESTS_SUPPORT_PDF_WRITER_H_
