/*
 * Reads and rewrites the owner's settings file line by line. parse and update both call splitLine,
 * so they read each line the same way: the key is trimmed and lower-cased, TZ becomes timezone,
 * and one pair of quotes is dropped only on the legacy lines. parse fills values_ with each value
 * and its line number and stops at the first bad line. value and lineOf only look up that map.
 * update works on text alone and needs no parse first.
 */
#include "base/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/trimmed.h"

namespace tamberlin {

namespace {

constexpr char kLegacySwitches[] = "TAMBERLIN_SWITCHES";
constexpr char kLegacyZone[] = "TZ";

std::string lowered(std::string text) {
  for (char& c : text) {
    // Only ASCII letters are lowered, so bytes of other scripts stay as written and no locale is
    // consulted.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool isKnownKey(const std::string& key) {
  for (const SettingsKey& known : kSettingsKeys) {
    if (key == known.name) return true;
  }
  return false;
}

std::string knownKeys() {
  std::string names;
  for (const SettingsKey& known : kSettingsKeys) {
    if (!names.empty()) names += ", ";
    names += known.name;
  }
  return names;
}

// An environment file's value may be quoted as a whole.
std::string unquoted(const std::string& value) {
  // The size check keeps a lone quote character from being both the opening and the closing one.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::vector<std::string> splitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// The key of a line as the file means it: a known key, "timezone" for TZ, the legacy switches'
// name, or "" for a comment or blank line. `value` gets the trimmed value.
struct Line {
  bool comment = false;
  bool hasEquals = false;
  std::string rawKey;
  std::string key;  // lower case; TZ is timezone
  std::string value;
};

Line splitLine(const std::string& text) {
  Line line;
  const std::string content = trimmed(text);
  // A '#' only counts at the start of the trimmed line; any later one stays in the value.
  if (content.empty() || content[0] == '#') {
    line.comment = true;
    return line;
  }
  const size_t equals = content.find('=');
  if (equals == std::string::npos) return line;
  line.hasEquals = true;
  line.rawKey = trimmed(content.substr(0, equals));
  line.value = trimmed(content.substr(equals + 1));
  // TZ is matched in its exact case before lowering, so a line "tz = UTC" is an unknown key, not a
  // timezone.
  line.key = line.rawKey == kLegacyZone ? "timezone" : lowered(line.rawKey);
  if (line.rawKey == kLegacySwitches || line.rawKey == kLegacyZone) {
    line.value = unquoted(line.value);
  }
  return line;
}

}  // namespace

std::string SettingsFile::parse(const std::string& text) {
  values_.clear();
  switches_.clear();
  std::istringstream stream(text);
  std::string raw;
  int number = 0;
  // 0 means no switches line yet, since line numbers start at 1.
  int switchesLine = 0;
  while (std::getline(stream, raw)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    const Line line = splitLine(raw);
    if (line.comment) continue;
    if (!line.hasEquals) {
      return where + "no '=' (write key = value, for example owner = me@example.org)";
    }
    // The legacy switches line is matched in its raw case and kept apart from values_, so it never
    // reaches the unknown-key test.
    if (line.rawKey == kLegacySwitches) {
      if (switchesLine != 0) {
        return where + kLegacySwitches + " is given twice (first on line " +
               std::to_string(switchesLine) + ")";
      }
      switchesLine = number;
      switches_ = splitAtBlanks(line.value);
      continue;
    }
    // Checked before the known keys, so a secret gets its own message instead of "unknown key".
    if (line.key == "password" || line.key == "phrase") {
      return where + "the " + line.key +
             " is not kept in the settings file (tamberlin --init keeps it in a file only root "
             "or you may read)";
    }
    if (!isKnownKey(line.key)) {
      return where + "unknown key '" + line.rawKey + "' (the keys: " + knownKeys() + ")";
    }
    const auto earlier = values_.find(line.key);
    if (earlier != values_.end()) {
      return where + line.key + " is given twice (first on line " +
             std::to_string(earlier->second.line) + ")";
    }
    // Kept with its line even when empty, so a second empty one still counts as twice.
    values_[line.key] = Entry{line.value, number};
  }
  // An empty value is a key left out.
  for (auto it = values_.begin(); it != values_.end();) {
    it = it->second.value.empty() ? values_.erase(it) : std::next(it);
  }
  return "";
}

std::string SettingsFile::read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string("cannot be read (") + std::strerror(errno) + ")";
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::string("cannot be read (") + std::strerror(errno) + ")";
  return parse(text.str());
}

const std::string* SettingsFile::value(const std::string& key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? nullptr : &found->second.value;
}

int SettingsFile::lineOf(const std::string& key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? 0 : found->second.line;
}

std::string SettingsFile::update(const std::string& text,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
  // A linear search per line; if values names a key twice, the first pair wins.
  auto wanted = [&](const std::string& key) -> const std::string* {
    for (const auto& [name, value] : values) {
      if (name == key) return &value;
    }
    return nullptr;
  };
  std::vector<std::string> written;  // keys that have their line
  std::string out;
  std::istringstream stream(text);
  std::string raw;
  while (std::getline(stream, raw)) {
    const Line line = splitLine(raw);
    // The earlier units' lines give way to key lines, which say the same.
    if (line.hasEquals && (line.rawKey == kLegacySwitches || line.rawKey == kLegacyZone)) {
      continue;
    }
    // line.key is lower case, so a key in values matches a line only when it is written in lower
    // case.
    const std::string* value = line.hasEquals ? wanted(line.key) : nullptr;
    if (value == nullptr) {
      // Comments, unknown keys and lines without '=' are copied unchanged. getline strips the line
      // end, so each line gets "\n" back, and a last line that had none gains one.
      out += raw + "\n";
      continue;
    }
    // Recorded even when the value is empty, so the loop at the end does not add a removed key
    // back.
    written.push_back(line.key);
    if (value->empty()) continue;
    // An unchanged value keeps its line exactly as the owner wrote it.
    out += *value == line.value ? raw + "\n" : line.key + " = " + *value + "\n";
  }
  // Keys not met in the text are appended in the order of values; e.g. text "owner = a" with
  // values {owner b, timezone UTC} gives "owner = b\ntimezone = UTC\n".
  for (const auto& [key, value] : values) {
    bool present = false;
    for (const std::string& done : written) present = present || done == key;
    if (!present && !value.empty()) out += key + " = " + value + "\n";
  }
  return out;
}

}  // namespace tamberlin
