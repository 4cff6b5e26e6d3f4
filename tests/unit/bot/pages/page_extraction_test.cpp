// Reading downloaded files for the page index: which files a download saved, and the extractor
// child under its limits, with real programs through the real Env.
#include "bot/pages/page_extraction.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/unit/download_support.h"

using namespace tamberlin;

namespace {

using Lines = std::vector<std::string>;
using download_test::writeFile;
using download_test::writeScript;

TEST(FilesNamedInLog, ReadsTheSavingLinesInEveryQuoting) {
  struct Case {
    const char* what;
    std::string log;
    Lines files;
  };
  const Case cases[] = {
      {"C locale",
       "HTTP request sent...\nSaving to: 'dl/1/a.html'\n\n'dl/1/a.html' saved\n",
       {"dl/1/a.html"}},
      {"UTF-8 quotes", "Saving to: \xe2\x80\x98/d/b c.pdf\xe2\x80\x99\n", {"/d/b c.pdf"}},
      {"older quotes", "Saving to: `x/it's.txt'\r\n", {"x/it's.txt"}},
      {"two files, one twice", "Saving to: 'a'\nSaving to: 'b'\nSaving to: 'a'\n", {"a", "b"}},
      {"not at a line start", "note: Saving to: 'evil'\n", {}},
      {"no quotes", "Saving to: plain\n", {}},
      {"complete already", "    The file is already fully retrieved; nothing to do.\n", {}},
      {"cut off", "Saving to: 'half", {}},
      // What the downloader writes in the C locale for bytes it cannot print, its quote and
      // back slash: the names are the bytes, never the escaped text.
      {"accents, in the folder too",
       "Saving to: '/home/m\\303\\274ller/1/caf\\303\\251.html'\n",
       {"/home/m\xc3\xbcller/1/caf\xc3\xa9.html"}},
      {"quote and back slash", "Saving to: 'd/it\\'s \\\\ x.html'\n", {"d/it's \\ x.html"}},
      {"control characters", "Saving to: 'd/a\\nb\\tc\\033'\n", {"d/a\nb\tc\x1b"}},
      {"a digit after an octal escape",
       "Saving to: 'd/\\3031'\n",
       {"d/\xc3"
        "1"}},
      {"not the downloader's quoting", "Saving to: 'd/a\\qb'\nSaving to: 'd/end\\'\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(filesNamedInLog(c.log), c.files) << c.what;
}

TEST(FileNameForLink, IsWhatTheDownloaderNamesTheFile) {
  struct Case {
    const char* link;
    const char* name;
  };
  const Case cases[] = {
      {"http://example.org/docs/manual.pdf", "manual.pdf"},
      {"https://example.org/", "index.html"},
      {"https://example.org", "index.html"},
      {"www.example.org/a/b.html#part", "b.html"},
      {"http://example.org/list?page=2", "list?page=2"},
      {"http://example.org/dir/?q=1", "index.html?q=1"},
      {"http://example.org/caf%C3%A9.html", "caf\xc3\xa9.html"},
      {"http://example.org/a%20b%27c%5cd.html", "a b'c\\d.html"},
      {"http://example.org/new%0aline%2Fslash%7F.html", "new%0Aline%2Fslash%7F.html"},
      {"http://example.org/100%.html", "100%.html"},
      {"http://example.org/%zz%4", "%zz%4"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fileNameForLink(c.link), c.name) << c.link;
}

TEST(SavedFiles, TheLogFirstThenTheLinksName) {
  TempFolder folder;
  const std::string dir = folder.path() + "/7/";
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  ASSERT_TRUE(writeFile(dir + "page.html", "x"));
  ASSERT_TRUE(writeFile(dir + "page.html.1", "x"));
  ASSERT_TRUE(writeFile(dir + "index.html", "x"));
  DownloadRow row{1, 1, "http://h/page.html", dir + "0.txt", dir};
  // No log: the link's name.
  EXPECT_EQ(savedFiles(row), Lines{dir + "page.html"});
  // The log names another copy: that one.
  ASSERT_TRUE(writeFile(dir + "0.log", "Saving to: '" + dir + "page.html.1'\n"));
  EXPECT_EQ(savedFiles(row), Lines{dir + "page.html.1"});
  // A file outside the download's folder is never read, even when the log names it.
  ASSERT_TRUE(writeFile(folder.file("outside.html"), "x"));
  ASSERT_TRUE(writeFile(dir + "0.log", "Saving to: '" + dir + "../outside.html'\n"));
  EXPECT_EQ(savedFiles(row), Lines{dir + "page.html"});
  // A file the log names that is gone: the link's name again.
  ASSERT_TRUE(writeFile(dir + "0.log", "Saving to: '" + dir + "gone.html'\n"));
  EXPECT_EQ(savedFiles(row), Lines{dir + "page.html"});
  // The link's escapes decoded, as the downloader names the file.
  ASSERT_TRUE(writeFile(dir + "caf\xc3\xa9 it's.html", "x"));
  row.link = "http://h/caf%C3%A9%20it%27s.html";
  EXPECT_EQ(savedFiles(row), Lines{dir + "caf\xc3\xa9 it's.html"});
  // Nothing there at all.
  row.link = "http://h/missing.pdf";
  EXPECT_EQ(savedFiles(row), Lines{});
  // A folder is no file.
  std::filesystem::create_directory(dir + "sub");
  row.link = "http://h/sub";
  EXPECT_EQ(savedFiles(row), Lines{});
}

// The extractor is a script the test writes: its behaviour is the word in the file it reads.
class ExtractorChild : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        writeScript(bin.path(), "extractor",
                    "[ \"$1\" = --extract-text ] || exit 9\n"
                    "case \"$(cat \"$2\")\" in\n"
                    "  good) printf 'The title\\nfirst line\\nsecond line\\n' ;;\n"
                    "  notitle) printf '\\nonly body' ;;\n"
                    "  other) exit 3 ;;\n"
                    "  broken) echo 'partial text'; exit 1 ;;\n"
                    "  crash) kill -SEGV $$ ;;\n"
                    "  burn) while :; do :; done ;;\n"
                    "  eat) x=xxxxxxxxxxxxxxxx; while :; do x=\"$x$x\"; done ;;\n"
                    "  spew) while :; do echo aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; done ;;\n"
                    "  sleep) sleep 1000; printf 'late\\n' ;;\n"
                    "esac"));
    if (const char* old = std::getenv("TMPDIR")) oldTemp = old;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    settings.program = bin.file("extractor");
    settings.limits = {2, uint64_t{64} << 20, uint64_t{1} << 20, 30};
  }
  void TearDown() override {
    if (oldTemp) {
      ::setenv("TMPDIR", oldTemp->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // Extracts a download whose one file holds `word`.
  ExtractedDownload extract(const std::string& word) {
    const std::string dir = downloads.path() + "/";
    EXPECT_TRUE(writeFile(dir + word + ".html", word));
    return extractDownload({{"db", 1}, {1, 4, "http://h/" + word + ".html", dir + "0.txt", dir}},
                           settings, Env::posix());
  }

  TempFolder bin;
  TempFolder temp;
  TempFolder downloads;
  ExtractorSettings settings;
  std::optional<std::string> oldTemp;
};

TEST_F(ExtractorChild, TitleOnTheFirstLineBodyAfterIt) {
  ExtractedDownload result = extract("good");
  ASSERT_EQ(result.documents.size(), 1u);
  EXPECT_EQ(result.documents[0].file, downloads.path() + "/good.html");
  EXPECT_EQ(result.documents[0].title, "The title");
  EXPECT_EQ(result.documents[0].body, "first line\nsecond line\n");
  EXPECT_EQ(result.notIndexed, Lines{});
  EXPECT_EQ(result.download.messageId, 4);

  result = extract("notitle");
  ASSERT_EQ(result.documents.size(), 1u);
  EXPECT_EQ(result.documents[0].title, "");
  EXPECT_EQ(result.documents[0].body, "only body");
  // The private output files are gone.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// Each hostile or failing run is stopped by its own limit and gives no text, only a reason.
TEST_F(ExtractorChild, EveryFailureAndEveryLimitGivesNoTextAndAReason) {
  struct Case {
    const char* word;
    int wallSeconds;
    std::string reason;  // empty: any reason but the wall clock's
  };
  const Case cases[] = {
      {"other", 30, "not a kind of file that is indexed"},
      {"broken", 30, "the extractor failed with status 1"},
      {"crash", 30, "the extractor stopped with signal 11"},
      {"burn", 30, "reading it took more than 2 seconds of processor time"},
      {"spew", 30, "its text is too large"},
      {"eat", 30, ""},
      {"sleep", 1, "reading it took longer than 1 seconds"},
  };
  for (const Case& c : cases) {
    settings.limits.wallSeconds = c.wallSeconds;
    const ExtractedDownload result = extract(c.word);
    EXPECT_TRUE(result.documents.empty()) << c.word;
    ASSERT_EQ(result.notIndexed.size(), 1u) << c.word;
    if (c.reason.empty()) {
      EXPECT_EQ(result.notIndexed[0].find("took longer"), std::string::npos)
          << c.word << ": " << result.notIndexed[0];
    } else {
      EXPECT_EQ(result.notIndexed[0], c.reason) << c.word;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(ExtractorChild, NothingToReadOrNoExtractorIsAReason) {
  const std::string dir = downloads.path() + "/";
  ExtractedDownload result = extractDownload(
      {{"db", 1}, {1, 1, "http://h/none.pdf", dir + "0.txt", dir}}, settings, Env::posix());
  EXPECT_EQ(result.notIndexed, Lines{"no downloaded file found"});
  settings.program = bin.file("no-such-extractor");
  result = extract("good");
  EXPECT_EQ(result.notIndexed, Lines{"the extractor could not be started"});
}

}  // namespace
