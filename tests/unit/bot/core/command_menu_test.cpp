// The owner's command menu as the bot answers it: who may use it, the phrase when the window is
// closed (a form filled in meanwhile is kept until then), what a filled-in form runs, where the
// answer goes, and the forms shown again for bad input.
#include "bot/core/command_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"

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

}  // namespace
