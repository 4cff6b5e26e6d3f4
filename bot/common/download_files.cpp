#include "bot/common/download_files.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <utility>

#include "chat/omemo/aesgcm_file.h"

namespace tamberlin {

namespace {

// A log longer than this is read only this far (a huge download's progress lines).
constexpr size_t kLogReadLimit = size_t{4} << 20;

bool isRegularFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string shownLinkFor(const std::string& link) {
  return isAesgcmLink(link) ? withoutFragment(link) : link;
}

std::string readPrefix(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string text(limit, '\0');
  in.read(&text[0], static_cast<std::streamsize>(limit));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::string logFileFor(const std::string& listFile) {
  static const std::string kListSuffix = ".txt";
  if (listFile.size() >= kListSuffix.size() &&
      listFile.compare(listFile.size() - kListSuffix.size(), kListSuffix.size(), kListSuffix) ==
          0) {
    return listFile.substr(0, listFile.size() - kListSuffix.size()) + ".log";
  }
  return listFile + ".log";
}

std::string unquotedLogName(const std::string& quoted) {
  std::string name;
  name.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c != '\\') {
      name += c;
      continue;
    }
    if (++i == quoted.size()) return std::string();  // a lone backslash at the end
    const char escaped = quoted[i];
    if (escaped >= '0' && escaped <= '7') {
      // Octal: up to three digits, as the downloader writes every byte it cannot print.
      int value = 0;
      size_t digits = 0;
      for (; digits < 3 && i < quoted.size() && quoted[i] >= '0' && quoted[i] <= '7';
           ++digits, ++i) {
        value = value * 8 + (quoted[i] - '0');
      }
      --i;
      if (value > 0xff) return std::string();
      name += static_cast<char>(value);
      continue;
    }
    // The C escapes, as pairs of the letter after the back slash and the byte it stands for.
    static const char kEscapes[] = "a\ab\bf\fn\nr\rt\tv\v\\\\''\"\"??";
    size_t pair = 0;
    while (pair + 1 < sizeof kEscapes && kEscapes[pair] != escaped) pair += 2;
    if (pair + 1 >= sizeof kEscapes) return std::string();  // not the downloader's quoting
    name += kEscapes[pair + 1];
  }
  return name;
}

std::vector<std::string> filesNamedInLog(const std::string& logText) {
  static const std::string kSaving = "Saving to: ";
  std::vector<std::string> files;
  size_t at = 0;
  while ((at = logText.find(kSaving, at)) != std::string::npos) {
    if (at > 0 && logText[at - 1] != '\n') {
      at += kSaving.size();
      continue;
    }
    const size_t begin = at + kSaving.size();
    size_t end = logText.find('\n', begin);
    if (end == std::string::npos) end = logText.size();
    std::string quoted = logText.substr(begin, end - begin);
    if (!quoted.empty() && quoted.back() == '\r') quoted.pop_back();
    at = end;
    // The quotes are '...' in the C locale, `...' from older downloaders, and the typographic
    // ones (UTF-8) elsewhere.
    static const char* const kOpenQuotes[] = {"'", "`", "\xe2\x80\x98"};
    static const char* const kCloseQuotes[] = {"'", "\xe2\x80\x99"};
    std::string file;
    for (const char* open : kOpenQuotes) {
      const std::string opening = open;
      if (quoted.compare(0, opening.size(), opening) != 0) continue;
      for (const char* close : kCloseQuotes) {
        const std::string closing = close;
        if (quoted.size() >= opening.size() + closing.size() &&
            quoted.compare(quoted.size() - closing.size(), closing.size(), closing) == 0) {
          file = unquotedLogName(
              quoted.substr(opening.size(), quoted.size() - opening.size() - closing.size()));
          break;
        }
      }
      if (!file.empty()) break;
    }
    if (file.empty()) continue;
    bool seen = false;
    for (const std::string& earlier : files) seen = seen || earlier == file;
    if (!seen) files.push_back(std::move(file));
  }
  return files;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The link's escapes ("%C3%A9") decoded as the downloader decodes them for a file name: every
// byte but '/' and the control characters, which it writes as an escape again.
std::string decodedForFileName(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low < 0) {
      decoded += text[i];
      continue;
    }
    const int value = high * 16 + low;
    if (value < 0x20 || value == 0x7f || value == '/') {
      decoded += {'%', kHex[high], kHex[low]};
    } else {
      decoded += static_cast<char>(value);
    }
    i += 2;
  }
  return decoded;
}

}  // namespace

std::string fileNameForLink(const std::string& link) {
  if (link.empty()) return std::string();
  std::string rest = link.substr(0, link.find('#'));
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  const size_t pathStart = rest.find('/');
  if (pathStart == std::string::npos) return "index.html";
  std::string path = rest.substr(pathStart);
  std::string query;
  if (const size_t mark = path.find('?'); mark != std::string::npos) {
    query = path.substr(mark);
    path = path.substr(0, mark);
  }
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.empty()) name = "index.html";
  return decodedForFileName(name + query);
}

namespace {

// The path with links and dots resolved; empty when it does not exist.
std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

std::vector<std::string> savedFiles(const DownloadRow& download) {
  std::vector<std::string> files;
  // Only files inside the download's own folder are read, whatever a log may say.
  const std::string folder = resolved(download.folder);
  for (const std::string& file :
       filesNamedInLog(readPrefix(logFileFor(download.listFile), kLogReadLimit))) {
    const std::string real = resolved(file);
    if (!folder.empty() && real.compare(0, folder.size() + 1, folder + "/") == 0 &&
        isRegularFile(file)) {
      files.push_back(file);
    }
  }
  if (files.empty()) {
    const std::string name = fileNameForLink(download.link);
    const std::string candidate = download.folder + name;
    if (!name.empty() && isRegularFile(candidate)) files.push_back(candidate);
  }
  return files;
}

}  // namespace tamberlin
