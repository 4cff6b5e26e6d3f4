// SettingsFile: the bot's settings as a file its owner can read and edit, given with --config.
//
//   # Tamberlin's settings
//   account = bot@example.org
//   owner = me@example.org
//   timezone = Europe/Berlin
//
// Contract
// - One `key = value` a line. Blanks around the key and the value are dropped; the value is
//   otherwise kept as written (no quotes, no escapes; a '#' inside it is part of it). Lines that
//   are blank or whose first non-blank byte is '#' are comments. Keys are matched ignoring case.
// - The keys (kSettingsKeys): account (-u), owner (-g), server (-s), reply (-c), database (-d),
//   downloads (-f), timezone, ocr-languages. An empty value is the same as leaving the key out.
// - Refused, with "line N: why": a line without '=', an unknown key, a key given twice, and the
//   keys password and phrase (secrets are kept in files of their own, never beside the settings).
// - Files written for the earlier units keep working: TAMBERLIN_SWITCHES=<switches> gives
//   switches (split at blanks, one pair of surrounding quotes dropped), TZ=<zone> is timezone.
// - update() rewrites a file's text with new values, changing only the lines of values that
//   changed: comments, blank lines and the order stay; a new key is added at the end; the old
//   TAMBERLIN_SWITCHES and TZ lines give way to key lines.
// - Plain values; any thread.
#ifndef TAMBERLIN_BASE_SETTINGS_FILE_H_
#define TAMBERLIN_BASE_SETTINGS_FILE_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tamberlin {

struct SettingsKey {
  const char* name;
  char letter;  // the switch of the same setting; '\0' for those without one
};

inline constexpr SettingsKey kSettingsKeys[] = {
    {"account", 'u'},   {"owner", 'g'},          {"server", 's'},
    {"reply", 'c'},     {"database", 'd'},       {"downloads", 'f'},
    {"timezone", '\0'}, {"ocr-languages", '\0'}, {"encryption", '\0'}};

class SettingsFile {
 public:
  // "" when the whole text was read, else "line N: why" for its first bad line.
  std::string parse(const std::string& text);
  // Reads and parses the file; "" or the reason ("cannot be read (...)" or "line N: why").
  std::string read(const std::string& path);

  // The value of a key of kSettingsKeys, or null when the file does not give it.
  const std::string* value(const std::string& key) const;
  // The line a key's value came from (0 when not given).
  int lineOf(const std::string& key) const;
  // The switches of a TAMBERLIN_SWITCHES line, in order; empty without one.
  const std::vector<std::string>& switches() const { return switches_; }

  // `text` (a settings file's contents, possibly empty) with `values` set, by key; a value of ""
  // removes its key's line.
  static std::string update(const std::string& text,
                            const std::vector<std::pair<std::string, std::string>>& values);

 private:
  struct Entry {
    std::string value;
    int line;
  };
  std::map<std::string, Entry> values_;
  std::vector<std::string> switches_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_SETTINGS_FILE_H_
