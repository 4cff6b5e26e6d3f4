// The owner's command menu as the bot answers it: who may use it, the phrase when the window is
// closed (a form filled in meanwhile is kept until then), what a filled-in form runs, where the
// answer goes, and the forms shown again for bad input.
#include "bot/core/command_menu.h"

#include <gloox/jid.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chat/adhoc_menu.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"
#include "tests/unit/menu_clients.h"
#include "tests/unit/one_tag.h"

namespace {

using Lines = std::vector<std::string>;
using Values = std::map<std::string, std::vector<std::string>>;
using Status = MenuResponse::Status;

constexpr char kOwner[] = "owner@localhost/laptop";

class CommandMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness.initialised); }

  // Starts command `node` as session `session`.
  MenuResponse start(const std::string& node, const std::string& session = "s1",
                     const std::string& from = kOwner) {
    return step(node, {}, session, from, MenuRequest::Action::kExecute, true);
  }
  // Submits `values` to session `session` of command `node`.
  MenuResponse submit(const std::string& node, const Values& values,
                      const std::string& session = "s1", const std::string& from = kOwner,
                      MenuRequest::Action action = MenuRequest::Action::kComplete) {
    return step(node, values, session, from, action, false);
  }
  MenuResponse step(const std::string& node, const Values& values, const std::string& session,
                    const std::string& from, MenuRequest::Action action, bool fresh) {
    MenuRequest request;
    request.from = from;
    request.node = node;
    request.session = session;
    request.fresh = fresh;
    request.action = action;
    request.values = values;
    return harness.bot.handleMenuRequest(request);
  }
  // The answer's text: its note, else the rows of its table one per line.
  static std::string answer(const MenuResponse& response) {
    if (!response.note.empty() || !response.form) return response.note;
    std::string text;
    for (const auto& row : response.form->rows) text += (text.empty() ? "" : "\n") + row[0];
    return text;
  }
  static bool asksForThePhrase(const MenuResponse& response) {
    return response.status == Status::kExecuting && response.form &&
           response.form->fields.size() == 1 && response.form->fields[0].var == "phrase" &&
           response.form->fields[0].type == MenuField::Type::kTextPrivate;
  }
  Lines notes() { return noteRows(harness.bot.database()); }
  // The step a client's IQ asks for (`session` as the library names a new one), run by the bot,
  // and its answer as it goes out.
  std::unique_ptr<gloox::Tag> clientStep(const char* iq, const std::string& session) {
    const OneTag stanza(iq);
    const gloox::Tag* tag = stanza.get() != nullptr ? stanza.get()->findChild("command") : nullptr;
    if (tag == nullptr) return nullptr;
    const gloox::Adhoc::Command command(tag);
    const MenuResponse response =
        harness.bot.handleMenuRequest(AdhocMenu::requestOf(gloox::JID(kOwner), command, session));
    const std::unique_ptr<gloox::Adhoc::Command> answer =
        AdhocMenu::answerOf(response, command.node(), session);
    return std::unique_ptr<gloox::Tag>(answer ? answer->tag() : nullptr);
  }
  static bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  BotHarness harness;
};

TEST_F(CommandMenuTest, OnlyTheOwnerMayUseItAndOnlyWhileTheBotTakesCommands) {
  EXPECT_TRUE(harness.bot.mayUseMenu(kOwner));
  EXPECT_TRUE(harness.bot.mayUseMenu("OWNER@localhost/other"));
  EXPECT_FALSE(harness.bot.mayUseMenu("stranger@localhost/x"));
  EXPECT_FALSE(harness.bot.mayUseMenu("owner@elsewhere/laptop"));
  harness.unlock();
  // Inside the owner's window a stranger still gets nothing but `forbidden`, not the phrase.
  const MenuResponse strangers = start("note", "s9", "stranger@localhost/x");
  EXPECT_EQ(strangers.status, Status::kForbidden);
  EXPECT_FALSE(strangers.form);
  harness.fromOwner("quit");
  EXPECT_FALSE(harness.bot.mayUseMenu(kOwner));
  EXPECT_EQ(start("note").status, Status::kForbidden);
}

TEST_F(CommandMenuTest, AClosedWindowAsksForThePhraseAndKeepsTheFormFilledInMeanwhile) {
  EXPECT_TRUE(asksForThePhrase(start("note")));
  // A wrong phrase ends the command, without a word of why; the window stays closed.
  const MenuResponse wrong = submit("note", {{"phrase", {"open barley"}}});
  EXPECT_EQ(wrong.status, Status::kForbidden);
  EXPECT_TRUE(wrong.note.empty());
  EXPECT_EQ(submit("note", {{"phrase", {BotHarness::kPhrase}}}).status, Status::kBadRequest);
  harness.fromOwner("todo:locked out");
  EXPECT_EQ(harness.replies(), Lines{});

  // The right phrase opens the window as the chat phrase does, and the command goes on.
  start("note");
  const MenuResponse form = submit("note", {{"phrase", {BotHarness::kPhrase}}});
  ASSERT_EQ(form.status, Status::kExecuting);
  ASSERT_TRUE(form.form);
  EXPECT_EQ(form.form->fields[0].var, "text");
  // The window closes while the form is open: the phrase again, then the form is carried out.
  harness.advanceSeconds(Tamberlin::kWindowSeconds + 1);
  EXPECT_TRUE(asksForThePhrase(submit("note", {{"text", {"buy", "bread"}}, {"kind", {"buy"}}})));
  EXPECT_EQ(notes(), Lines{});
  const MenuResponse stored = submit("note", {{"phrase", {BotHarness::kPhrase}}});
  EXPECT_EQ(stored.status, Status::kCompleted);
  EXPECT_EQ(answer(stored), "Stored. (messageId: 1)");
  EXPECT_EQ(notes(), Lines{"1|buy\nbread|buy|0"});
  // Nothing went to the chat; the window is open for typed commands too.
  EXPECT_EQ(harness.replies(), Lines{});
  harness.fromOwner("show:1");
  EXPECT_EQ(harness.replies(), (Lines{"buy\nbread", "Show finished."}));
}

TEST_F(CommandMenuTest, AFormRunsItsRowAndALongAnswerComesAsMessages) {
  harness.unlock();
  for (int i = 1; i <= 30; ++i) harness.fromOwner("idea:tea number " + std::to_string(i));
  harness.replies();
  start("search");
  const MenuResponse found = submit("search", {{"words", {"tea"}}});
  EXPECT_EQ(found.status, Status::kCompleted);
  EXPECT_EQ(found.note, "The answer follows as messages.");
  const std::vector<Reply> messages = harness.deliverReplies(harness.bot);
  ASSERT_EQ(messages.size(), 31u);
  EXPECT_EQ(messages.back().text, "Search finished.");
  // Each row names its note, so a reaction to it acts on that note.
  EXPECT_GT(messages.front().note, 0);

  // A short answer is the form's table; choices come from the row's own argument.
  start("show", "s2");
  const MenuResponse shown = submit("show", {{"what", {"3"}}}, "s2");
  EXPECT_EQ(answer(shown), "tea number 3\nShow finished.");
  EXPECT_EQ(harness.replies(), Lines{});
  start("get", "s5");
  EXPECT_EQ(submit("get", {{"note", {"3"}}}, "s5").note,
            "Note 3 keeps no file: it is no download and no shared file.");
  const MenuResponse backup = start("backup", "s3");
  ASSERT_TRUE(backup.form);
  EXPECT_EQ(backup.form->fields[0].options, (std::vector<std::pair<std::string, std::string>>{
                                                {"now", "now"}, {"on", "on"}, {"off", "off"}}));
  const MenuResponse help = start("help", "s4");
  EXPECT_EQ(help.status, Status::kCompleted);
  ASSERT_TRUE(help.form);
  EXPECT_EQ(help.form->rows.size(), harness.bot.commands().size());
}

TEST_F(CommandMenuTest, BadInputShowsTheFormAgainAndRunsNothing) {
  harness.unlock();
  struct Case {
    const char* node;
    Values values;
    const char* problem;
  };
  const Case cases[] = {
      {"note", {{"kind", {"todo"}}}, "Fill in: Text."},
      {"note", {{"text", {"  "}}, {"kind", {"todo"}}}, "Fill in: Text."},
      {"note", {{"text", {"x"}}, {"kind", {"delete"}}}, "Choose one of the choices offered: Kind."},
      {"search", {}, "Fill in: Words."},
      {"get", {}, "Fill in: Note id."},
      {"export", {{"choice", {"pdf"}}}, "Choose one of the choices offered: Export."},
      {"backup", {{"choice", {"weekly"}}}, "Choose one of the choices offered: Backup."},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.node);
    start(each.node);
    const MenuResponse again = submit(each.node, each.values);
    EXPECT_EQ(again.status, Status::kExecuting);
    EXPECT_TRUE(again.form);
    EXPECT_TRUE(again.noteIsError);
    EXPECT_EQ(again.note, each.problem);
    submit(each.node, {}, "s1", kOwner, MenuRequest::Action::kCancel);
  }
  EXPECT_EQ(notes(), Lines{});
  EXPECT_EQ(harness.replies(), Lines{});
  // Without a pending reminder there is nothing to pick.
  EXPECT_EQ(start("reminders").note, "No reminder is pending.");
}

TEST_F(CommandMenuTest, OnlyACommandUnderWayMayBeContinuedAndOnlyByItsClient) {
  harness.unlock();
  start("note");
  const Values text = {{"text", {"x"}}, {"kind", {"idea"}}};
  EXPECT_EQ(submit("note", text, "s1", "owner@localhost/phone").status, Status::kBadRequest);
  EXPECT_EQ(submit("search", text).status, Status::kBadRequest);
  EXPECT_EQ(submit("note", text, "unknown").status, Status::kBadRequest);
  EXPECT_EQ(start("nosuchcommand").status, Status::kBadRequest);
  EXPECT_EQ(submit("note", {}, "s1", kOwner, MenuRequest::Action::kCancel).status,
            Status::kCanceled);
  EXPECT_EQ(submit("note", text).status, Status::kBadRequest);
  // Only so many at once: the oldest is forgotten.
  for (size_t i = 0; i <= CommandMenu::kMaxSessions; ++i) start("note", "n" + std::to_string(i));
  EXPECT_EQ(submit("note", text, "n0").status, Status::kBadRequest);
  EXPECT_EQ(submit("note", text, "n1").status, Status::kCompleted);
  EXPECT_EQ(notes(), Lines{"1|x|idea|0"});
}

TEST_F(CommandMenuTest, AChoiceMustBeOneThisRunOfTheCommandOffered) {
  harness.unlock();
  harness.fromOwner("remind:call mum tomorrow at 18:00");
  const MenuResponse listed = start("reminders");
  ASSERT_TRUE(listed.form);
  EXPECT_EQ(listed.form->fields[0].options.size(), 1u);
  // Note 2 gets its reminder after the list was shown: it is no choice of that list.
  harness.fromOwner("remind:water the plants tomorrow at 9:00");
  harness.fromOwner("todo:no reminder here");
  harness.replies();
  const std::string notOffered = "Choose one of the choices offered: ";
  const MenuResponse refused = submit("reminders", {{"reminder", {"2"}}, {"do", {"cancel"}}});
  EXPECT_EQ(refused.status, Status::kExecuting);
  EXPECT_TRUE(refused.noteIsError);
  EXPECT_EQ(refused.note, notOffered + "Reminder.");
  ASSERT_TRUE(refused.form);
  // In the form too, first: profanity shows no note while a command runs.
  EXPECT_EQ(refused.form->instructions.rfind(notOffered + "Reminder.\n", 0), 0u);

  // Each run is checked against its own list (here notes 1 and 2).
  struct Case {
    const char* name;
    Values values;
    const char* field;
  };
  const Case cases[] = {
      {"a note without a reminder", {{"reminder", {"3"}}, {"do", {"cancel"}}}, "Reminder"},
      {"no such note", {{"reminder", {"7"}}, {"do", {"cancel"}}}, "Reminder"},
      {"a label, not a value", {{"reminder", {"1: call mum"}}, {"do", {"cancel"}}}, "Reminder"},
      {"two for one choice", {{"reminder", {"1", "2"}}, {"do", {"cancel"}}}, "Reminder"},
      {"none", {{"do", {"cancel"}}}, "Reminder"},
      {"a deed not offered", {{"reminder", {"1"}}, {"do", {"snooze 2h"}}}, "Do"},
      {"a deed's label", {{"reminder", {"1"}}, {"do", {"cancel it"}}}, "Do"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start("reminders", "r");
    const MenuResponse again = submit("reminders", c.values, "r");
    EXPECT_EQ(again.status, Status::kExecuting);
    EXPECT_EQ(again.note, notOffered + c.field + ".");
    submit("reminders", {}, "r", kOwner, MenuRequest::Action::kCancel);
  }
  EXPECT_EQ(harness.replies(), Lines{});
  // The form shown again lists what is pending now: note 2 is a choice of it.
  const MenuResponse cancelled = submit("reminders", {{"reminder", {"2"}}, {"do", {"cancel"}}});
  EXPECT_EQ(answer(cancelled), "Reminder of note 2 cancelled.");
  // Nothing left to offer again: the answer says both.
  start("reminders", "last");
  harness.fromOwner("cancel:1");
  harness.replies();
  const MenuResponse gone = submit("reminders", {{"reminder", {"9"}}, {"do", {"cancel"}}}, "last");
  EXPECT_EQ(gone.status, Status::kCompleted);
  EXPECT_EQ(gone.note, notOffered + "Reminder. No reminder is pending.");
}

TEST_F(CommandMenuTest, ProfanitysOwnRequestsGetAnswersItShows) {
  harness.unlock();
  harness.fromOwner("todo:buy milk");
  harness.fromOwner("remind:water the plants tomorrow at 9:00");
  harness.replies();
  using namespace menu_clients;
  const std::unique_ptr<gloox::Tag> form = clientStep(kProfanityStartsShow, kProfanityShowSession);
  ASSERT_TRUE(form);
  EXPECT_TRUE(contains(profanityShows(*form), "[field1] Note id, today or a kind (required): "));
  const std::unique_ptr<gloox::Tag> shown =
      clientStep(kProfanitySubmitsShow, kProfanityShowSession);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->findAttribute("status"), "completed");
  EXPECT_EQ(profanityShows(*shown), (Lines{"Form title: Show", "buy milk", "Show finished."}));

  const std::unique_ptr<gloox::Tag> help = clientStep(kProfanityStartsHelp, kProfanityHelpSession);
  ASSERT_TRUE(help);
  const Lines helpLines = profanityShows(*help);
  EXPECT_EQ(helpLines.size(), harness.bot.commands().size() + 1);
  EXPECT_TRUE(contains(helpLines, "todo:<text> \u2014 stores the text as a note tagged todo"));

  // Its choice of note 3 (as in that run) sent to a run whose list was shown before note 3 had
  // a reminder is refused, and profanity shows why; the form it gets again offers note 3.
  clientStep(kProfanityStartsReminders, kProfanityRemindersSession);
  harness.fromOwner("remind:call mum tomorrow at 18:00");
  harness.replies();
  const std::unique_ptr<gloox::Tag> refused =
      clientStep(kProfanitySubmitsReminders, kProfanityRemindersSession);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->findAttribute("status"), "executing");
  const Lines refusedLines = profanityShows(*refused);
  ASSERT_GE(refusedLines.size(), 2u);
  EXPECT_EQ(refusedLines[1], "Choose one of the choices offered: Reminder.");
  const std::unique_ptr<gloox::Tag> cancelled =
      clientStep(kProfanitySubmitsReminders, kProfanityRemindersSession);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(profanityShows(*cancelled), Lines{"Reminder of note 3 cancelled."});
  // Nothing went to the chat.
  EXPECT_EQ(harness.replies(), Lines{});
}

}  // namespace
