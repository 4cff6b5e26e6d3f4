/*
 * Keeps the OMEMO state in one text file. The file holds a version header, then one line per item
 * (device, identity, next-prekey, signed-prekey, prekey, session, peer) with key bytes in base64,
 * then a "check" line with the SHA-256 hex of everything before it. serialize builds the text in a
 * SecretText sized up front. loadOmemoState reads the whole file, verifies the check and parses
 * every line into a fresh state, handing it over only when all of it is valid. saveOmemoState
 * writes the text to omemo.state.new and renames it over omemo.state, with fsyncs of the file and
 * folder when durable.
 */
#include "chat/omemo/omemo_state.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "base/file_descriptor.h"
#include "chat/omemo/omemo_crypto.h"

namespace tamberlin {
namespace {

constexpr char kFileName[] = "omemo.state";
constexpr char kHeader[] = "tamberlin-omemo-state 1";
constexpr size_t kMaxFileSize = 64u << 20;  // far above any real state; a bound on reading

struct TrustWord {
  DeviceTrust trust;
  const char* word;
};
// Both directions use this one table: deviceTrustName writes these words and parseLine reads them
// back. A trust value without a row here is saved as "undecided".
constexpr TrustWord kTrustWords[] = {{DeviceTrust::kBlind, "blind"},
                                     {DeviceTrust::kVerified, "verified"},
                                     {DeviceTrust::kUndecided, "undecided"},
                                     {DeviceTrust::kDistrusted, "distrusted"}};

void append(SecretText& text, std::string_view part) {
  text.append(part.data(), part.size());
}

void appendNumber(SecretText& text, uint64_t number) {
  append(text, std::to_string(number));
}

void appendBase64(SecretText& text, const uint8_t* data, size_t size) {
  // base64 of key material is key material too: built straight into the secret text.
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kAlphabet[(n >> shift) & 63]);
  }
  // A tail of one byte gives two characters and "==", and a tail of two bytes gives three
  // characters and "=". So 4 bytes become 4 + 4 = 8 characters, and 5 bytes become 8 as well.
  if (i < size) {
    uint32_t n = uint32_t{data[i]} << 16;
    if (i + 1 < size) n |= uint32_t{data[i + 1]} << 8;
    text.push_back(kAlphabet[(n >> 18) & 63]);
    text.push_back(kAlphabet[(n >> 12) & 63]);
    text.push_back(i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=');
    text.push_back('=');
  }
}

template <class Bytes>
void appendBase64(SecretText& text, const Bytes& bytes) {
  appendBase64(text, bytes.data(), bytes.size());
}

// An upper bound of serialize()'s length, so its secret text is made once rather than grown
// (each growth of a secret buffer is a new mapping, a copy and a wipe).
size_t serializedSizeBound(const OmemoState& state) {
  // Four characters for each started group of three bytes: 33 bytes give (33 + 2) / 3 * 4 = 44.
  const auto base64 = [](size_t bytes) { return (bytes + 2) / 3 * 4; };
  constexpr size_t kLine = 64;  // a line's words and numbers besides its base64
  // 256 is room for the header, the device, identity and next-prekey words and numbers, and the
  // check line with its 64 hex digits.
  size_t size = 256 + base64(state.identityKeyPair.size());
  for (const SignedPreKey& key : state.signedPreKeys) size += kLine + base64(key.record.size());
  for (const auto& each : state.preKeys) size += kLine + base64(each.second.size());
  for (const auto& [address, record] : state.sessions) {
    size += kLine + address.first.size() + base64(record.size());
  }
  for (const PeerDevice& device : state.devices) {
    size += kLine + device.jid.size() + base64(device.identityKey.size());
  }
  return size;
}

SecretText serialize(const OmemoState& state) {
  SecretText text;
  text.reserve(serializedSizeBound(state));
  append(text, kHeader);
  append(text, "\ndevice ");
  appendNumber(text, state.deviceId);
  append(text, " ");
  appendNumber(text, state.registrationId);
  append(text, "\nidentity ");
  appendBase64(text, state.identityKeyPair);
  append(text, "\nnext-prekey ");
  appendNumber(text, state.nextPreKeyId);
  for (const SignedPreKey& key : state.signedPreKeys) {
    append(text, "\nsigned-prekey ");
    appendNumber(text, key.id);
    append(text, " ");
    append(text, std::to_string(key.createdSeconds));
    append(text, " ");
    appendBase64(text, key.record);
  }
  for (const auto& [id, record] : state.preKeys) {
    append(text, "\nprekey ");
    appendNumber(text, id);
    append(text, " ");
    appendBase64(text, record);
  }
  for (const auto& [address, record] : state.sessions) {
    append(text, "\nsession ");
    append(text, address.first);
    append(text, " ");
    appendNumber(text, address.second);
    append(text, " ");
    appendBase64(text, record);
  }
  for (const PeerDevice& device : state.devices) {
    append(text, "\npeer ");
    append(text, device.jid);
    append(text, " ");
    appendNumber(text, device.id);
    append(text, " ");
    append(text, deviceTrustName(device.trust));
    append(text, device.listed ? " 1 " : " 0 ");
    // An identity key not yet known is written as "-", so the peer line keeps its six words.
    if (device.identityKey.empty()) {
      append(text, "-");
    } else {
      appendBase64(text, device.identityKey);
    }
  }
  append(text, "\n");
  // The hash covers everything up to and including the newline before "check ". That is exactly
  // the span parse() hashes, the text before the check line's start.
  const std::string check = sha256Hex(text.data(), text.size());
  append(text, "check ");
  append(text, check);
  append(text, "\n");
  return text;
}

// The words of one line, split at single spaces.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  size_t start = 0;
  // Each single space ends a word. So "a  b" gives "a", "", "b", a trailing space adds an empty
  // last word, and an empty line gives one empty word. words[0] therefore always exists, and a
  // stray space changes the word count that parseLine checks.
  while (start <= line.size()) {
    const size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

template <class Number>
bool parseNumber(std::string_view word, Number& out) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), out);
  return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

// A jid word must be non-empty and hold no space, tab, CR or LF; any other character is kept as
// written.
bool validJid(std::string_view word) {
  return !word.empty() && word.find_first_of(" \t\r\n") == std::string_view::npos;
}

// Each kind needs its exact word count, the kind word included. A wrong count or an unknown kind
// fails the line, and with it the whole file.
bool parseLine(const std::vector<std::string_view>& words, OmemoState& state) {
  const std::string_view kind = words[0];
  if (kind == "device" && words.size() == 3) {
    // Device id 0 is refused here, and parse() again requires a non-zero id once every line is
    // read.
    return parseNumber(words[1], state.deviceId) && parseNumber(words[2], state.registrationId) &&
           state.deviceId != 0;
  }
  if (kind == "identity" && words.size() == 2) {
    return base64Decode(words[1], state.identityKeyPair) && !state.identityKeyPair.empty();
  }
  if (kind == "next-prekey" && words.size() == 2) return parseNumber(words[1], state.nextPreKeyId);
  if (kind == "signed-prekey" && words.size() == 4) {
    SignedPreKey key;
    if (!parseNumber(words[1], key.id) || !parseNumber(words[2], key.createdSeconds) ||
        !base64Decode(words[3], key.record) || key.record.empty()) {
      return false;
    }
    state.signedPreKeys.push_back(std::move(key));
    return true;
  }
  if (kind == "prekey" && words.size() == 3) {
    uint32_t id = 0;
    SecretBytes record;
    if (!parseNumber(words[1], id) || !base64Decode(words[2], record) || record.empty()) {
      return false;
    }
    // A second line with an already used prekey id makes emplace return false, so a duplicate
    // damages the file instead of one copy silently winning; sessions are handled the same way
    // below.
    return state.preKeys.emplace(id, std::move(record)).second;
  }
  if (kind == "session" && words.size() == 4) {
    uint32_t device = 0;
    SecretBytes record;
    if (!validJid(words[1]) || !parseNumber(words[2], device) || !base64Decode(words[3], record) ||
        record.empty()) {
      return false;
    }
    return state.sessions.emplace(std::make_pair(std::string(words[1]), device), std::move(record))
        .second;
  }
  if (kind == "peer" && words.size() == 6) {
    PeerDevice device;
    device.jid = std::string(words[1]);
    bool known = false;
    for (const TrustWord& row : kTrustWords) {
      if (words[3] == row.word) {
        device.trust = row.trust;
        known = true;
      }
    }
    if (!validJid(words[1]) || !parseNumber(words[2], device.id) || !known ||
        (words[4] != "0" && words[4] != "1")) {
      return false;
    }
    device.listed = words[4] == "1";
    // "-" stands for an unknown identity key, which is left empty; any other word must be valid
    // base64.
    if (words[5] != "-" && !base64Decode(words[5], device.identityKey)) return false;
    state.devices.push_back(std::move(device));
    return true;
  }
  return false;
}

bool parse(const SecretText& text, OmemoState& state, std::string& problem) {
  const size_t checkAt = text.rfind("check ");
  // The last "check " in the text must start the text or follow a newline.
  if (checkAt == SecretText::npos || (checkAt > 0 && text[checkAt - 1] != '\n')) {
    problem = "it has no check line";
    return false;
  }
  // 6 is the length of "check ". The rest, with its newline, must equal the hex of everything
  // before it plus "\n", so nothing may follow the check line.
  const std::string_view checkLine(text.data() + checkAt + 6, text.size() - checkAt - 6);
  if (checkLine != sha256Hex(text.data(), checkAt) + "\n") {
    problem = "its check does not match its content";
    return false;
  }
  const std::string_view body(text.data(), checkAt);
  size_t start = 0;
  bool first = true;
  // The body before the check line ends in '\n', so every line read here is complete. A text that
  // starts with "check " has an empty body, and it fails below as lacking the identity.
  while (start < body.size()) {
    const size_t end = body.find('\n', start);
    if (end == std::string_view::npos) break;
    const std::string_view line = body.substr(start, end - start);
    start = end + 1;
    if (first) {
      first = false;
      if (line != kHeader) {
        problem = "it is not a state file of this version";
        return false;
      }
      continue;
    }
    if (!parseLine(wordsOf(line), state)) {
      // Only the line's first word goes into the problem, never the rest of the line, so no key
      // material reaches the message.
      problem =
          "a line of kind \"" + std::string(line.substr(0, line.find(' '))) + "\" cannot be read";
      return false;
    }
  }
  // Lines may come in any order, and the required parts are checked only after all of them: a
  // non-zero device id, an identity key pair and at least one signed prekey.
  if (first || state.deviceId == 0 || state.identityKeyPair.empty() ||
      state.signedPreKeys.empty()) {
    problem = "it lacks the device's identity";
    return false;
  }
  return true;
}

// Reads until end of file and retries on EINTR. It fails as soon as the text would pass
// kMaxFileSize (64 MiB), and wipes the stack chunk once the loop ends at end of file.
bool readWhole(int fd, SecretText& text) {
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (text.size() + static_cast<size_t>(got) > kMaxFileSize) return false;
    text.append(chunk, static_cast<size_t>(got));
  }
  ::explicit_bzero(chunk, sizeof chunk);
  return true;
}

std::string errorText(const char* what) {
  return std::string(what) + ": " + ::strerror(errno);
}

}  // namespace

// A value without a row in the table is named "undecided".
const char* deviceTrustName(DeviceTrust trust) {
  for (const TrustWord& row : kTrustWords) {
    if (row.trust == trust) return row.word;
  }
  return "undecided";
}

// Linear search for the first device that matches both jid and id, or nullptr. The pointer points
// into `devices`, so it is invalid once that vector grows.
PeerDevice* OmemoState::findDevice(const std::string& jid, uint32_t id) {
  for (PeerDevice& device : devices) {
    if (device.jid == jid && device.id == id) return &device;
  }
  return nullptr;
}

std::string omemoStatePath(const std::string& folder) {
  return folder + "/" + kFileName;
}

StateLoad loadOmemoState(const std::string& folder, OmemoState& state, std::string& problem) {
  // The state is reset at once, so it is empty on every return other than kLoaded.
  state = OmemoState();
  FileDescriptor file(::open(omemoStatePath(folder).c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    // Only a missing file counts as kMissing; any other failure to open (permissions, for one)
    // counts as kDamaged.
    if (errno == ENOENT) return StateLoad::kMissing;
    problem = errorText("it cannot be opened");
    return StateLoad::kDamaged;
  }
  SecretText text;
  if (!readWhole(file.get(), text)) {
    problem = "it cannot be read whole";
    return StateLoad::kDamaged;
  }
  OmemoState loaded;
  // Parsing into `loaded` keeps a half-read state out of `state` when a later line fails.
  if (!parse(text, loaded, problem)) return StateLoad::kDamaged;
  state = std::move(loaded);
  return StateLoad::kLoaded;
}

bool saveOmemoState(const std::string& folder, const OmemoState& state, std::string& problem,
                    bool durable) {
  problem.clear();
  // EEXIST is accepted, so a folder that already exists keeps its own mode.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = errorText("the folder cannot be made");
    return false;
  }
  const std::string path = omemoStatePath(folder);
  const std::string temporary = path + ".new";
  const SecretText text = serialize(state);
  FileDescriptor file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.get() < 0) {
    problem = errorText("the new state file cannot be made");
    return false;
  }
  // A file left by an older umask or an earlier owner still ends up private.
  const bool written = ::fchmod(file.get(), 0600) == 0 &&
                       writeAll(file.get(), text.data(), text.size()) &&
                       (!durable || ::fsync(file.get()) == 0);
  if (!written) problem = errorText("the new state cannot be written");
  // The close is checked even after a failed write, but its error then does not replace the
  // write's reason. errorText reads errno, so it must run right after the call that failed.
  if (!file.close() && written) problem = errorText("the new state file cannot be closed");
  // The rename replaces omemo.state in one step. On any failure the temporary file is removed and
  // the old file stays as it was.
  if (!problem.empty() || ::rename(temporary.c_str(), path.c_str()) != 0) {
    if (problem.empty()) problem = errorText("the new state cannot replace the old one");
    ::unlink(temporary.c_str());
    return false;
  }
  // When not durable, the new file is with the system but not forced to disk, and the folder sync
  // that makes the rename itself survive a power loss is skipped too.
  if (!durable) return true;
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened or synced does not fail the save, because the file's own data
  // was already synced.
  if (directory.get() >= 0) (void)::fsync(directory.get());
  return true;
}

bool setAsideDamagedState(const std::string& folder) {
  const std::string path = omemoStatePath(folder);
  // No file to set aside (ENOENT) counts as success.
  return ::rename(path.c_str(), (path + ".damaged").c_str()) == 0 || errno == ENOENT;
}

}  // namespace tamberlin
