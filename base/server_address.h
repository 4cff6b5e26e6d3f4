// The server setting: where to connect when the account's own domain is not the place.
//
// Contract
// - parseServerAddress splits "" (the account's domain), "host", "host:port" and
//   "[v6addr]:port". `port` is -1 when none is given. A bare IPv6 address (more than one colon
//   without brackets) is a host without a port.
// - False when the text is malformed (a bad port, an unclosed bracket, text after a bracket that
//   is not a port).
// - Pure function: no state, safe from any thread.
#ifndef TAMBERLIN_BASE_SERVER_ADDRESS_H_
#define TAMBERLIN_BASE_SERVER_ADDRESS_H_

#include <string>

namespace tamberlin {

bool parseServerAddress(const std::string& text, std::string* host, int* port);

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_SERVER_ADDRESS_H_
