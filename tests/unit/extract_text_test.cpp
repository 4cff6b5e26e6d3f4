// Extraction of downloaded files as the page index meets them: files of each kind in a real
// folder, files that are not indexed or cannot be read, and the limit on title and body.
#include "extract/extract_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_images.h"

using namespace tamberlin;

namespace {

class ExtractTextTest : public ::testing::Test {
 protected:
  // A folder that could not be made would leave every later write with nowhere to go, so the test
  // stops here instead of failing confusingly further on.
  void SetUp() override { ASSERT_TRUE(folder.ok()); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = folder.file(name);
    // The unnamed stream is flushed and closed at the end of this statement, so the file is
    // complete on disk before extractText opens it; write errors are not checked.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Writes the file, then extracts it with the production limit unless a test passes a smaller
  // one.
  ExtractionResult extract(const std::string& name, const std::string& bytes,
                           size_t maxBytes = kMaxExtractedBytes) {
    // Both fields get a marker first, so a test can tell whether a result other than kExtracted
    // left `text` as it was.
    text = ExtractedText{"untouched", "untouched"};
    return extractText(write(name, bytes), maxBytes, &text);
  }

  TempFolder folder;
  ExtractedText text;
};

// The file name decides the kind when its extension is known; names like "view.php?id=3",
// "download" and "README" leave the kind to the contents.
struct FileCase {
  const char* name;
  std::string fileName;
  std::string bytes;
  std::string title;
  std::string body;
};

TEST_F(ExtractTextTest, ExtractsEachKindOfFile) {
  // Plain text keeps its line breaks, but runs of blanks and blank lines collapse and the ends are
  // trimmed; a Latin-1 byte in a .txt file becomes U+FFFD (EF BF BD) instead of refusing the file.
  const std::vector<FileCase> cases = {
      {"Html", "index.html", "<title>Home</title><p>Welcome</p>", "Home", "Welcome"},
      {"HtmlByContent", "view.php?id=3", "<!DOCTYPE html><p>from a script</p>", "",
       "from a script"},
      {"Pdf", "paper.pdf", pdf_writer::write({{{{"abstract"}}}, "Paper"}), "Paper", "abstract"},
      {"PdfByContent", "download", pdf_writer::write({{{{"content"}}}}), "", "content"},
      {"TextKeepsLines", "notes.txt", "first  line\r\n\n\n  second\tline\n", "",
       "first line\nsecond line"},
      {"TextWithoutExtension", "README", "read \xC3\xA9 me\n", "", "read \xC3\xA9 me"},
      {"TextLatin1Replaced", "old.txt", "caf\xE9\n", "", "caf\xEF\xBF\xBD"},
      {"EmptyText", "empty.txt", "", "", ""},
      {"EmptyHtml", "empty.html", "", "", ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT stops at the first file that is not extracted, since comparing its title and body
    // would mean nothing.
    ASSERT_EQ(extract(c.fileName, c.bytes), ExtractionResult::kExtracted);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.body, c.body);
  }
}

TEST_F(ExtractTextTest, OtherFilesAreNotIndexedAndLeaveTheResultAlone) {
  // The last case holds the same bytes as "old.txt" above; without an extension, bytes that are
  // not valid UTF-8 mean the file is not taken as text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"song.mp3", std::string("ID3\x04\0\0\0\0\0\x21", 10)},
      {"archive", std::string("PK\x03\x04\0\0", 6)},
      {"table.csv", "a,b\n1,2\n"},
      {"latin1-without-extension", "caf\xE9\n"},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(extract(name, bytes), ExtractionResult::kNotIndexed) << name;
    // The marker surviving shows that a not-indexed result writes nothing into `text`.
    EXPECT_EQ(text.title, "untouched") << name;
  }
}

TEST_F(ExtractTextTest, UnreadableFilesFail) {
  ASSERT_EQ(extract("broken.pdf", "%PDF-1.4\nnothing else"), ExtractionResult::kFailed);
  ASSERT_EQ(extract("locked.pdf", pdf_writer::write({{{{"secret"}}}, "", true})),
            ExtractionResult::kFailed);
  // These three name a missing file, a directory and a device, so they call extractText directly
  // without writing anything.
  EXPECT_EQ(extractText(folder.file("missing.html"), 100, &text), ExtractionResult::kFailed);
  EXPECT_EQ(extractText(folder.path(), 100, &text), ExtractionResult::kFailed);
  EXPECT_EQ(extractText("/dev/null", 100, &text), ExtractionResult::kFailed);
  // Images: a damaged one fails; one whose header declares more pixels than the reader decodes
  // is refused before anything is decoded; with no language installed none is read.
  EXPECT_EQ(extract("photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
            ExtractionResult::kFailed);
  EXPECT_EQ(extract("giant.png", test_images::declaredPng(20000, 20000)),
            ExtractionResult::kTooLarge);
  // 1,000,000 by 50 is 50 million pixels, far fewer than the 400 million above, yet it is still
  // refused.
  EXPECT_EQ(extract("wide.png", test_images::declaredPng(1'000'000, 50)),
            ExtractionResult::kTooLarge);
  // The image is small enough to read, so the empty first field of ImageReading alone decides the
  // result.
  EXPECT_EQ(extractText(write("receipt.png", test_images::declaredPng(100, 100)), 100, &text,
                        ImageReading{"", kOcrLongSide}),
            ExtractionResult::kNotIndexed);
  EXPECT_EQ(text.title, "untouched");
}

// Plain text is read in pieces: a character across two pieces must arrive whole.
TEST_F(ExtractTextTest, TextCharactersAcrossReadsStayWhole) {
  // The file has 65533 + shift letters, then a space, so with shift 0 the emoji's four bytes sit
  // at offsets 65534 to 65537, around the 65536 mark; each shift moves them one byte later.
  for (size_t shift = 0; shift < 4; ++shift) {
    std::string bytes(64 * 1024 - 3 + shift, 'a');
    for (int i = 0; i < 10; ++i) bytes += " \xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9";
    ASSERT_EQ(extract("long.txt", bytes), ExtractionResult::kExtracted);
    EXPECT_TRUE(isValidUtf8(text.body));
    EXPECT_EQ(text.body.find("\xEF\xBF\xBD"), std::string::npos) << shift;
    // The text has single blanks and no trailing blank, so nothing collapses; equal sizes mean no
    // byte was dropped or replaced.
    EXPECT_EQ(text.body.size(), bytes.size()) << shift;
  }
}

// Title, line end and body together stay within the limit, for every kind of file.
TEST_F(ExtractTextTest, TitleAndBodyStayWithinTheLimit) {
  std::string words;
  // Each word carries a two-byte é, and 5000 words are far above every limit used here.
  for (int i = 0; i < 5000; ++i) words += "w\xC3\xA9rd" + std::to_string(i) + " ";
  pdf_writer::Document document{{}, "Long title"};
  for (int page = 0; page < 40; ++page) document.pages.push_back({{words.substr(0, 200)}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"page.html", "<title>Long title</title><p>" + words + "</p>"},
      {"doc.pdf", pdf_writer::write(document)},
      {"words.txt", words + "\n" + words},
  };
  // Limits one byte apart make the cut fall at each position inside an é.
  for (size_t limit : {1000, 1001, 1002, 1003}) {
    for (const auto& [name, bytes] : cases) {
      SCOPED_TRACE(name + " " + std::to_string(limit));
      ASSERT_EQ(extract(name, bytes, limit), ExtractionResult::kExtracted);
      // The 1 is the line end that joins title and body.
      EXPECT_LE(text.title.size() + 1 + text.body.size(), limit);
      // The cut may give up at most 12 bytes, so extraction fills the limit instead of stopping
      // early.
      EXPECT_GE(text.title.size() + 1 + text.body.size(), limit - 12);
      EXPECT_TRUE(isValidUtf8(text.body));
      EXPECT_NE(text.body.back(), ' ');
    }
  }
}

}  // namespace
