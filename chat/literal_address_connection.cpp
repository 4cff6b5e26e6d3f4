/*
 * Connects to an IPv6 address literal without gloox's name lookup. connect() opens and connects
 * its own socket and stores it in m_socket, then hands over to the base class's connect, which
 * carries on from that socket. When the literal does not parse or the connection fails, the socket
 * is closed and the base class makes its own attempt and reports the outcome.
 */
#include "chat/literal_address_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

LiteralAddressConnection::LiteralAddressConnection(gloox::ConnectionDataHandler* handler,
                                                   const gloox::LogSink& log,
                                                   const std::string& address, int port)
    : gloox::ConnectionTCPClient(handler, log, address, port), address_(address) {}

bool LiteralAddressConnection::isIpv6Literal(const std::string& host) {
  in6_addr address;
  return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

gloox::ConnectionError LiteralAddressConnection::connect() {
  // Only a fresh, disconnected instance opens its own socket; a call on a live connection goes
  // straight to the base class.
  if (m_socket < 0 && state() == gloox::StateDisconnected) {
    sockaddr_in6 address;
    std::memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port()));
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If any of socket, parse or connect fails, the descriptor is closed so nothing leaks, and
    // m_socket stays negative.
    if (fd >= 0 && inet_pton(AF_INET6, address_.c_str(), &address.sin6_addr) == 1 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      m_socket = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  return gloox::ConnectionTCPClient::connect();
}

gloox::ConnectionBase* LiteralAddressConnection::newInstance() const {
  // Copies keep the untouched literal, so they also connect directly.
  return new LiteralAddressConnection(m_handler, m_logInstance, address_, port());
}
