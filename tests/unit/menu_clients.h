// What real clients make of a menu answer (a <command> element), as tried against the bot:
// - profanity 0.13.1 prints a form field by field and draws no table: for each field its `fixed`
//   value, or "[fieldN] label: value"; of the instructions only the first element; the note only
//   of a completed or canceled command (and that in its console, not beside the form).
// - Cheogram reads only the first of the command's <x> and <note>, and matches each cell of an
//   <item> to its column by `var`.
// Plus the requests profanity sent, written as it sent them (its own log against the rig's
// prosody; ids, the bot's resource and session as in that run).
#ifndef TAMBERLIN_TESTS_UNIT_MENU_CLIENTS_H_
#define TAMBERLIN_TESTS_UNIT_MENU_CLIENTS_H_

#include <gloox/tag.h>

#include <string>
#include <vector>

namespace menu_clients {

constexpr char kCommands[] = "http://jabber.org/protocol/commands";
constexpr char kData[] = "jabber:x:data";

// `/cmd exec show bot@localhost/CeL6O1WiMowT`, then `/field1 todo` and `/form submit`.
constexpr char kProfanityStartsShow[] =
    R"(<iq id="H0sodfopd3q4RlL6e2f5e64932353faf7d231c1ca321e18ca58db24" to="bot@localhost/CeL6O1WiMowT" type="set"><command xmlns="http://jabber.org/protocol/commands" action="execute" node="show"/></iq>)";
constexpr char kProfanitySubmitsShow[] =
    R"(<iq id="b6Cvr8ctEd1WMfoe64c0f63ca8035f0491d5e4f284cc4ec5791e5f6" to="bot@localhost/CeL6O1WiMowT" type="set"><command xmlns="http://jabber.org/protocol/commands" sessionid="36ac0be9a6a78bab58e5d73351fc4e006e4f4c530000000a" node="show"><x xmlns="jabber:x:data" type="submit"><field var="what"><value>todo</value></field></x></command></iq>)";
constexpr char kProfanityShowSession[] = "36ac0be9a6a78bab58e5d73351fc4e006e4f4c530000000a";
// `/cmd exec help bot@localhost/CeL6O1WiMowT`.
constexpr char kProfanityStartsHelp[] =
    R"(<iq id="kyU405EyDWucvmI1af8949b3476372a8f6b20f030d0466aa0a475d3" to="bot@localhost/CeL6O1WiMowT" type="set"><command xmlns="http://jabber.org/protocol/commands" action="execute" node="help"/></iq>)";
constexpr char kProfanityHelpSession[] = "36ac0be9a6a78bab58e5d73351fc4e006e4f4c5300000009";
// A later run: `/cmd exec reminders bot@localhost/NGQUUJHEbRbX` with note 3 the one reminder
// pending, then `/form submit` of the choices as offered.
constexpr char kProfanityStartsReminders[] =
    R"(<iq id="8LOvYKOamWaJnyn7e2e2ccf82e0305ee16ae942e115ed436a86b1b4" to="bot@localhost/NGQUUJHEbRbX" type="set"><command xmlns="http://jabber.org/protocol/commands" action="execute" node="reminders"/></iq>)";
constexpr char kProfanitySubmitsReminders[] =
    R"(<iq id="LjQAUe4ofgvnoHJ4b894d5132846dfe6f779137d71a3e29b2cc7e89" to="bot@localhost/NGQUUJHEbRbX" type="set"><command xmlns="http://jabber.org/protocol/commands" sessionid="bade5c8cddd474d50bb14e78e4650b3770b26b960000000c" node="reminders"><x xmlns="jabber:x:data" type="submit"><field var="reminder"><value>3</value></field><field var="do"><value>cancel</value></field></x></command></iq>)";
constexpr char kProfanityRemindersSession[] = "bade5c8cddd474d50bb14e78e4650b3770b26b960000000c";

inline std::string textOf(const gloox::Tag* tag) {
  return tag != nullptr ? tag->cdata() : "";
}

// The lines profanity 0.13.1 shows for `command`.
inline std::vector<std::string> profanityShows(const gloox::Tag& command) {
  std::vector<std::string> lines;
  const std::string status = command.findAttribute("status");
  const gloox::Tag* note = command.findChild("note");
  if (note != nullptr && (status == "completed" || status == "canceled")) {
    lines.push_back(note->cdata());
  }
  const gloox::Tag* x = command.findChild("x", "xmlns", kData);
  if (x == nullptr) return lines;
  if (const gloox::Tag* title = x->findChild("title"))
    lines.push_back("Form title: " + title->cdata());
  if (const gloox::Tag* instructions = x->findChild("instructions")) {
    lines.push_back(instructions->cdata());
  }
  int tag = 1;
  for (const gloox::Tag* field : x->findChildren("field")) {
    const std::string type = field->findAttribute("type");
    const gloox::Tag* value = field->findChild("value");
    if (type == "fixed" && value != nullptr && !value->cdata().empty()) {
      lines.push_back(value->cdata());
    } else if (type != "hidden" && field->hasAttribute("var")) {
      std::string line = "[field" + std::to_string(tag++) + "] " + field->findAttribute("label");
      line += field->hasChild("required") ? " (required): " : ": ";
      for (const gloox::Tag* each : field->findChildren("value")) line += each->cdata() + " ";
      lines.push_back(line);
    }
  }
  return lines;
}

// The name of what Cheogram shows of `command`: "x", "note" or "" (it closes the command).
inline std::string cheogramReads(const gloox::Tag& command) {
  for (const gloox::Tag* child : command.children()) {
    if (child->name() == "x" && child->xmlns() == kData) return "x";
    if (child->name() == "note") return "note";
  }
  return "";
}

}  // namespace menu_clients

#endif  // TAMBERLIN_TESTS_UNIT_MENU_CLIENTS_H_
