/*
 * Tests Options::load by handing it a writable copy of argv (Args) and two temporary files that
 * stand in for the console (Console). Each case compares every field against one base table,
 * adjusted by that case's own changes. The cases cover the switch scan, defaults taken from the
 * program path, prompt order and retries, the line-length limit, failure at end of input, wiping
 * of secrets from argv, the checkSetting validator and a credentials folder. Two terminal tests
 * use a pseudo-terminal: one drives load() while a thread types the answers, the other forks the
 * real binary and signals it at the password prompt.
 */
#include "base/options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/settings_check.h"
#include "tests/support/temp_folder.h"

using namespace tamberlin;

namespace {

// The prompt texts are compared byte for byte with what load() writes, so a change to their
// wording in Options must be made here too.
const char kUserPrompt[] = "Enter the Tamberlin account username: ";
const char kPasswordPrompt[] = "Enter the Tamberlin account password: ";
const char kAccountPrompt[] =
    "Enter your command account username (Tamberlin will only listen to this): ";
const char kPhrasePrompt[] = "Enter your secret command phrase (phrase to initiate instructions): ";

// A POSIX-style path with no backslash; DefaultsFollowTheProgramPath shows that such a path gives
// an empty programDir, so every default stays relative.
const char kProgram[] = "/usr/local/bin/tamberlin";

// A writable argument vector, as main receives it, ending in a null entry.
class Args {
 public:
  // Each argument is copied into its own NUL-terminated char vector, so load() may overwrite bytes
  // without touching string literals. The pointers are collected only once all storage is in
  // place.
  Args(const char* program, const std::vector<const char*>& arguments) {
    add(program);
    for (const char* argument : arguments) add(argument);
    for (std::vector<char>& text : storage_) pointers_.push_back(text.data());
    // The closing null pointer matches the argv[argc] == nullptr layout that main receives.
    pointers_.push_back(nullptr);
  }

  // The count includes the program name, so Args(kProgram, {"-u", "a"}) gives 3, and index 0 is
  // the program.
  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return pointers_.data(); }

  // True when every byte the argument had is now NUL.
  bool wiped(int index) const {
    // Checks the whole stored buffer, terminator included: "pw" is stored as 'p','w','\0' and
    // passes only if both letters became NUL. A value cut short by a single NUL fails.
    const std::vector<char>& text = storage_[index];
    for (char c : text) {
      if (c != '\0') return false;
    }
    return true;
  }
  // Reads up to the first NUL, so a wiped argument reads as "" and a partly wiped one reads as its
  // prefix.
  std::string current(int index) const { return storage_[index].data(); }

 private:
  // The +1 copies the terminator, so data() is a valid C string for load() to read.
  void add(const char* text) { storage_.emplace_back(text, text + std::strlen(text) + 1); }

  std::vector<std::vector<char>> storage_;
  std::vector<char*> pointers_;
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Answers waiting in a temporary file, and a temporary file that collects the prompts.
class Console {
 public:
  // Both streams are anonymous temporary files, closed through File's fclose deleter. If either
  // cannot be created, the answers are not written and ready() reports false; every test asserts
  // ready() before calling load(). Rewinding makes load() read the answers from the start.
  explicit Console(const std::string& answers)
      : input_(std::tmpfile(), &std::fclose), output_(std::tmpfile(), &std::fclose) {
    if (input_ == nullptr || output_ == nullptr) return;
    std::fwrite(answers.data(), 1, answers.size(), input_.get());
    std::rewind(input_.get());
  }

  bool ready() const { return input_ != nullptr && output_ != nullptr; }
  std::FILE* input() { return input_.get(); }
  std::FILE* output() { return output_.get(); }

  // Returns everything load() has written since the Console was created.
  std::string written() { return contents(output_.get()); }
  // Reads on from wherever load() stopped. It shows what was left unconsumed: all of the answers
  // when load() refused at once, or nothing when every line was used.
  std::string unread() {
    std::string rest;
    for (int c; (c = std::getc(input_.get())) != EOF;) rest.push_back(static_cast<char>(c));
    return rest;
  }

 private:
  // The flush comes before the rewind so that prompt text still in the stdio buffer reaches the
  // file before it is read back.
  static std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::getc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  File input_;
  File output_;
};

using Field = TextBuffer Options::*;

// Pairs a pointer-to-member with the name shown by SCOPED_TRACE and the expected text, so a single
// table can check all nine fields.
struct FieldValue {
  Field field;
  const char* name;
  const char* value;  // null: unset
};

// An unset field must have a null text and a zero length. A set field must match both in text and
// in length, so a length that disagrees with strlen is caught. ASSERT_NE returns from this helper
// only, so the caller still checks the remaining fields.
void expectField(const TextBuffer& buffer, const char* name, const char* expected) {
  SCOPED_TRACE(name);
  if (expected == nullptr) {
    EXPECT_EQ(buffer.text(), nullptr);
    EXPECT_EQ(buffer.length(), 0);
    return;
  }
  ASSERT_NE(buffer.text(), nullptr);
  EXPECT_STREQ(buffer.text(), expected);
  EXPECT_EQ(buffer.length(), static_cast<int32_t>(std::strlen(expected)));
}

// The values a load from kProgram with kBaseSwitches gives; a case states only what differs.
const std::vector<const char*> kBaseSwitches = {"-u", "a", "-p", "pw", "-g", "boss", "-h", "ph"};
// server is an empty string here, not unset, when no -s is given; a trailing -s with no value
// leaves it unset instead. downloadDir and databasePath are relative because kProgram holds no
// backslash.
const FieldValue kBaseValues[] = {
    {&Options::programDir, "programDir", ""},
    {&Options::username, "username", "a"},
    {&Options::password, "password", "pw"},
    {&Options::server, "server", ""},
    {&Options::downloadDir, "downloadDir", "downloads/"},
    {&Options::databasePath, "databasePath", "tamberlin.db"},
    {&Options::commandAccount, "commandAccount", "boss"},
    {&Options::commandPhrase, "commandPhrase", "ph"},
    {&Options::listenReply, "listenReply", "Listening..."},
};

// Overrides the expected value of one field for a single case.
struct Change {
  Field field;
  const char* value;  // null: unset
};

// For each base field the last matching change wins, so a case lists only what differs. A field
// that no change names must still equal its base value, which catches side effects on unrelated
// fields.
void expectAllFields(const Options& options, const std::vector<Change>& changes) {
  for (const FieldValue& base : kBaseValues) {
    const char* expected = base.value;
    for (const Change& change : changes) {
      if (change.field == base.field) expected = change.value;
    }
    expectField(options.*base.field, base.name, expected);
  }
}

// Appends the extra arguments after the base switches, so the base values still hold and the extra
// switches are scanned last. For example, withBase({"-d", "x.db"}) puts "-d" at argv index 9.
std::vector<const char*> withBase(std::initializer_list<const char*> extra) {
  std::vector<const char*> arguments = kBaseSwitches;
  arguments.insert(arguments.end(), extra);
  return arguments;
}

// A switch is recognised by its second byte only, so "-username" acts as -u. A switch with no
// value left leaves its field unset, and the field is prompted for if it is one that is asked. A
// value taken by one switch is scanned again as a switch, so "-s -p x" sets server to "-p" and
// password to "x". Unknown or wrongly cased switches are skipped, and of repeated switches the
// last one wins.
TEST(OptionsTest, SwitchScan) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    std::string answers;
    std::string prompts;
    std::vector<Change> changes;
  };
  // prompts is the exact console text expected for the case. The -g and -s cases show the
  // difference between the two: an empty value for a prompted field is asked for again, while an
  // empty value for -s is kept as given.
  const Case cases[] = {
      {"only the second byte counts",
       {"-username", "alice", "-p", "pw", "-g", "boss", "-h", "ph"},
       "",
       "",
       {{&Options::username, "alice"}}},
      {"trailing -u is unset, then asked",
       {"-p", "pw", "-g", "boss", "-h", "ph", "-u"},
       "bob\n",
       kUserPrompt,
       {{&Options::username, "bob"}}},
      {"trailing -h is unset, then asked",
       {"-u", "a", "-p", "pw", "-g", "boss", "-h"},
       "words\n",
       kPhrasePrompt,
       {{&Options::commandPhrase, "words"}}},
      {"trailing -c leaves listenReply unset",
       withBase({"-c"}),
       "",
       "",
       {{&Options::listenReply, nullptr}}},
      {"trailing -s leaves server unset", withBase({"-s"}), "", "", {{&Options::server, nullptr}}},
      {"a value is examined again as a switch",
       {"-u", "a", "-g", "boss", "-h", "ph", "-s", "-p", "x"},
       "",
       "",
       {{&Options::server, "-p"}, {&Options::password, "x"}}},
      {"-- is ignored", withBase({"--", "-"}), "", "", {}},
      {"-U is not -u", withBase({"-U", "other"}), "", "", {}},
      {"-x is ignored", withBase({"-x", "other"}), "", "", {}},
      {"a lone minus is ignored", withBase({"-", "other"}), "", "", {}},
      {"a plain word is ignored", withBase({"plain", "c"}), "", "", {}},
      {"a switch after an ignored argument acts",
       withBase({"-x", "-d", "x.db"}),
       "",
       "",
       {{&Options::databasePath, "x.db"}}},
      {"empty -g is asked again",
       {"-u", "a", "-p", "pw", "-g", "", "-h", "ph"},
       "boss\n",
       kAccountPrompt,
       {}},
      {"empty -s is kept and not asked", withBase({"-s", ""}), "", "", {}},
      {"-s takes host:port",
       withBase({"-s", "chat.example.org:5223"}),
       "",
       "",
       {{&Options::server, "chat.example.org:5223"}}},
      {"the later -d wins",
       withBase({"-d", "one.db", "-d", "two.db"}),
       "",
       "",
       {{&Options::databasePath, "two.db"}}},
      {"-f, -c and -d are taken as given",
       withBase({"-f", "/srv/files/", "-c", "Yes?", "-d", "/srv/notes.db"}),
       "",
       "",
       {{&Options::downloadDir, "/srv/files/"},
        {&Options::listenReply, "Yes?"},
        {&Options::databasePath, "/srv/notes.db"}}},
  };
  // Each case gets fresh Args, Console and Options, so nothing carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args args(kProgram, c.arguments);
    Console console(c.answers);
    ASSERT_TRUE(console.ready());
    Options options;
    EXPECT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output()));
    EXPECT_EQ(console.written(), c.prompts);
    expectAllFields(options, c.changes);
  }
}

// programDir is the program path up to and including its last backslash, and the two defaults
// append "downloads/" and "tamberlin.db" to it. A path with no backslash (POSIX, a bare name or
// "") gives an empty programDir. For example, "C:\\tools\\bot.exe" gives "C:\\tools\\" and
// "C:\\tools\\tamberlin.db". "a\\b\\" already ends in a separator, so the whole text is the
// directory.
TEST(OptionsTest, DefaultsFollowTheProgramPath) {
  struct Case {
    const char* program;
    const char* programDir;
    const char* downloadDir;
    const char* databasePath;
  };
  // Drive, 1500 'd's and a backslash make a 1503-byte directory. The check below uses it to show
  // that programDirectory keeps it whole.
  const std::string longDirectory = "D:" + std::string(1500, 'd') + "\\";
  const Case cases[] = {
      {"/usr/local/bin/tamberlin", "", "downloads/", "tamberlin.db"},
      {"tamberlin", "", "downloads/", "tamberlin.db"},
      {"", "", "downloads/", "tamberlin.db"},
      {"C:\\tools\\bot.exe", "C:\\tools\\", "C:\\tools\\downloads/", "C:\\tools\\tamberlin.db"},
      {"\\bot.exe", "\\", "\\downloads/", "\\tamberlin.db"},
      {"a\\b\\", "a\\b\\", "a\\b\\downloads/", "a\\b\\tamberlin.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Args args(c.program, kBaseSwitches);
    Console console("");
    ASSERT_TRUE(console.ready());
    Options options;
    ASSERT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output()));
    expectField(options.programDir, "programDir", c.programDir);
    expectField(options.downloadDir, "downloadDir", c.downloadDir);
    expectField(options.databasePath, "databasePath", c.databasePath);
  }

  // The work area is sized to the path: a directory part of any length is kept whole.
  TextBuffer directory;
  // programDirectory is static and writes into the given buffer. Reusing directory for the null
  // path shows that the previous text is replaced by "", which is set, not unset.
  Options::programDirectory((longDirectory + "bot.exe").c_str(), &directory);
  expectField(directory, "long directory", longDirectory.c_str());
  Options::programDirectory(nullptr, &directory);
  expectField(directory, "null path", "");

  // A -d value replaces the default whole; the program folder is not put in front of it.
  Args args("C:\\tools\\bot.exe", withBase({"-d", "x.db", "-f", "files/"}));
  Console console("");
  ASSERT_TRUE(console.ready());
  Options options;
  // The -d and -f values are taken as given: programDir is not put in front of them.
  ASSERT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output()));
  expectField(options.databasePath, "databasePath", "x.db");
  expectField(options.downloadDir, "downloadDir", "files/");
}

// With no switches, each of the four prompts appears once, in the order username, password,
// command account, phrase. Each answer is one line, taken without trimming.
TEST(OptionsTest, PromptsComeInOrderWithTheirExactTexts) {
  Args args(kProgram, {});
  Console console(" alice@example.org \npw\nboss@example.org\nopen sesame\n");
  ASSERT_TRUE(console.ready());
  Options options;
  ASSERT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output()));
  EXPECT_EQ(console.written(),
            std::string(kUserPrompt) + kPasswordPrompt + kAccountPrompt + kPhrasePrompt);
  // Blanks at either end of an answer stay.
  expectAllFields(options, {{&Options::username, " alice@example.org "},
                            {&Options::commandAccount, "boss@example.org"},
                            {&Options::commandPhrase, "open sesame"}});
  // An empty remainder shows that load() consumed exactly the four lines, final newline included.
  EXPECT_EQ(console.unread(), "");
}

// An empty line asks the same prompt again. Two blank lines give three username prompts, and one
// blank line before "boss" gives two account prompts. "pw", "boss" and "ph" equal the base values,
// so only username differs.
TEST(OptionsTest, EmptyAnswersAreAskedAgain) {
  Args args(kProgram, {});
  Console console("\n\nalice\npw\n\nboss\nph\n");
  ASSERT_TRUE(console.ready());
  Options options;
  ASSERT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output()));
  EXPECT_EQ(console.written(), std::string(kUserPrompt) + kUserPrompt + kUserPrompt +
                                   kPasswordPrompt + kAccountPrompt + kAccountPrompt +
                                   kPhrasePrompt);
  expectAllFields(options, {{&Options::username, "alice"}});
}

// Answers of up to 255 bytes are kept whole. Longer ones are cut to 255, and the rest of the line
// is dropped rather than read as the next answer. That is why exactly two prompts appear and the
// password is still "pw". For example, 300 'u's keeps 255, drops 45, and then reads "pw".
TEST(OptionsTest, LongAnswerKeeps255BytesAndDropsTheRestOfItsLine) {
  for (size_t lineLength : {254u, 255u, 256u, 300u, 5000u}) {
    SCOPED_TRACE(lineLength);
    Args args(kProgram, {"-g", "boss", "-h", "ph"});
    Console console(std::string(lineLength, 'u') + "\npw\n");
    ASSERT_TRUE(console.ready());
    Options options;
    ASSERT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output()));
    EXPECT_EQ(console.written(), std::string(kUserPrompt) + kPasswordPrompt);
    // 254 and 255 stay whole; 256 and longer shrink to 255.
    const std::string kept(lineLength < 255 ? lineLength : 255, 'u');
    expectAllFields(options, {{&Options::username, kept.c_str()}});
  }
}

// The last answer "ph" has no newline; reaching end of file after some characters still counts as
// an answer.
TEST(OptionsTest, LastAnswerWithoutLineEndCounts) {
  Args args(kProgram, {});
  Console console("alice\npw\nboss\nph");
  ASSERT_TRUE(console.ready());
  Options options;
  ASSERT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output()));
  expectAllFields(options, {{&Options::username, "alice"}});
}

// Every set runs out before the fourth answer. "alice\n\n" gives a username, then an empty
// password that is asked again, then end of file; "\n\n\n" only repeats the username prompt.
// load() must return false each time.
TEST(OptionsTest, EndOfInputWhileAskingFails) {
  const char* const answerSets[] = {"", "alice\n", "alice\npw\nboss\n", "alice\n\n", "\n\n\n"};
  for (const char* answers : answerSets) {
    SCOPED_TRACE(answers);
    Args args(kProgram, {});
    Console console(answers);
    ASSERT_TRUE(console.ready());
    Options options;
    EXPECT_FALSE(options.load(args.argc(), args.argv(), console.input(), console.output()));
  }

  // A stream that cannot be read from reports an error rather than an answer.
  File unreadable(std::fopen("/dev/null", "w"), &std::fclose);
  ASSERT_NE(unreadable, nullptr);
  Args args(kProgram, {});
  Console console("");
  ASSERT_TRUE(console.ready());
  Options options;
  // All four fields are missing, so the first prompt reads from the write-only stream.
  EXPECT_FALSE(options.load(args.argc(), args.argv(), unreadable.get(), console.output()));
}

// A zero or negative argc, or a null argv, makes load() return false before it reads input, writes
// a prompt, sets a field or wipes an argument. The fields stay unset instead of taking the base
// values.
TEST(OptionsTest, NoArgumentsTouchesNothing) {
  Args args(kProgram, kBaseSwitches);
  Console console("alice\npw\nboss\nph\n");
  ASSERT_TRUE(console.ready());
  Options options;
  EXPECT_FALSE(options.load(0, args.argv(), console.input(), console.output()));
  EXPECT_FALSE(options.load(-1, args.argv(), console.input(), console.output()));
  EXPECT_FALSE(options.load(args.argc(), nullptr, console.input(), console.output()));
  for (const FieldValue& field : kBaseValues)
    expectField(options.*field.field, field.name, nullptr);
  EXPECT_EQ(console.written(), "");
  EXPECT_EQ(console.unread(), "alice\npw\nboss\nph\n");
  // Index 4 is the -p value in kBaseSwitches, which a successful load() would wipe.
  EXPECT_EQ(args.current(4), "pw");
}

// After load(), every byte of each -p and -h value is zeroed in argv, and every other argument
// keeps its text; indices count from argv[0]. The third case shows that each -p value is wiped,
// not only the one that wins.
TEST(OptionsTest, SecretsAreWipedFromTheArguments) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    std::vector<int> wiped;
    std::vector<int> kept;
    std::vector<Change> changes;
  };
  const Case cases[] = {
      {"password and phrase",
       {"-u", "a", "-p", "s3cret", "-g", "boss", "-h", "open sesame"},
       {4, 8},
       {1, 2, 3, 5, 6, 7},
       {{&Options::password, "s3cret"}, {&Options::commandPhrase, "open sesame"}}},
      // Wiping during the scan would have hidden -h before it could act.
      {"a password that is also a switch",
       {"-u", "a", "-g", "boss", "-p", "-h", "x"},
       {6, 7},
       {1, 2, 3, 4, 5},
       {{&Options::password, "-h"}, {&Options::commandPhrase, "x"}}},
      {"an overridden password too",
       withBase({"-p", "second"}),
       {4, 8, 10},
       {1, 2, 3, 5, 6, 7, 9},
       {{&Options::password, "second"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args args(kProgram, c.arguments);
    // An untouched copy of the same arguments, so kept entries can be compared with their text
    // from before load().
    const Args original(kProgram, c.arguments);
    Console console("");
    ASSERT_TRUE(console.ready());
    Options options;
    ASSERT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output()));
    expectAllFields(options, c.changes);
    // wiped() checks the whole buffer, so a value only shortened by one NUL would fail here.
    for (int index : c.wiped) EXPECT_TRUE(args.wiped(index)) << "argument " << index;
    for (int index : c.kept) EXPECT_EQ(args.current(index), original.current(index));
  }
}

// checkSetting(letter, value) returns "" for a usable value and otherwise the whole console line,
// which names the switch. An unset value passes for every letter shown, and an empty one passes
// for all but -d. -u accepts name@server with an optional non-empty part after '/', and refuses a
// space. -s accepts a host, host:port, a bare IPv6 address or [v6addr]:port. It refuses port 0, a
// port above 65535, an empty port, a missing host or an unclosed bracket.
TEST(SettingsCheckTest, AccountsServersAndTheDatabasePath) {
  struct Case {
    char letter;
    const char* value;  // null: unset
    const char* line;   // "" when the value may be used
  };
  const Case cases[] = {
      {'u', "bot@example.org", ""},
      {'u', "bot@example.org/tamberlin", ""},
      {'u', "Bot@Example.ORG", ""},
      {'u', "", ""},  // asked for at the prompt
      {'u', nullptr, ""},
      {'u', "bot@", "Invalid setting -u: 'bot@' is not an account (name@server)."},
      {'u', "@example.org", "Invalid setting -u: '@example.org' is not an account (name@server)."},
      {'u', "example.org", "Invalid setting -u: 'example.org' is not an account (name@server)."},
      {'u', "bot@example.org/",
       "Invalid setting -u: 'bot@example.org/' is not an account (name@server)."},
      {'u', "b ot@example.org",
       "Invalid setting -u: 'b ot@example.org' is not an account (name@server)."},
      {'g', "me@example.org", ""},
      {'g', "Me@Example.org", ""},
      {'g', "commander", "Invalid setting -g: 'commander' is not an account (name@server)."},
      {'g', "me@", "Invalid setting -g: 'me@' is not an account (name@server)."},
      {'s', "", ""},
      {'s', nullptr, ""},
      {'s', "chat.example.org", ""},
      {'s', "chat.example.org:5223", ""},
      {'s', "127.0.0.1:1", ""},
      {'s', "[::1]:65535", ""},
      {'s', "::1", ""},
      {'s', "host:99999",
       "Invalid setting -s: 'host:99999' is not a server (host, host:port or "
       "[v6addr]:port, with a port from 1 to 65535)."},
      {'s', "host:0",
       "Invalid setting -s: 'host:0' is not a server (host, host:port or "
       "[v6addr]:port, with a port from 1 to 65535)."},
      {'s', "host:",
       "Invalid setting -s: 'host:' is not a server (host, host:port or "
       "[v6addr]:port, with a port from 1 to 65535)."},
      {'s', ":5222",
       "Invalid setting -s: ':5222' is not a server (host, host:port or "
       "[v6addr]:port, with a port from 1 to 65535)."},
      {'s', "[::1",
       "Invalid setting -s: '[::1' is not a server (host, host:port or "
       "[v6addr]:port, with a port from 1 to 65535)."},
      {'d', "notes.db", ""},
      {'d', nullptr, ""},  // the default takes over
      {'d', "",
       "Invalid setting -d: an empty path would be a temporary database whose notes "
       "vanish at exit."},
      {'p', "", ""},
      {'h', "", ""},
      {'f', "", ""},
      {'c', "", ""},
  };
  for (const Case& c : cases) {
    // The trace prints "(unset)" for a null value, so the label is never built from a null
    // pointer.
    SCOPED_TRACE(std::string(1, c.letter) + " " + (c.value ? c.value : "(unset)"));
    EXPECT_EQ(checkSetting(c.letter, c.value), c.line);
  }
}

// With the check, a refused switch value ends load() before any prompt; a refused answer ends it
// right after it is read; every line names the setting.
TEST(SettingsCheckTest, LoadStopsAtTheFirstRefusedValue) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    std::string answers;
    std::string prompts;
    const char* line;
  };
  // In the first case -g is refused although answers are waiting, so no prompt is written. In "a
  // prompted account" the username is asked and accepted and the password comes from -p. The
  // account answer "boss" is refused right after it is read, so the phrase prompt never appears.
  const Case cases[] = {
      {"-g without a domain",
       {"-u", "bot@example.org", "-g", "commander"},
       "pw\nph\n",
       "",
       "Invalid setting -g: 'commander' is not an account (name@server)."},
      {"-u without a name",
       {"-u", "@host"},
       "",
       "",
       "Invalid setting -u: '@host' is not an account (name@server)."},
      {"-s with a port out of range",
       {"-s", "host:99999"},
       "",
       "",
       "Invalid setting -s: 'host:99999' is not a server (host, host:port or [v6addr]:port, with "
       "a port from 1 to 65535)."},
      {"empty -d",
       {"-d", ""},
       "",
       "",
       "Invalid setting -d: an empty path would be a temporary database whose notes vanish at "
       "exit."},
      {"a prompted account",
       {"-p", "pw"},
       "bot@example.org\nboss\nph\n",
       std::string(kUserPrompt) + kAccountPrompt,
       "Invalid setting -g: 'boss' is not an account (name@server)."},
      {"a prompted username",
       {},
       "bot@\n",
       kUserPrompt,
       "Invalid setting -u: 'bot@' is not an account (name@server)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args args(kProgram, c.arguments);
    Console console(c.answers);
    ASSERT_TRUE(console.ready());
    Options options;
    // checkSetting is passed as the fifth argument; on refusal load() returns false and
    // invalidSetting() holds the line.
    EXPECT_FALSE(
        options.load(args.argc(), args.argv(), console.input(), console.output(), checkSetting));
    EXPECT_EQ(options.invalidSetting(), c.line);
    EXPECT_EQ(console.written(), c.prompts);
  }

  // Normalised forms and every default pass; the values are kept as given.
  Args args(kProgram, {"-u", "Bot@Example.org/tamberlin", "-g", "Me@Example.org", "-s",
                       "[::1]:5222", "-p", "pw", "-h", "ph"});
  Console console("");
  ASSERT_TRUE(console.ready());
  Options options;
  EXPECT_TRUE(
      options.load(args.argc(), args.argv(), console.input(), console.output(), checkSetting));
  // A successful load leaves invalidSetting() empty. commandAccount keeps its mixed case, which
  // shows the check does not rewrite values.
  EXPECT_EQ(options.invalidSetting(), "");
  expectField(options.commandAccount, "commandAccount", "Me@Example.org");
}

// The unattended way: systemd hands the secrets over as files in a credentials folder. A switch
// still wins; a missing file leaves the prompt; a file that gives nothing is refused before any
// prompt, naming the file but never a value.
TEST(OptionsTest, SecretsComeFromTheCredentialsFolder) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    const char* passwordFile;  // null: no such file; "/": a folder of that name
    const char* phraseFile;
    const char* answers;
    const char* prompts;
    const char* password;  // null: load() refuses
    const char* phrase;
    const char* refusal;  // the console line after "Invalid setting ", with DIR for the folder
  };
  // A value taken from a file is its first line without the line end, so "open sesame\nrest\n"
  // gives "open sesame". An empty first line is refused like an empty file. A folder is refused
  // with the system's error text. In the refusal cases no prompt is written, even though answers
  // are waiting.
  const Case cases[] = {
      {"both files, first line only",
       {"-u", "a@b", "-g", "boss@b"},
       "pw1\n",
       "open sesame\nrest\n",
       "",
       "",
       "pw1",
       "open sesame",
       ""},
      {"a last line without line end",
       {"-u", "a@b", "-g", "boss@b"},
       "pw1",
       "ph",
       "",
       "",
       "pw1",
       "ph",
       ""},
      {"switches win over files",
       {"-u", "a@b", "-p", "given", "-g", "boss@b", "-h", "said"},
       "pw1",
       "ph",
       "",
       "",
       "given",
       "said",
       ""},
      {"a missing file leaves its prompt",
       {"-u", "a@b", "-g", "boss@b"},
       "pw1",
       nullptr,
       "typed\n",
       kPhrasePrompt,
       "pw1",
       "typed",
       ""},
      {"an empty file is refused",
       {"-u", "a@b", "-g", "boss@b"},
       "",
       "ph",
       "x\nx\n",
       "",
       nullptr,
       nullptr,
       "-p: the credential file DIR/password is empty."},
      {"an empty first line is refused",
       {"-u", "a@b", "-g", "boss@b"},
       "pw",
       "\nph\n",
       "x\n",
       "",
       nullptr,
       nullptr,
       "-h: the credential file DIR/phrase is empty."},
      {"a folder is refused",
       {"-u", "a@b", "-g", "boss@b"},
       "pw",
       "/",
       "x\n",
       "",
       nullptr,
       nullptr,
       "-h: the credential file DIR/phrase cannot be read (Is a directory)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case. The file names "password" and "phrase" are the ones load() looks
    // for inside it, as the refusal lines show.
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    for (const auto& [file, contents] :
         {std::pair{"password", c.passwordFile}, std::pair{"phrase", c.phraseFile}}) {
      if (contents == nullptr) continue;
      // "/" makes a directory under the file's name, so reading it fails with "Is a directory".
      if (std::string(contents) == "/") {
        ASSERT_EQ(mkdir(folder.file(file).c_str(), 0700), 0);
        continue;
      }
      std::FILE* out = std::fopen(folder.file(file).c_str(), "w");
      ASSERT_NE(out, nullptr);
      // fputs writes the contents exactly, without adding a newline, so "pw1" tests a last line
      // with no line end.
      std::fputs(contents, out);
      std::fclose(out);
    }
    Args args(kProgram, c.arguments);
    Console console(c.answers);
    ASSERT_TRUE(console.ready());
    Options options;
    // The sixth argument is the path of the credentials folder.
    const bool loaded = options.load(args.argc(), args.argv(), console.input(), console.output(),
                                     checkSetting, folder.path().c_str());
    EXPECT_EQ(console.written(), c.prompts);
    if (c.password == nullptr) {
      EXPECT_FALSE(loaded);
      std::string refusal = std::string("Invalid setting ") + c.refusal;
      // DIR in the expected line is replaced by the folder's real path, which differs on every
      // run.
      refusal.replace(refusal.find("DIR"), 3, folder.path());
      EXPECT_EQ(options.invalidSetting(), refusal);
      continue;
    }
    ASSERT_TRUE(loaded);
    expectField(options.password, "password", c.password);
    expectField(options.commandPhrase, "commandPhrase", c.phrase);
  }

  // Without a folder, or with an empty name for one, no file is read: the prompts ask.
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    Args args(kProgram, {"-u", "a@b", "-g", "boss@b"});
    Console console("pw\nph\n");
    ASSERT_TRUE(console.ready());
    Options options;
    ASSERT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output(),
                             checkSetting, none));
    EXPECT_EQ(console.written(), std::string(kPasswordPrompt) + kPhrasePrompt);
  }
}

// A non-empty -f value gets a trailing '/' when it lacks one. "/" and values already ending in '/'
// are kept, and "" stays "" rather than becoming "/".
TEST(OptionsTest, DownloadFolderEndsWithASeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/dl", "/srv/dl/"}, {"/srv/dl/", "/srv/dl/"}, {"dl", "dl/"}, {"/", "/"}, {"", ""},
  };
  for (const auto& [given, kept] : cases) {
    SCOPED_TRACE(given);
    Args args(kProgram, withBase({"-f", given}));
    Console console("");
    ASSERT_TRUE(console.ready());
    Options options;
    ASSERT_TRUE(options.load(args.argc(), args.argv(), console.input(), console.output()));
    expectField(options.downloadDir, "downloadDir", kept);
  }
}

// A file descriptor closed when the scope ends.
class Descriptor {
 public:
  // Takes ownership of fd; a negative value means there is nothing to close.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands ownership to another owner, such as a FILE made by fdopen, so that fclose closes the
  // descriptor and the destructor skips it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Types each answer into the terminal once its prompt has appeared, as a person would. If a
// prompt does not appear in time it types end-of-file, so load() returns instead of hanging.
void typeAnswers(int terminal, int promptPipe,
                 const std::vector<std::pair<std::string, std::string>>& script) {
  // seen collects all prompt text read so far. expectedLength adds up prompt lengths, so each
  // answer waits until the output covers every prompt up to its own, however the reads split it.
  // For example, "alice\n" is typed once 38 bytes, the length of kUserPrompt, have arrived.
  std::string seen;
  size_t expectedLength = 0;
  for (const auto& [prompt, answer] : script) {
    expectedLength += prompt.size();
    while (seen.size() < expectedLength) {
      pollfd waiting = {promptPipe, POLLIN, 0};
      char chunk[512];
      ssize_t got = 0;
      // Waits up to 10 s for prompt text. A timeout, an error or the pipe's end stops the script.
      if (poll(&waiting, 1, 10000) <= 0 || (got = read(promptPipe, chunk, sizeof chunk)) <= 0) {
        // Ctrl-D on a terminal in canonical mode ends the reader's input, so load() fails instead
        // of blocking.
        const char endOfFile = 4;
        (void)!write(terminal, &endOfFile, 1);
        return;
      }
      seen.append(chunk, static_cast<size_t>(got));
    }
    // The newline completes the line, which the terminal in canonical mode needs before it
    // delivers the line to load().
    const std::string line = answer + "\n";
    (void)!write(terminal, line.data(), line.size());
  }
}

// load() reads from the slave side of a pseudo-terminal and writes its prompts into a pipe that
// the typist watches. Afterwards the master side holds whatever the terminal echoed.
TEST(OptionsTerminalTest, SecretsAreNotEchoed) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  Descriptor master(posix_openpt(O_RDWR | O_NOCTTY));
  if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
    GTEST_SKIP() << "no pseudo-terminal available";
  }
  Descriptor terminalFd(open(ptsname(master.get()), O_RDWR | O_NOCTTY));
  ASSERT_GE(terminalFd.get(), 0);
  termios before = {};
  ASSERT_EQ(tcgetattr(terminalFd.get(), &before), 0);
  // Echo must be on at the start; otherwise the missing secrets in the echo would prove nothing.
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  File terminal(fdopen(terminalFd.get(), "r"), &std::fclose);
  ASSERT_NE(terminal, nullptr);
  terminalFd.release();

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  Descriptor promptReader(pipeEnds[0]);
  Descriptor promptWriterFd(pipeEnds[1]);
  File prompts(fdopen(promptWriterFd.get(), "w"), &std::fclose);
  ASSERT_NE(prompts, nullptr);
  promptWriterFd.release();

  Args args(kProgram, {});
  Options options;
  // The typist runs on its own thread because load() blocks on the terminal until each answer is
  // typed. It is joined before any assertion, so it never outlives the descriptors it writes to.
  std::thread typist(typeAnswers, master.get(), promptReader.get(),
                     std::vector<std::pair<std::string, std::string>>{{kUserPrompt, "alice"},
                                                                      {kPasswordPrompt, "s3cret"},
                                                                      {kAccountPrompt, "boss"},
                                                                      {kPhrasePrompt, "sesame"}});
  const bool loaded = options.load(args.argc(), args.argv(), terminal.get(), prompts.get());
  typist.join();
  ASSERT_TRUE(loaded);
  expectField(options.password, "password", "s3cret");
  expectField(options.commandPhrase, "commandPhrase", "sesame");

  // Everything the terminal echoed is waiting on the master side by now.
  std::string echoed;
  // Non-blocking, so the loop ends once the buffered echo is drained instead of waiting for more.
  ASSERT_EQ(fcntl(master.get(), F_SETFL, O_NONBLOCK), 0);
  char chunk[512];
  for (ssize_t got; (got = read(master.get(), chunk, sizeof chunk)) > 0;) {
    echoed.append(chunk, static_cast<size_t>(got));
  }
  EXPECT_NE(echoed.find("alice"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("boss"), std::string::npos) << echoed;
  EXPECT_EQ(echoed.find("s3cret"), std::string::npos) << echoed;
  EXPECT_EQ(echoed.find("sesame"), std::string::npos) << echoed;

  // The terminal is left as it was found.
  termios after = {};
  ASSERT_EQ(tcgetattr(fileno(terminal.get()), &after), 0);
  // Comparing all local flags, not just ECHO, catches any other mode left changed.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

// The real binary at its password prompt on a pseudo-terminal. Ends it (SIGKILL) and reaps it
// when the test is done, whatever happened.
class BotAtPasswordPrompt {
 public:
  // Starts the bot with stdin on the slave terminal and stdout and stderr on a pipe. Because -u
  // and -g are given and -p is not, its first prompt is the password one. The paths are built
  // before fork, and the database and downloads go into the temporary folder. If pipe or fork
  // fails, started() reports false.
  BotAtPasswordPrompt(const std::string& terminalPath, const TempFolder& folder) {
    int out[2];
    if (pipe(out) != 0) return;
    output_ = out[0];
    const std::string database = folder.file("notes.db");
    const std::string downloads = folder.file("downloads/");
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec: the test process has threads.
      setsid();
      const int terminal = open(terminalPath.c_str(), O_RDWR | O_NOCTTY);
      if (terminal < 0) _exit(127);
      dup2(terminal, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      execl(TAMBERLIN_BINARY, "tamberlin", "-u", "bot@localhost", "-g", "owner@localhost", "-s",
            "127.0.0.1:1", "-d", database.c_str(), "-f", downloads.c_str(), nullptr);
      _exit(127);
    }
    // The parent closes its write end, so reads see end of file once the child has exited.
    close(out[1]);
  }
  // Kills and waits only when waitStatus() has not already reaped the child, so its pid is never
  // waited for twice.
  ~BotAtPasswordPrompt() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }
  BotAtPasswordPrompt(const BotAtPasswordPrompt&) = delete;
  BotAtPasswordPrompt& operator=(const BotAtPasswordPrompt&) = delete;

  bool started() const { return pid_ > 0 && output_ >= 0; }
  pid_t pid() const { return pid_; }

  // True once the output holds `text`; false after 10 s or at its end.
  bool waitForOutput(const std::string& text) {
    // Polls in 100 ms slices, about 101 in all (roughly 10 s). POLLHUP also leads to a read, which
    // returns 0 at the end and gives false.
    for (int waits = 0; outputText_.find(text) == std::string::npos; ++waits) {
      pollfd readable = {output_, POLLIN, 0};
      char chunk[512];
      ssize_t got = 0;
      if (waits > 100 || poll(&readable, 1, 100) < 0) return false;
      if ((readable.revents & (POLLIN | POLLHUP)) == 0) continue;
      if ((got = read(output_, chunk, sizeof chunk)) <= 0) return false;
      outputText_.append(chunk, static_cast<size_t>(got));
    }
    return true;
  }

  // The wait status once the process has ended, or no value after 10 s.
  std::optional<int> waitStatus() {
    // 200 tries of 50 ms make about 10 s; WNOHANG keeps each try from blocking.
    for (int waits = 0; waits < 200; ++waits) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool reaped_ = false;
  std::string outputText_;
};

// Ctrl-C (or a SIGTERM) while the password is typed blind must not leave the terminal without
// echo: the process restores it, then ends by the signal as it would have.
TEST(OptionsTerminalTest, SignalAtASecretPromptRestoresTheEcho) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs signal handlers through its own and defers a signal raised inside one,
  // so the re-raised signal may be lost or come after the interrupted read gave up.
  GTEST_SKIP() << "signal re-raising is not reproducible under ThreadSanitizer";
#endif
  // Each signal gets a fresh terminal, folder and process. The bot must turn echo off at its
  // password prompt, then end by that same signal with echo back on.
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    Descriptor master(posix_openpt(O_RDWR | O_NOCTTY));
    if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
      GTEST_SKIP() << "no pseudo-terminal available";
    }
    const std::string terminalPath = ptsname(master.get());
    Descriptor terminal(open(terminalPath.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_GE(terminal.get(), 0);
    termios settings = {};
    ASSERT_EQ(tcgetattr(terminal.get(), &settings), 0);
    ASSERT_NE(settings.c_lflag & ECHO, 0u);

    TempFolder folder;
    BotAtPasswordPrompt bot(terminalPath, folder);
    ASSERT_TRUE(bot.started());
    ASSERT_TRUE(bot.waitForOutput(kPasswordPrompt));
    // Read through the test's own descriptor on the same slave, which shares its settings with the
    // child's stdin.
    ASSERT_EQ(tcgetattr(terminal.get(), &settings), 0);
    ASSERT_EQ(settings.c_lflag & ECHO, 0u) << "the password prompt did not hide the input";

    ASSERT_EQ(kill(bot.pid(), signal), 0);
    const std::optional<int> status = bot.waitStatus();
    ASSERT_TRUE(status.has_value()) << "did not end";
    // Ending by the same signal, rather than by a normal exit, shows that the process restored the
    // terminal and then let the signal end it.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
    ASSERT_EQ(tcgetattr(terminal.get(), &settings), 0);
    EXPECT_NE(settings.c_lflag & ECHO, 0u) << "echo stayed off";
  }
}

}  // namespace
