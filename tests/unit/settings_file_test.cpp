// The settings file: what each kind of line gives or why it is refused, the lines of the earlier
// units, the rewrite that changes only changed values, and --config in Options::load (the file
// below the switches, its refusals naming the line).
#include "base/settings_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/settings_check.h"
#include "tests/support/temp_folder.h"

using namespace tamberlin;

namespace {

using Values = std::map<std::string, std::string>;

// Collects only the keys of kSettingsKeys for which value() gives a non-null pointer, so a line
// with an empty value, which the table expects to be absent, adds no entry, and a case's map must
// list exactly the keys that were set.
Values valuesOf(const SettingsFile& file) {
  Values values;
  for (const SettingsKey& key : kSettingsKeys) {
    if (const std::string* value = file.value(key.name)) values[key.name] = *value;
  }
  return values;
}

TEST(SettingsFileTest, ReadsGoodLines) {
  struct Case {
    const char* name;
    std::string text;
    Values values;
  };
  // An empty string from parse means success; a case also shows that only a leading '#' starts a
  // comment, that one pair of quotes around a TZ value is dropped, and that TZ fills timezone.
  const Case cases[] = {
      {"empty file", "", {}},
      {"comments and blank lines", "# settings\n\n   \n  # indented comment\n", {}},
      {"every key",
       "account = bot@example.org\nowner = me@example.org\nserver = xmpp.example.org:5222\n"
       "reply = At your service\ndatabase = /var/lib/t/notes.db\ndownloads = /var/lib/t/dl/\n"
       "timezone = Europe/Berlin\nocr-languages = eng+deu\n",
       {{"account", "bot@example.org"},
        {"owner", "me@example.org"},
        {"server", "xmpp.example.org:5222"},
        {"reply", "At your service"},
        {"database", "/var/lib/t/notes.db"},
        {"downloads", "/var/lib/t/dl/"},
        {"timezone", "Europe/Berlin"},
        {"ocr-languages", "eng+deu"}}},
      {"spaces and tabs around key and value, none inside needed",
       "  account=bot@example.org\n\towner\t =\t me@example.org  \r\n",
       {{"account", "bot@example.org"}, {"owner", "me@example.org"}}},
      {"keys ignore case",
       "Account = bot@example.org\nOWNER = me@example.org\n",
       {{"account", "bot@example.org"}, {"owner", "me@example.org"}}},
      {"a value keeps inner blanks, '#' and '='",
       "reply = Ready # a=b\n",
       {{"reply", "Ready # a=b"}}},
      {"an empty value is a key left out",
       "server =\naccount = bot@example.org\n",
       {{"account", "bot@example.org"}}},
      {"last line without a line end", "owner = me@example.org", {{"owner", "me@example.org"}}},
      {"the earlier units' zone", "TZ=Europe/Paris\n", {{"timezone", "Europe/Paris"}}},
      {"the earlier units' zone, quoted", "TZ=\"Europe/Paris\"\n", {{"timezone", "Europe/Paris"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFile file;
    EXPECT_EQ(file.parse(c.text), "");
    EXPECT_EQ(valuesOf(file), c.values);
    // None of these texts has a TAMBERLIN_SWITCHES line, so no switches may appear.
    EXPECT_TRUE(file.switches().empty());
  }
}

// Line numbers count from 1 and include comment and blank lines; duplicates are found regardless
// of case, even when both values are empty, and TZ counts as timezone.
TEST(SettingsFileTest, RefusesBadLinesNamingThem) {
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"missing '='", "# ok\naccount bot@example.org\n",
       "line 2: no '=' (write key = value, for example owner = me@example.org)"},
      {"unknown key", "acount = bot@example.org\n",
       "line 1: unknown key 'acount' (the keys: account, owner, server, reply, database, "
       "downloads, timezone, ocr-languages, encryption)"},
      {"a key with a blank inside", "time zone = UTC\n",
       "line 1: unknown key 'time zone' (the keys: account, owner, server, reply, database, "
       "downloads, timezone, ocr-languages, encryption)"},
      {"duplicate key", "owner = a@example.org\n\nowner = b@example.org\n",
       "line 3: owner is given twice (first on line 1)"},
      {"duplicate key in another case", "owner = a@example.org\nOwner = a@example.org\n",
       "line 2: owner is given twice (first on line 1)"},
      {"duplicate empty key", "server =\nserver =\n",
       "line 2: server is given twice (first on line 1)"},
      {"zone as key and as TZ", "timezone = UTC\nTZ=UTC\n",
       "line 2: timezone is given twice (first on line 1)"},
      {"a password", "password = hunter2\n",
       "line 1: the password is not kept in the settings file (tamberlin --init keeps it in a "
       "file only root or you may read)"},
      {"a phrase", "Phrase = open sesame\n",
       "line 1: the phrase is not kept in the settings file (tamberlin --init keeps it in a file "
       "only root or you may read)"},
      {"an empty key", " = value\n",
       "line 1: unknown key '' (the keys: account, owner, server, reply, database, downloads, "
       "timezone, ocr-languages, encryption)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFile file;
    // The same object parses the text a second time; that result is only searched for the secret,
    // not compared with the expected error.
    EXPECT_EQ(file.parse(c.text), c.error);
    // The secret of a refused line is never repeated.
    EXPECT_EQ(file.parse(c.text).find("hunter2"), std::string::npos);
  }
}

// The value is split at runs of blanks into separate arguments after one pair of double or single
// quotes is removed; an empty value gives no switches, and a TZ line after it adds none.
TEST(SettingsFileTest, EarlierUnitsSwitchesLine) {
  const struct {
    std::string text;
    std::vector<std::string> switches;
  } cases[] = {
      {"TAMBERLIN_SWITCHES=-u bot@example.org -g me@example.org\n",
       {"-u", "bot@example.org", "-g", "me@example.org"}},
      {"TAMBERLIN_SWITCHES=\"-u bot@example.org  -s  host:5222\"\nTZ=UTC\n",
       {"-u", "bot@example.org", "-s", "host:5222"}},
      {"TAMBERLIN_SWITCHES='-g me@example.org'\n", {"-g", "me@example.org"}},
      {"TAMBERLIN_SWITCHES=\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SettingsFile file;
    EXPECT_EQ(file.parse(c.text), "");
    EXPECT_EQ(file.switches(), c.switches);
  }
  // A second switches line is refused like a duplicate key, naming both lines.
  SettingsFile twice;
  EXPECT_EQ(twice.parse("TAMBERLIN_SWITCHES=-u a@b\nTAMBERLIN_SWITCHES=-g c@d\n"),
            "line 2: TAMBERLIN_SWITCHES is given twice (first on line 1)");
}

// The cases give update's rules: an unchanged value keeps its line byte for byte, a changed one is
// rewritten as "key = value", an empty value removes the line, a new key is appended at the end,
// keys not named stay, and the earlier units' lines are replaced by the keys given.
TEST(SettingsFileTest, UpdateChangesOnlyChangedValues) {
  const std::string written =
      "# my bot\n"
      "account   =  bot@example.org\n"
      "\n"
      "owner = me@example.org   # not a comment\n"
      "server = old.example.org\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> values;
    std::string expected;
  } cases[] = {
      {"same values: the text stays byte for byte",
       written,
       {{"account", "bot@example.org"},
        {"owner", "me@example.org   # not a comment"},
        {"server", "old.example.org"}},
       written},
      {"one value changes, one key is added, one removed",
       written,
       {{"account", "bot@example.org"},
        {"owner", "you@example.org"},
        {"server", ""},
        {"timezone", "UTC"}},
       "# my bot\naccount   =  bot@example.org\n\nowner = you@example.org\ntimezone = UTC\n"},
      {"keys not named stay", written, {{"reply", "Hello"}}, written + "reply = Hello\n"},
      {"a new file", "", {{"account", "a@b.c"}, {"reply", ""}}, "account = a@b.c\n"},
      {"the earlier units' lines give way",
       "# old\nTAMBERLIN_SWITCHES=-u a@b.c -g d@e.f\nTZ=UTC\n",
       {{"account", "a@b.c"}, {"owner", "d@e.f"}, {"timezone", "UTC"}},
       "# old\naccount = a@b.c\nowner = d@e.f\ntimezone = UTC\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Trailing text after a value, such as "   # not a comment", is part of the value, so the
    // first case passes it back in full to count as unchanged.
    const std::string updated = SettingsFile::update(c.text, c.values);
    EXPECT_EQ(updated, c.expected);
    // What was written reads back as the values given.
    SettingsFile file;
    ASSERT_EQ(file.parse(updated), "");
    for (const auto& [key, value] : c.values) {
      const std::string* read = file.value(key);
      // A key that reads back as null is compared as "", matching an empty value that removed or
      // never added the line.
      EXPECT_EQ(read != nullptr ? *read : "", value) << key;
    }
  }
}

// --config in Options::load: a file below the switches.
class ConfigOptionsTest : public ::testing::Test {
 protected:
  // Every call writes the same name, bot.conf, so each call replaces the previous file; the
  // returned path is what --config is given.
  std::string writeConfig(const std::string& text) {
    const std::string path = folder_.file("bot.conf");
    std::ofstream(path) << text;
    return path;
  }

  // Loads with `arguments` after the program name, no prompt answered, the real check.
  bool load(std::vector<std::string> arguments, Options* options) {
    arguments.insert(arguments.begin(), "tamberlin");
    std::vector<char*> argv;
    // The pointers refer to the strings in arguments, which is not resized after this, and both
    // outlive the load call.
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    // Both streams are anonymous temporary files closed right after load; the input is empty, so a
    // prompt would read end of file.
    std::FILE* input = std::tmpfile();
    std::FILE* output = std::tmpfile();
    const bool loaded = options->load(static_cast<int>(arguments.size()), argv.data(), input,
                                      output, checkSetting, nullptr);
    std::fclose(input);
    std::fclose(output);
    return loaded;
  }

  // The folder and the files written in it belong to this fixture, one per test.
  TempFolder folder_{"tamberlin-config"};
};

// The file gives the password and phrase no place, so -p and -h supply them; -s then replaces the
// file's server, while the database, absent from the file, keeps the default tamberlin.db.
TEST_F(ConfigOptionsTest, SwitchesWinOverTheFileAndTheFileOverDefaults) {
  const std::string path = writeConfig(
      "account = bot@example.org\nowner = me@example.org\nserver = file.example.org\n"
      "reply = From the file\ndownloads = /srv/dl\ntimezone = UTC\nocr-languages = eng, deu\n");
  Options options;
  ASSERT_TRUE(
      load({"--config", path, "-s", "switch.example.org", "-p", "pw", "-h", "ph"}, &options))
      << options.invalidSetting();
  EXPECT_STREQ(options.username.text(), "bot@example.org");
  EXPECT_STREQ(options.commandAccount.text(), "me@example.org");
  EXPECT_STREQ(options.server.text(), "switch.example.org");
  EXPECT_STREQ(options.listenReply.text(), "From the file");
  // The file's /srv/dl comes back with a trailing slash.
  EXPECT_STREQ(options.downloadDir.text(), "/srv/dl/");
  EXPECT_STREQ(options.databasePath.text(), "tamberlin.db");
  EXPECT_STREQ(options.timeZone.text(), "UTC");
  EXPECT_STREQ(options.ocrLanguages.text(), "eng, deu");
  EXPECT_EQ(options.settingsFile(), path);

  // An old file's switches count as the file's: a switch still wins.
  const std::string old =
      writeConfig("TAMBERLIN_SWITCHES=\"-u old@example.org -g me@example.org -c Yes\"\nTZ=UTC\n");
  // "-c Switch" comes before --config yet still beats the file's -c Yes: a switch wins whatever
  // its position.
  Options legacy;
  ASSERT_TRUE(load({"-c", "Switch", "--config", old, "-p", "pw", "-h", "ph"}, &legacy))
      << legacy.invalidSetting();
  EXPECT_STREQ(legacy.username.text(), "old@example.org");
  EXPECT_STREQ(legacy.listenReply.text(), "Switch");
  EXPECT_STREQ(legacy.timeZone.text(), "UTC");
  EXPECT_STREQ(legacy.ocrLanguages.text(), "eng");  // English when the file names none
}

// Line errors are prefixed with the file's path and end with a full stop; a refused value names
// its switch, its key and line or the TAMBERLIN_SWITCHES line; and when a switch replaces a bad
// file value, only the switch's value is checked and named.
TEST_F(ConfigOptionsTest, RefusalsNameTheFileAndLine) {
  const std::string missing = folder_.file("missing.conf");
  const struct {
    const char* name;
    std::string text;  // "" with `path` missing: no file is written
    std::vector<std::string> extra;
    std::string refusal;
  } cases[] = {
      {"a bad line",
       "owner = me@example.org\nowner me\n",
       {},
       "Invalid settings file " + folder_.file("bot.conf") +
           ": line 2: no '=' (write key = value, for example owner = me@example.org)."},
      {"a value the check refuses",
       "# bot\naccount = bot\n",
       {},
       "Invalid setting -u (account, line 2 of " + folder_.file("bot.conf") +
           "): 'bot' is not an account (name@server)."},
      {"a refused value of an old switches line",
       "TAMBERLIN_SWITCHES=-g me\n",
       {},
       "Invalid setting -g (TAMBERLIN_SWITCHES in " + folder_.file("bot.conf") +
           "): 'me' is not an account (name@server)."},
      {"a switch replaces a refused value of the file",
       "account = bot\n",
       {"-u", "not-an-account"},
       "Invalid setting -u: 'not-an-account' is not an account (name@server)."},
      {"a zone that is none",
       "timezone = Mars/Olympus\n",
       {},
       "Invalid setting timezone (timezone, line 1 of " + folder_.file("bot.conf") +
           "): 'Mars/Olympus' is not a time zone of /usr/share/zoneinfo (for example "
           "Europe/Berlin or UTC)."},
      {"a zone outside the data",
       "timezone = ../zoneinfo/UTC\n",
       {},
       "Invalid setting timezone (timezone, line 1 of " + folder_.file("bot.conf") +
           "): '../zoneinfo/UTC' is not a time zone of /usr/share/zoneinfo (for example "
           "Europe/Berlin or UTC)."},
      {"languages that are no names",
       "ocr-languages = ../../tmp/x\n",
       {},
       "Invalid setting ocr-languages (ocr-languages, line 1 of " + folder_.file("bot.conf") +
           "): give language names such as eng, or eng+deu."},
  };
  // Each case rewrites bot.conf before loading, so the refusal always names that one path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--config", writeConfig(c.text)};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    Options options;
    EXPECT_FALSE(load(arguments, &options));
    EXPECT_EQ(options.invalidSetting(), c.refusal);
  }
  // A path with no file behind it fails with the system's error text in brackets.
  Options absent;
  EXPECT_FALSE(load({"--config", missing}, &absent));
  EXPECT_EQ(absent.invalidSetting(),
            "Invalid settings file " + missing + ": cannot be read (No such file or directory).");
  // --config as the last argument has no value to take.
  Options noPath;
  EXPECT_FALSE(load({"-u", "bot@example.org", "--config"}, &noPath));
  EXPECT_EQ(noPath.invalidSetting(),
            "Invalid setting --config: it needs the path of a settings file.");
}

}  // namespace
