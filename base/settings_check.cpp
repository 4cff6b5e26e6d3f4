#include "base/settings_check.h"

#include <gloox/jid.h>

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

}  // namespace tamberlin
