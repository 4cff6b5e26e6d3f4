// StanzaFeeder: a client that was never connected parses each stanza, written as XML text, with
// the bot's extensions and hands the message to the bot, as if the server had delivered it.
#ifndef TAMBERLIN_TESTS_UNIT_STANZA_FEEDER_H_
#define TAMBERLIN_TESTS_UNIT_STANZA_FEEDER_H_

#include <gloox/client.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gtest/gtest.h>

#include <string>

#include "bot/core/bot.h"
#include "chat/message_facts.h"
#include "tests/unit/one_tag.h"

class StanzaFeeder : public gloox::MessageHandler {
 public:
  explicit StanzaFeeder(tamberlin::Tamberlin* bot)
      : bot_(bot), client_(gloox::JID("bot@localhost/tamberlin"), "secret") {
    tamberlin::registerMessageFactExtensions(&client_);
    client_.registerMessageHandler(this);
  }
  ~StanzaFeeder() override { client_.removeMessageHandler(this); }

  void handleMessage(const gloox::Message& message, gloox::MessageSession* session) override {
    bot_->handleMessage(message, session);
  }
  void feed(const std::string& xml) {
    OneTag tag(xml);
    ASSERT_NE(tag.get(), nullptr) << xml;
    client_.handleTag(tag.get());
  }

 private:
  tamberlin::Tamberlin* bot_;
  gloox::Client client_;
};

#endif  // TAMBERLIN_TESTS_UNIT_STANZA_FEEDER_H_
