// What kind of document a downloaded file is, from its name and first bytes.
#include "extract/document_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamberlin;

namespace {

// One table row: `name` labels the case in failure output, and `firstBytes` is the start of the
// file as read.
struct TypeCase {
  const char* name;
  std::string fileName;
  std::string firstBytes;
  DocumentType expected;
};

TEST(DocumentType, DetectsTheTableOfCases) {
  const DocumentType html = DocumentType::kHtml, pdf = DocumentType::kPdf,
                     text = DocumentType::kPlainText, image = DocumentType::kImage,
                     other = DocumentType::kOther;
  // The length is given, so the NUL bytes inside stay in the string. Built from the literal alone,
  // the string would end at the first NUL.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const std::vector<TypeCase> cases = {
      {"PdfMagic", "paper.pdf", "%PDF-1.7\n%\xE2\xE3", pdf},
      {"PdfMagicWinsOverName", "index.html", "%PDF-1.4\n", pdf},
      {"PdfWithoutExtension", "download", "%PDF-1.4\n", pdf},
      {"PdfNameButNoMagic", "paper.pdf", "<html>not really</html>", html},
      {"BrokenPdfName", "paper.pdf", "%PD", other},
      {"HtmlExtension", "index.html", "anything at all", html},
      {"HtmExtensionUpperCase", "INDEX.HTM", "", html},
      {"XhtmlExtension", "page.xhtml", "<?xml version=\"1.0\"?>", html},
      {"ExtensionBeforeQuery", "page.html?id=3&x=.png", "", html},
      {"Doctype", "page.php", "<!DOCTYPE html>\n<html>", html},
      {"DoctypeLowerCase", "page", "<!doctype html><title>x</title>", html},
      {"HtmlTag", "page.asp", "<HTML lang=en>", html},
      {"HeadTag", "page", "<head><title>t</title>", html},
      {"BodyTag", "page", "<body>hello</body>", html},
      {"TitleTag", "page", "<title>hello</title>", html},
      {"AfterByteOrderMarkAndSpace", "page", "\xEF\xBB\xBF  \r\n\t<html>", html},
      {"AfterComments", "page", "<!-- a -->\n<!-- <b> -->\n<html>", html},
      {"AfterXmlDeclaration", "page", "<?xml version=\"1.0\"?>\n<html xmlns=\"x\">", html},
      {"UnclosedComment", "page.php", "<!-- <html>", other},
      {"NotHtmlTagPrefix", "page.php", "<header>", other},
      {"NotHtmlDoctype", "image.svg", "<!DOCTYPE svg>", other},
      {"TextAfterMarkup", "notes", "<p>just a paragraph</p>", text},
      {"TagInSample", "page", "<htm", text},
      {"TxtExtension", "notes.txt", "plain words\n", text},
      {"TxtLatin1", "notes.TXT", "caf\xE9", text},
      {"TxtWithNul", "notes.txt", std::string("a\0b", 3), other},
      {"NoExtensionAscii", "README", "Read me first.\n", text},
      {"NoExtensionUtf8", "/downloads/3/LIESMICH",
       "Gr\xC3\xBC\xC3\x9F"
       "e\n",
       text},
      {"NoExtensionCutCharacterAtEnd", "notes", "ok \xE2\x82", text},
      {"NoExtensionLatin1", "notes", "caf\xE9 au lait", other},
      {"NoExtensionBinary", "blob",
       std::string("\x7f"
                   "ELF\2\1\1\0",
                   8),
       other},
      {"DotFileHasNoExtension", ".profile", "export A=1\n", text},
      {"EmptyFileWithoutExtension", "empty", "", text},
      {"OtherExtension", "data.csv", "a,b,c\n", other},
      {"Png", "photo.png", png, image},
      {"PngWithoutExtension", "blob", png, image},
      {"ImageMagicWinsOverName", "index.html", png, image},
      {"Jpeg", "IMG_2041.JPG",
       "\xFF\xD8\xFF\xE1\x12\x34"
       "Exif",
       image},
      {"Gif87", "a.gif", "GIF87a\x10\0", image},
      {"Gif89", "a", "GIF89a\x10\0", image},
      {"TiffLittleEndian", "scan.tif", std::string("II*\0\x08\0\0\0", 8), image},
      {"TiffBigEndian", "scan.tiff", std::string("MM\0*\0\0\0\x08", 8), image},
      {"Webp", "photo.webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), image},
      {"RiffThatIsNoWebp", "song.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), other},
      {"JpegCutShort", "photo.jpg", "\xFF\xD8", other},
      {"FolderDotDoesNotCount", "/tmp/a.b/notes", "words", text},
  };
  // EXPECT lets every case run, and the case name identifies each one that fails.
  for (const TypeCase& c : cases) {
    EXPECT_EQ(detectDocumentType(c.fileName, c.firstBytes), c.expected) << c.name;
  }
}

}  // namespace
