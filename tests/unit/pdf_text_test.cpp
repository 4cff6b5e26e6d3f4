// The text of PDF documents, written by hand for each case: pages, titles, pages without text,
// locked and damaged files.
#include "extract/pdf_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "extract/utf8.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/temp_folder.h"

using namespace tamberlin;

namespace {

// One row of the extraction table: a label for SCOPED_TRACE, the document pdf_writer builds, and
// the exact title and body extractPdfData must give back, where an empty string means none is
// expected.
struct PdfCase {
  const char* name;
  pdf_writer::Document document;
  std::string title;
  std::string body;
};

TEST(PdfText, ExtractsTheTableOfDocuments) {
  const std::vector<PdfCase> cases = {
      {"OnePage",
       {{{{"Hello world", "Second line"}}}, "A title"},
       "A title",
       "Hello world\nSecond line"},
      {"ManyPagesInOrder",
       {{{{"first page"}}, {{"second page", "more"}}, {{"third page"}}}},
       "",
       "first page\nsecond page\nmore\nthird page"},
      {"EmptyPage", {{{{}}}}, "", ""},
      {"ImageOnlyPage", {{{{}, true}}}, "", ""},
      {"TextBesideEmptyPages", {{{{}}, {{"middle"}}, {{}, true}}}, "", "middle"},
      {"NoPages", {{}}, "", ""},
      {"WindowsEncodedText",
       {{{{"caf\xE9 \x80"
           "5"}}}},
       "",
       "caf\xC3\xA9 \xE2\x82\xAC"
       "5"},
      {"TitleInPdfDocEncoding", {{{{"x"}}}, "Caf\xE9  au\tlait"}, "Caf\xC3\xA9 au lait", "x"},
      {"ParenthesesInText", {{{{"f(x) = \\ y"}}}}, "", "f(x) = \\ y"},
  };
  // ASSERT_EQ inside this loop returns from the whole test, so a case that fails to extract hides
  // every later case; the SCOPED_TRACE label names the one that stopped it.
  for (const PdfCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractedText text;
    // The limit is 1 << 20 = 1048576 bytes, far above any body in the table, so it never shortens
    // the expected text.
    ASSERT_EQ(extractPdfData(pdf_writer::write(c.document), 1 << 20, &text),
              ExtractionResult::kExtracted);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.body, c.body);
  }
}

TEST(PdfText, UnreadableDocumentsFail) {
  // The document is written with its third field set to true, the only such one here, and it must
  // fail like the damaged inputs below.
  pdf_writer::Document locked{{{{"secret"}}}, "", true};
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"Locked", pdf_writer::write(locked)},
      {"GarbageAfterMagic", "%PDF-1.4\n" + std::string(2000, '\x9A') + "\n%%EOF\n"},
      {"OnlyMagic", "%PDF-"},
      {"NotAPdf", "<html><body>x</body></html>"},
      {"Empty", ""},
  };
  // EXPECT rather than ASSERT, so every input is tried even after one is wrongly accepted; the
  // streamed name tells which.
  for (const auto& [name, data] : cases) {
    ExtractedText text;
    EXPECT_EQ(extractPdfData(data, 1 << 20, &text), ExtractionResult::kFailed) << name;
  }
}

// A damaged cross-reference table: poppler rebuilds it from the objects themselves.
TEST(PdfText, WrongCrossReferencesAreRepaired) {
  std::string pdf = pdf_writer::write({{{{"page one"}}, {{"page two"}}}});
  // In a cross-reference entry the ten-digit offset is followed by " 00000 n", so the byte just
  // before each match is the offset's last digit; an offset that already ends in 7 stays right.
  for (size_t at = pdf.find(" 00000 n"); at != std::string::npos;
       at = pdf.find(" 00000 n", at + 1)) {
    pdf[at - 1] = '7';  // every offset off by a few bytes
  }
  ExtractedText text;
  ASSERT_EQ(extractPdfData(pdf, 1 << 20, &text), ExtractionResult::kExtracted);
  EXPECT_EQ(text.body, "page one\npage two");
}

// A download cut short anywhere either fails or gives valid text, never more than the whole.
TEST(PdfText, TruncatedDocumentsFailOrGiveWhatArrived) {
  const std::string whole = pdf_writer::write({{{{"page one"}}, {{"page two"}}}, "T"});
  // Lengths 0, 7, 14 and so on, so the empty input and cut points through every part of the file
  // are tried; the whole length itself is excluded by the strict comparison.
  for (size_t length = 0; length < whole.size(); length += 7) {
    ExtractedText cut;
    // Failing is accepted at any length; only a successful result is checked.
    if (extractPdfData(whole.substr(0, length), 1 << 20, &cut) == ExtractionResult::kExtracted) {
      EXPECT_TRUE(isValidUtf8(cut.body)) << length;
      // Only sizes are compared: the body may not exceed the 17 bytes of the complete text.
      EXPECT_LE(cut.body.size(), std::string("page one\npage two").size()) << length;
    }
  }
}

TEST(PdfText, StopsAtTheLimit) {
  pdf_writer::Document document;
  // Fifty pages of about 28 bytes each, far over the 100-byte limit below.
  for (int page = 0; page < 50; ++page) {
    document.pages.push_back({{"page " + std::to_string(page) + " of the long document"}});
  }
  ExtractedText text;
  ASSERT_EQ(extractPdfData(pdf_writer::write(document), 100, &text), ExtractionResult::kExtracted);
  EXPECT_LE(text.body.size(), 100u);
  // rfind with position 0 is a starts-with test: the body must begin with page 0 and go on into
  // page 1, so the limit is applied to the joined text in page order.
  EXPECT_EQ(text.body.rfind("page 0 of the long document\npage 1 of", 0), 0u);
}

TEST(PdfText, ReadsFromAFileAsFromMemory) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string pdf = pdf_writer::write({{{{"on disk"}}, {{"too"}}}, "File"});
  // The temporary ofstream is destroyed at the end of this statement, which flushes and closes the
  // file before extractPdfFile opens it.
  std::ofstream(folder.file("doc.pdf"), std::ios::binary) << pdf;
  ExtractedText text;
  ASSERT_EQ(extractPdfFile(folder.file("doc.pdf"), 1 << 20, &text), ExtractionResult::kExtracted);
  EXPECT_EQ(text.title, "File");
  EXPECT_EQ(text.body, "on disk\ntoo");
  // The same ExtractedText is reused; for the missing file only the result code is checked.
  EXPECT_EQ(extractPdfFile(folder.file("missing.pdf"), 1 << 20, &text), ExtractionResult::kFailed);
}

}  // namespace
