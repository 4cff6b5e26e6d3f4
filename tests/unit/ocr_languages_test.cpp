// The ocr-languages setting: which names it takes, and whether their data files are installed,
// in the lines the owner reads at start and in --check.
#include "base/ocr_languages.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "app/setup_check.h"
#include "tests/support/temp_folder.h"

using namespace tamberlin;

namespace {

using Names = std::vector<std::string>;

// Each text goes to the parser with the vector prefilled as "untouched", so a refused text must
// leave the output as it was. Duplicates are dropped and first order kept: "eng+eng+deu" yields
// eng, deu. Path parts, semicolons and slashes are refused.
TEST(OcrLanguages, TakesNamesJoinedByPlusCommaOrBlanksAndRefusesAnythingElse) {
  const struct {
    const char* text;
    bool taken;
    Names names;
  } cases[] = {
      {"eng", true, {"eng"}},
      {"eng+deu", true, {"eng", "deu"}},
      {" eng, deu  chi_sim ", true, {"eng", "deu", "chi_sim"}},
      {"eng+eng+deu", true, {"eng", "deu"}},
      {"", false, {}},
      {" + , ", false, {}},
      {"../eng", false, {}},
      {"eng;rm", false, {}},
      {"script/Latin", false, {}},
  };
  for (const auto& c : cases) {
    Names names = {"untouched"};
    EXPECT_EQ(parseOcrLanguages(c.text, &names), c.taken) << c.text;
    // On success the vector holds exactly the parsed names, and "untouched" is gone; on refusal it
    // holds only "untouched".
    EXPECT_EQ(names, c.taken ? c.names : Names{"untouched"}) << c.text;
  }
  EXPECT_EQ(joinOcrLanguages({"eng", "chi_sim"}), "eng+chi_sim");
  // The package name turns the underscore into a dash: chi_sim becomes tesseract-ocr-chi-sim.
  EXPECT_EQ(ocrLanguagePackage("chi_sim"), "tesseract-ocr-chi-sim");
}

// The data folder of $TESSDATA_PREFIX, holding eng alone.
class OcrDataFolder : public testing::Test {
 protected:
  void SetUp() override {
    // The earlier value is kept so TearDown can put it back; when the variable is unset, old_
    // stays empty and TearDown unsets it.
    const char* old = ::getenv("TESSDATA_PREFIX");
    if (old != nullptr) old_ = old;
    ::setenv("TESSDATA_PREFIX", (folder_.path() + "/").c_str(), 1);
    // An empty eng.traineddata is enough for these cases, so eng counts as installed once the file
    // exists.
    std::FILE* file = std::fopen(folder_.file("eng.traineddata").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  void TearDown() override {
    if (old_.empty()) {
      ::unsetenv("TESSDATA_PREFIX");
    } else {
      ::setenv("TESSDATA_PREFIX", old_.c_str(), 1);
    }
  }

  TempFolder folder_;
  std::string old_;
};

// installedOcrLanguages returns the installed names joined by plus, or an empty string when none
// is installed, and appends start-up lines. "deu+eng" with only eng present gives "eng" and one
// line about deu, while the check still fails.
TEST_F(OcrDataFolder, AMissingLanguageIsNamedAtStartAndFailsTheCheck) {
  const std::string missingDeu = "OCR language deu is not installed (no " + folder_.path() +
                                 "/deu.traineddata): install tesseract-ocr-deu, or leave it out "
                                 "of ocr-languages.";
  const struct {
    const char* setting;
    std::string use;
    std::vector<std::string> startLines;
    std::string checkLine;
  } cases[] = {
      {"eng", "eng", {}, "ok: text in images is read in eng"},
      {"deu+eng",
       "eng",
       {missingDeu},
       "FAILED: ocr-languages: language deu is not installed (no " + folder_.path() +
           "/deu.traineddata); install tesseract-ocr-deu, or leave it out of ocr-languages"},
      {"deu",
       "",
       {missingDeu, "Text in images is not read: no language of ocr-languages is installed."},
       "FAILED: ocr-languages: language deu is not installed (no " + folder_.path() +
           "/deu.traineddata); install tesseract-ocr-deu, or leave it out of ocr-languages"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(installedOcrLanguages(c.setting, &lines), c.use) << c.setting;
    EXPECT_EQ(lines, c.startLines) << c.setting;
    const CheckResult check = checkOcrLanguages(c.setting);
    EXPECT_EQ(check.line, c.checkLine) << c.setting;
    // The ok flag must be true exactly when the line starts with "ok: "; rfind from position 0
    // tests that prefix.
    EXPECT_EQ(check.ok, c.checkLine.rfind("ok: ", 0) == 0) << c.setting;
  }
}

}  // namespace
