// The menu's answers as they go out, read the way the clients that were tried read them: a table
// is drawn by Gajim and Cheogram and printed as lines by profanity, which draws none; a problem
// with a form sent is seen in the form itself; Cheogram gets the form, never the note instead.
#include "chat/adhoc_menu.h"

#include <gloox/tag.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/unit/menu_clients.h"

using namespace tamberlin;
using menu_clients::kData;
using menu_clients::profanityShows;

namespace {

using Lines = std::vector<std::string>;
using Status = MenuResponse::Status;

std::unique_ptr<gloox::Tag> commandOf(const MenuResponse& response) {
  const std::unique_ptr<gloox::Adhoc::Command> answer = AdhocMenu::answerOf(response, "show", "s1");
  return std::unique_ptr<gloox::Tag>(answer ? answer->tag() : nullptr);
}

MenuResponse table(std::vector<std::pair<std::string, std::string>> columns,
                   std::vector<std::vector<std::string>> rows) {
  MenuResponse response;
  response.form = MenuForm{"Show", "", {}, std::move(columns), std::move(rows)};
  return response;
}

TEST(AdhocMenuTest, ATableIsDrawnWhereClientsDrawOneAndPrintedAsLinesWhereNot) {
  struct Case {
    const char* name;
    MenuResponse response;
    Lines profanity;  // what it prints
  };
  const Case cases[] = {
      {"one column, a note of two lines",
       table({{"text", "Show"}}, {{"buy\nbread"}, {"Show finished."}}),
       {"Form title: Show", "buy", "bread", "Show finished."}},
      {"two columns",
       table({{"command", "Command"}, {"help", "What it does"}},
             {{"show:<id>", "lists one note"}, {"quit", ""}}),
       {"Form title: Show", "show:<id> \u2014 lists one note", "quit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<gloox::Tag> command = commandOf(c.response);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->findAttribute("status"), "completed");
    EXPECT_EQ(profanityShows(*command), c.profanity);
    // Gajim and Cheogram: one column per reported field, and every cell of every row names its
    // column (Cheogram matches them by `var`).
    const gloox::Tag* x = command->findChild("x", "xmlns", kData);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->findAttribute("type"), "result");
    const gloox::Tag* reported = x->findChild("reported");
    ASSERT_NE(reported, nullptr);
    std::vector<std::string> vars;
    for (const gloox::Tag* column : reported->findChildren("field")) {
      vars.push_back(column->findAttribute("var"));
      EXPECT_FALSE(column->findAttribute("label").empty());
    }
    ASSERT_EQ(vars.size(), c.response.form->columns.size());
    const gloox::TagList items = x->findChildren("item");
    ASSERT_EQ(items.size(), c.response.form->rows.size());
    size_t row = 0;
    for (const gloox::Tag* item : items) {
      std::vector<std::string> cells;
      size_t column = 0;
      for (const gloox::Tag* cell : item->findChildren("field")) {
        EXPECT_EQ(cell->findAttribute("var"), column < vars.size() ? vars[column] : "?");
        cells.push_back(cell->findChild("value") ? cell->findChild("value")->cdata() : "");
        ++column;
      }
      EXPECT_EQ(cells, c.response.form->rows[row++]);
    }
    // The lines come before the table, as a form's fields come before its rows.
    EXPECT_EQ(x->children().back()->name(), "item");
  }
}

TEST(AdhocMenuTest, WhatIsWrongWithAFormSentIsInTheFormShownAgain) {
  MenuResponse again;
  again.status = Status::kExecuting;
  MenuField reminder;
  reminder.type = MenuField::Type::kListSingle;
  reminder.var = "reminder";
  reminder.label = "Reminder";
  reminder.required = true;
  reminder.values = {"1"};
  reminder.options = {{"1: call mum", "1"}};
  again.form = MenuForm{"Reminders",
                        "Choose one of the choices offered: Reminder.\nPick a reminder.",
                        {reminder},
                        {},
                        {}};
  again.note = "Choose one of the choices offered: Reminder.";
  again.noteIsError = true;
  const std::unique_ptr<gloox::Tag> command = commandOf(again);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->findAttribute("status"), "executing");
  // profanity shows no note while a command runs: the first line of the instructions says it.
  EXPECT_EQ(profanityShows(*command),
            (Lines{"Form title: Reminders", "Choose one of the choices offered: Reminder.",
                   "[field1] Reminder (required): 1 "}));
  // Gajim and others: the note, typed as an error.
  const gloox::Tag* note = command->findChild("note");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->findAttribute("type"), "error");
  // Cheogram: the form, with both lines of instructions (it shows each).
  EXPECT_EQ(menu_clients::cheogramReads(*command), "x");
  const gloox::Tag* x = command->findChild("x", "xmlns", kData);
  EXPECT_EQ(x->findChildren("instructions").size(), 2u);
  // A completed answer with its note: Cheogram still gets the table, profanity the note.
  MenuResponse done = table({{"text", "Show"}}, {{"a"}, {"b"}});
  done.note = "The answer follows as messages.";
  const std::unique_ptr<gloox::Tag> completed = commandOf(done);
  EXPECT_EQ(menu_clients::cheogramReads(*completed), "x");
  EXPECT_EQ(profanityShows(*completed),
            (Lines{"The answer follows as messages.", "Form title: Show", "a", "b"}));
}

}  // namespace
