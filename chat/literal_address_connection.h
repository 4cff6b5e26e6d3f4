// LiteralAddressConnection: a gloox TCP connection to an IPv6 address literal.
//
// gloox resolves the server name for IPv4 only, so a server given as "[::1]:5222" would never
// be reached. This connection opens the socket itself and then lets gloox go on as usual; when
// the address cannot be reached it falls back to gloox's own attempt, which reports the failure
// through the normal disconnect path.
//
// Contract: owned by the gloox::Client it is handed to (setConnectionImpl). Chat thread only.
#ifndef TAMBERLIN_CHAT_LITERAL_ADDRESS_CONNECTION_H_
#define TAMBERLIN_CHAT_LITERAL_ADDRESS_CONNECTION_H_

#include <gloox/connectiontcpclient.h>

#include <string>

class LiteralAddressConnection : public gloox::ConnectionTCPClient {
 public:
  LiteralAddressConnection(gloox::ConnectionDataHandler* handler, const gloox::LogSink& log,
                           const std::string& address, int port);

  gloox::ConnectionError connect() override;
  gloox::ConnectionBase* newInstance() const override;

  // True when `host` is an IPv6 address literal (without brackets).
  static bool isIpv6Literal(const std::string& host);

 private:
  // gloox's own copy of the server name goes through IDNA, which empties an address literal.
  std::string address_;
};

#endif  // TAMBERLIN_CHAT_LITERAL_ADDRESS_CONNECTION_H_
