#include "base/settings_check.h"

#include <gloox/jid.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/server_address.h"

namespace tamberlin {

namespace {

std::string invalid(char letter, const std::string& why) {
  return std::string("Invalid setting -") + letter + ": " + why;
}

// The chat library normalises while it parses; what it refuses, or reads without a name or a
// server, can never log in or match a sender.
bool isAccount(const char* value) {
  gloox::JID jid;
  return jid.setJID(value) && !jid.username().empty() && !jid.server().empty();
}

}  // namespace

std::string checkSetting(char letter, const char* value) {
  if (value == nullptr) return "";
  const std::string text = value;
  switch (letter) {
    case 'u':
    case 'g':
      if (text.empty() || isAccount(value)) return "";
      return invalid(letter, "'" + text + "' is not an account (name@server).");
    case 's': {
      std::string host;
      int port = -1;
      if (text.empty() || (parseServerAddress(text, &host, &port) && !host.empty())) {
        return "";
      }
      return invalid(letter, "'" + text +
                                 "' is not a server (host, host:port or [v6addr]:port, with a "
                                 "port from 1 to 65535).");
    }
    case 'd':
      if (!text.empty()) return "";
      return invalid(letter,
                     "an empty path would be a temporary database whose notes vanish at exit.");
    default:
      return "";
  }
}

std::string checkTimeZone(const char* zone) {
  const std::string name = zone != nullptr ? zone : "";
  const char* folder = std::getenv("TZDIR");
  const std::string data = folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo";
  // A name outside the data, or one the C library would read as a rule, is no zone of it.
  struct stat status;
  if (!name.empty() && name[0] != '/' && name.find("..") == std::string::npos &&
      stat((data + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    return "";
  }
  return "'" + name + "' is not a time zone of " + data + " (for example Europe/Berlin or UTC).";
}

}  // namespace tamberlin
