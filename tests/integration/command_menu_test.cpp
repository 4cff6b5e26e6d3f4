// The command menu through the real server, as the owner's client uses it: the list of commands,
// a command whose first step asks for the phrase, then a form, then the answer; a reminder picked
// from a form and cancelled; and what a stranger and a wrong phrase get. The IQs are written out
// as a client sends them; a choice the list did not offer is refused.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/rig/rig_test.h"

namespace rig {
namespace {

using Lines = std::vector<std::string>;

constexpr char kCommands[] = "http://jabber.org/protocol/commands";

class CommandMenuTest : public BotAndOwnerTest {
 protected:
  std::vector<std::string> ownerArguments() const override { return {"-t", botJid()}; }

  // Sends the IQ holding `inner` and gives the answer's XML ("" when none came).
  static std::string ask(ChildProcess& peer, const std::string& to, const std::string& type,
                         const std::string& inner) {
    EXPECT_TRUE(peer.writeLine("/raw <iq to='" + to + "' type='" + type + "'>" + inner + "</iq>"));
    std::string line;
    peer.waitForLine([](const std::string& each) { return each.rfind("= iq ", 0) == 0; },
                     kReplyTimeout, &line);
    return line;
  }
  std::string list(ChildProcess& peer) const {
    return ask(peer, botJid(), "get",
               "<query xmlns='http://jabber.org/protocol/disco#items' node='" +
                   std::string(kCommands) + "'/>");
  }
  // Starts command `node`, or continues `session` with the fields given ("var" -> value).
  std::string run(ChildProcess& peer, const std::string& node, const std::string& session = "",
                  const std::vector<std::pair<std::string, std::string>>& fields = {}) const {
    std::string inner = "<command xmlns='" + std::string(kCommands) + "' node='" + node + "'";
    if (session.empty()) return ask(peer, botJid(), "set", inner + " action='execute'/>");
    inner += " sessionid='" + session + "'><x xmlns='jabber:x:data' type='submit'>";
    for (const auto& [var, value] : fields) {
      inner += "<field var='" + var + "'><value>" + value + "</value></field>";
    }
    return ask(peer, botJid(), "set", inner + "</x></command>");
  }
  static std::string attribute(const std::string& xml, const std::string& name) {
    std::smatch match;
    const std::regex pattern(name + "='([^']*)'");
    return std::regex_search(xml, match, pattern) ? match[1].str() : "";
  }
  static bool has(const std::string& xml, const std::string& part) {
    return xml.find(part) != std::string::npos;
  }
};

TEST_F(CommandMenuTest, TheOwnerListsTheCommandsAndFillsInTheirForms) {
  // The bot says it has commands and reads forms.
  ASSERT_TRUE(owner->writeLine("/disco " + botJid()));
  ASSERT_TRUE(owner->waitForLine("= disco done", kReplyTimeout));
  for (const char* feature : {kCommands, "jabber:x:data"}) {
    EXPECT_EQ(owner->countLines(std::string("= feature ") + feature), 1u) << feature;
  }
  const std::string commands = list(*owner);
  const char* const kNames[] = {"New note",  "Search notes", "Search pages", "Show",
                                "Reminders", "Export",       "Backup",       "Help"};
  for (const char* name : kNames) {
    EXPECT_TRUE(has(commands, "name='" + std::string(name) + "'")) << name << ": " << commands;
  }

  // The window is closed: the phrase first, in a private field, then the command's own form.
  const std::string ask = run(*owner, "note");
  EXPECT_TRUE(has(ask, "status='executing'")) << ask;
  EXPECT_TRUE(has(ask, "type='text-private'")) << ask;
  const std::string session = attribute(ask, "sessionid");
  ASSERT_FALSE(session.empty()) << ask;
  const std::string form = run(*owner, "note", session, {{"phrase", kPhrase}});
  EXPECT_TRUE(has(form, "var='text'")) << form;
  EXPECT_TRUE(has(form, "<option label='todo'><value>todo</value></option>")) << form;
  const std::string stored =
      run(*owner, "note", session, {{"text", "buy milk: oat"}, {"kind", "todo"}});
  EXPECT_TRUE(has(stored, "status='completed'")) << stored;
  EXPECT_TRUE(has(stored, "Stored. (messageId: 1)")) << stored;

  // Now open: a form at once; a short answer comes back as a table.
  const std::string show = run(*owner, "show");
  const std::string shown = run(*owner, "show", attribute(show, "sessionid"), {{"what", "todo"}});
  EXPECT_TRUE(has(shown, "<reported>")) << shown;
  EXPECT_TRUE(has(shown, "<item><field var='text'><value>buy milk: oat</value>")) << shown;
  // The same answer as lines, for a client that draws no table (profanity).
  EXPECT_TRUE(has(shown, "<field type='fixed'><value>buy milk: oat</value></field>")) << shown;

  // A reminder picked from the list and cancelled.
  const std::string remind = run(*owner, "note");
  run(*owner, "note", attribute(remind, "sessionid"),
      {{"text", "call mum tomorrow at 18:00"}, {"kind", "remind"}});
  const std::string pending = run(*owner, "reminders");
  EXPECT_TRUE(has(pending, "<value>2</value>")) << pending;
  // Note 1 has no reminder: the list did not offer it, and nothing is run for it.
  const std::string notListed = run(*owner, "reminders", attribute(pending, "sessionid"),
                                    {{"reminder", "1"}, {"do", "cancel"}});
  EXPECT_TRUE(has(notListed, "status='executing'")) << notListed;
  EXPECT_TRUE(has(notListed, "Choose one of the choices offered: Reminder.")) << notListed;
  const std::string cancelled = run(*owner, "reminders", attribute(pending, "sessionid"),
                                    {{"reminder", "2"}, {"do", "cancel"}});
  EXPECT_TRUE(has(cancelled, "Reminder of note 2 cancelled.")) << cancelled;

  // A form with its text left out is shown again and stores nothing.
  const std::string empty = run(*owner, "note");
  const std::string again = run(*owner, "note", attribute(empty, "sessionid"), {{"kind", "idea"}});
  EXPECT_TRUE(has(again, "status='executing'")) << again;
  EXPECT_TRUE(has(again, "Fill in: Text.")) << again;

  const std::string help = run(*owner, "help");
  EXPECT_TRUE(has(help, "status='completed'")) << help;
  EXPECT_TRUE(has(help, "searchpages:&lt;words&gt;")) << help;
  // Nothing came as a chat message.
  EXPECT_EQ(owner->countLinesStartingWith("< "), 0u);
  EXPECT_EQ(quitAndReadNotes(),
            (Lines{"1|buy milk: oat|todo", "2|call mum tomorrow at 18:00|remind"}));
}

TEST_F(CommandMenuTest, AStrangerAndAWrongPhraseGetNothing) {
  ChildProcess& stranger = startPeer(stranger_, {"-t", botJid()});
  ASSERT_TRUE(waitLoggedIn(stranger));
  const std::string strangersList = list(stranger);
  EXPECT_TRUE(has(strangersList, "type='result'")) << strangersList;
  EXPECT_FALSE(has(strangersList, "<item")) << strangersList;
  const std::string strangersRun = run(stranger, "note");
  EXPECT_TRUE(has(strangersRun, "type='error'")) << strangersRun;
  EXPECT_TRUE(has(strangersRun, "<forbidden")) << strangersRun;
  EXPECT_FALSE(has(strangersRun, "phrase")) << strangersRun;

  const std::string ask = run(*owner, "note");
  const std::string refused =
      run(*owner, "note", attribute(ask, "sessionid"), {{"phrase", "open barley"}});
  EXPECT_TRUE(has(refused, "<forbidden")) << refused;
  EXPECT_FALSE(has(refused, "phrase")) << refused;
  // The window stayed closed: a typed command is not obeyed.
  ASSERT_TRUE(owner->writeLine("todo:still locked"));
  ASSERT_TRUE(barrier(*owner, botJid()));
  EXPECT_EQ(owner->countLinesStartingWith("< "), 0u);
  ASSERT_TRUE(owner->writeLine(kPhrase));
  ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
  EXPECT_EQ(quitAndReadNotes(), Lines{});
}

}  // namespace
}  // namespace rig
