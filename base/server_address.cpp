/*
 * Splits a server setting into host and port: a leading '[' marks an IPv6 literal whose optional
 * port follows "]:", otherwise exactly one colon separates them. Any rejected port restores the
 * whole text as host before false is returned.
 */
#include "base/server_address.h"

#include <cstdlib>

namespace tamberlin {

bool parseServerAddress(const std::string& text, std::string* host, int* port) {
  *host = text;
  *port = -1;
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    *host = text.substr(1, close - 1);
    if (close + 1 == text.size()) return true;
    if (text[close + 1] != ':') return false;
    portText = text.substr(close + 2);
  } else {
    const size_t colon = text.find(':');
    // More than one colon without brackets is a bare IPv6 address.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return true;
    *host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  // Five digits at most keeps atoi within int before the range check; a sign or a blank fails
  // here.
  if (portText.empty() || portText.size() > 5 ||
      portText.find_first_not_of("0123456789") != std::string::npos) {
    *host = text;
    return false;
  }
  const int value = std::atoi(portText.c_str());
  if (value < 1 || value > 65535) {
    *host = text;
    return false;
  }
  *port = value;
  return true;
}

}  // namespace tamberlin
