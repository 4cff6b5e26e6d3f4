#include "extract/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "extract/charset_decoder.h"
#include "extract/html_charset.h"
#include "extract/text_collector.h"

namespace tamberlin {

namespace {

// A page must never make the parser fetch anything: every external entity is refused.
xmlParserInputPtr refuseEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

void ignoreError(void*, xmlErrorPtr) {}

void setUpLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseEntity);
  });
}

enum class ElementKind { kOther, kHidden, kHead, kTitle, kBlock, kCell };

ElementKind kindOf(const xmlChar* rawName) {
  static const std::unordered_set<std::string_view> kBlocks = {
      "address",    "article", "aside",  "blockquote", "body",     "br",     "caption", "center",
      "dd",         "details", "dialog", "dir",        "div",      "dl",     "dt",      "fieldset",
      "figcaption", "figure",  "footer", "form",       "frameset", "h1",     "h2",      "h3",
      "h4",         "h5",      "h6",     "header",     "hgroup",   "hr",     "html",    "legend",
      "li",         "main",    "menu",   "nav",        "ol",       "option", "p",       "pre",
      "section",    "summary", "table",  "tbody",      "tfoot",    "thead",  "tr",      "ul"};
  const std::string_view name(reinterpret_cast<const char*>(rawName));
  if (name == "script" || name == "style" || name == "noscript" || name == "template") {
    return ElementKind::kHidden;
  }
  if (name == "head") return ElementKind::kHead;
  if (name == "title") return ElementKind::kTitle;
  if (name == "td" || name == "th") return ElementKind::kCell;
  return kBlocks.count(name) != 0 ? ElementKind::kBlock : ElementKind::kOther;
}

// Follows the parser's elements and keeps the text a reader would see.
class PageReader {
 public:
  PageReader(htmlParserCtxtPtr context, size_t maxBodyBytes)
      : context_(context),
        body_(maxBodyBytes),
        title_(kMaxTitleBytes, TextCollector::Lines::kOne) {}

  void start(const xmlChar* name) {
    // The parser looks through all open elements for each end tag that matches none of them:
    // a page nested without end could make it work for hours. Browsers lay out no deeper.
    if (++depth_ > kMaxElementDepth) {
      xmlStopParser(context_);
      return;
    }
    switch (kindOf(name)) {
      case ElementKind::kHidden:
        ++hiddenDepth_;
        break;
      case ElementKind::kHead:
        ++headDepth_;
        break;
      case ElementKind::kTitle:
        ++titleDepth_;
        break;
      case ElementKind::kBlock:
        endBlock();
        break;
      case ElementKind::kCell:
        separateWords();
        break;
      case ElementKind::kOther:
        break;
    }
  }

  void end(const xmlChar* name) {
    if (depth_ > 0) --depth_;
    switch (kindOf(name)) {
      case ElementKind::kHidden:
        if (hiddenDepth_ > 0) --hiddenDepth_;
        break;
      case ElementKind::kHead:
        if (headDepth_ > 0) --headDepth_;
        break;
      case ElementKind::kTitle:
        if (titleDepth_ > 0 && --titleDepth_ == 0) titleTaken_ = true;
        break;
      case ElementKind::kBlock:
        endBlock();
        break;
      case ElementKind::kCell:
        separateWords();
        break;
      case ElementKind::kOther:
        break;
    }
  }

  void text(const xmlChar* characters, int length) {
    const std::string_view text(reinterpret_cast<const char*>(characters),
                                static_cast<size_t>(std::max(length, 0)));
    if (titleDepth_ > 0) {
      // A second title (an SVG's, say) is neither title nor visible text.
      if (!titleTaken_ && hiddenDepth_ == 0) title_.append(text);
      return;
    }
    if (hiddenDepth_ > 0 || headDepth_ > 0) return;
    body_.append(text);
    if (body_.full()) xmlStopParser(context_);
  }

  void finish(ExtractedText* out) {
    out->title = title_.take();
    out->body = body_.take();
  }

 private:
  // Blocks inside an unclosed title (which takes the rest of the page) still part words.
  void endBlock() {
    body_.endBlock();
    title_.endBlock();
  }
  void separateWords() {
    body_.append(" ");
    title_.append(" ");
  }

  htmlParserCtxtPtr context_;
  TextCollector body_;
  TextCollector title_;
  int depth_ = 0;
  int hiddenDepth_ = 0;
  int headDepth_ = 0;
  int titleDepth_ = 0;
  bool titleTaken_ = false;
};

PageReader* readerOf(void* userData) {
  return static_cast<PageReader*>(userData);
}

void onStart(void* userData, const xmlChar* name, const xmlChar**) {
  readerOf(userData)->start(name);
}
void onEnd(void* userData, const xmlChar* name) {
  readerOf(userData)->end(name);
}
void onText(void* userData, const xmlChar* characters, int length) {
  readerOf(userData)->text(characters, length);
}
// The contents of <script> and <style> arrive here; they are never shown.
void onRawText(void*, const xmlChar*, int) {}

struct ContextFree {
  void operator()(htmlParserCtxtPtr context) const { htmlFreeParserCtxt(context); }
};

}  // namespace

ExtractionResult extractHtmlText(std::string_view page, size_t maxBodyBytes, ExtractedText* out) {
  setUpLibxml();
  const std::string charset = htmlCharset(page);
  // The byte order mark has told the character set; it is no text.
  if (page.substr(0, 3) == "\xEF\xBB\xBF") {
    page.remove_prefix(3);
  } else if (page.substr(0, 2) == "\xFF\xFE" || page.substr(0, 2) == "\xFE\xFF") {
    page.remove_prefix(2);
  }
  std::string utf8;
  utf8.reserve(page.size());
  if (!decodeToUtf8(page, charset, &utf8)) return ExtractionResult::kFailed;
  // The parser would take a NUL for the end of the page.
  std::replace(utf8.begin(), utf8.end(), '\0', ' ');
  if (utf8.size() > static_cast<size_t>(INT_MAX)) utf8.resize(INT_MAX);
  if (utf8.empty()) {
    *out = ExtractedText();
    return ExtractionResult::kExtracted;  // the parser takes no empty page
  }

  std::unique_ptr<htmlParserCtxt, ContextFree> context(
      htmlCreateMemoryParserCtxt(utf8.data(), static_cast<int>(utf8.size())));
  if (!context || context->sax == nullptr) return ExtractionResult::kFailed;
  // Without a character set of its own the parser would take the first byte above ASCII as a
  // sign of Latin-1 and switch to it.
  xmlCharEncodingHandlerPtr utf8Handler = xmlFindCharEncodingHandler("UTF-8");
  if (utf8Handler == nullptr || xmlSwitchToEncoding(context.get(), utf8Handler) != 0) {
    return ExtractionResult::kFailed;
  }
  PageReader reader(context.get(), maxBodyBytes);
  xmlSAXHandler handler{};
  handler.startElement = onStart;
  handler.endElement = onEnd;
  handler.characters = onText;
  handler.ignorableWhitespace = onText;
  handler.cdataBlock = onRawText;
  // SAX2's magic makes the parser report errors only through serror, which drops them.
  handler.initialized = XML_SAX2_MAGIC;
  handler.serror = ignoreError;
  *context->sax = handler;
  context->userData = &reader;
  htmlCtxtUseOptions(context.get(), HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_RECOVER | HTML_PARSE_IGNORE_ENC);
  htmlParseDocument(context.get());
  reader.finish(out);
  return ExtractionResult::kExtracted;
}

}  // namespace tamberlin
