// OCR languages: the `ocr-languages` setting (the languages text in images is read in) and
// whether their data files are installed.
//
//   ocr-languages = eng+deu        (also "eng, deu" or "eng deu")
//
// Contract
// - parseOcrLanguages() takes names separated by '+', ',' or blanks, each of letters, digits,
//   '_' and '-' (tesseract's names: eng, deu, chi_sim); an empty text or any other name is
//   refused (false, *languages untouched). Repeated names count once, in their first place.
// - A language counts as installed when its data file `<folder>/<name>.traineddata` is a
//   readable file, the folder being $TESSDATA_PREFIX when set, else Debian's
//   /usr/share/tesseract-ocr/5/tessdata (where the tesseract-ocr-<name> packages put them):
//   the same rule the reader follows.
// - Plain functions; they read only the file system. Any thread.
#ifndef TAMBERLIN_BASE_OCR_LANGUAGES_H_
#define TAMBERLIN_BASE_OCR_LANGUAGES_H_

#include <string>
#include <string_view>
#include <vector>

namespace tamberlin {

inline constexpr char kDefaultOcrLanguages[] = "eng";
// The environment variable that carries the languages to the extractor child ("eng+deu"; set
// but empty: images are not read).
inline constexpr char kOcrLanguagesVariable[] = "TAMBERLIN_OCR_LANGUAGES";

bool parseOcrLanguages(std::string_view text, std::vector<std::string>* languages);

// "eng+deu": the form the reader takes.
std::string joinOcrLanguages(const std::vector<std::string>& languages);

// Where the languages' data files are looked for.
std::string ocrDataFolder();
std::string ocrDataFile(const std::string& language);
bool ocrLanguageInstalled(const std::string& language);

// The Debian package that brings `language` ("chi_sim" is tesseract-ocr-chi-sim).
std::string ocrLanguagePackage(const std::string& language);

// What the owner reads, at start and in --check, about a language of the setting that is not
// installed: "OCR language deu is not installed (no FILE): install tesseract-ocr-deu, or leave it
// out of ocr-languages".
std::string missingOcrLanguageLine(const std::string& language);

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_OCR_LANGUAGES_H_
