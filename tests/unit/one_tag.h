// One stanza written as XML text, parsed into a gloox Tag the test owns: what the library hands
// the bot for a stanza that arrived.
#ifndef TAMBERLIN_TESTS_UNIT_ONE_TAG_H_
#define TAMBERLIN_TESTS_UNIT_ONE_TAG_H_

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <memory>
#include <string>

class OneTag : public gloox::TagHandler {
 public:
  explicit OneTag(std::string xml) {
    gloox::Parser parser(this, /*deleteRoot=*/false);
    parser.feed(xml);
  }
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag); }
  // Null when the text was no XML.
  gloox::Tag* get() const { return tag_.get(); }

 private:
  std::unique_ptr<gloox::Tag> tag_;
};

#endif  // TAMBERLIN_TESTS_UNIT_ONE_TAG_H_
