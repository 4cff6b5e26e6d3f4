// BufferedConnection: the TCP connection under gloox (and under its TLS layer), which never
// blocks the thread that writes to it, and which reaches IPv6 address literals.
//
// Sending. gloox writes every stanza (with TLS: every encrypted record) through send(). A
// blocking write would stall the chat thread for as long as the server takes to read, and a
// server that throttles its clients reads slowly: the bot would then read nothing, commands and
// keepalive answers included. So send() appends to an OutgoingBuffer and writes only what the
// socket accepts now; recv() waits for the socket to be readable or, while bytes are waiting,
// writable, and goes on writing from there. backlogged() tells producers to hold back, which is
// what keeps the waiting bytes small.
//
// Connecting. gloox resolves the server name for IPv4 only, so a server given as "[::1]:5222"
// would never be reached: for an IPv6 literal this connection opens the socket itself and then
// lets gloox go on as usual; when the address cannot be reached it falls back to gloox's own
// attempt, which reports the failure through the normal disconnect path.
//
// Contract
// - Owned by the gloox::Client it is handed to (setConnectionImpl). Chat thread only.
// - A socket that fails while writing is reported as ConnIoError by the next recv(), through the
//   usual disconnect path, never from inside send() (gloox may be in the middle of a stanza).
// - cleanup() (gloox calls it when it disconnects) makes one last attempt, without waiting, to
//   write what is left, then drops it.
#ifndef TAMBERLIN_CHAT_BUFFERED_CONNECTION_H_
#define TAMBERLIN_CHAT_BUFFERED_CONNECTION_H_

#include <gloox/connectiontcpclient.h>

#include <cstdint>
#include <string>

#include "chat/outgoing_buffer.h"

namespace tamberlin {

class BufferedConnection : public gloox::ConnectionTCPClient {
 public:
  // `host` is a name (resolved by gloox; port -1 for its SRV lookup) or an IPv6 literal.
  BufferedConnection(gloox::ConnectionDataHandler* handler, const gloox::LogSink& log,
                     const std::string& host, int port);
  ~BufferedConnection() override;

  gloox::ConnectionError connect() override;
  gloox::ConnectionError recv(int timeout) override;
  bool send(const std::string& data) override;
  void cleanup() override;
  gloox::ConnectionBase* newInstance() const override;

  // Bytes handed to send() and not yet accepted by the kernel.
  size_t pendingBytes() const { return out_.pending(); }
  // True while producers should hold back (see OutgoingBuffer::backlogged()), and for good once
  // the socket has failed: texts not yet handed over then wait for the next connection.
  bool backlogged() const { return writeFailed_ || out_.backlogged(); }
  // Bytes the server's side has acknowledged so far: written minus what the kernel still holds
  // unacknowledged. It grows while the server reads our output.
  uint64_t acknowledgedBytes() const;
  // True when nothing of ours is waiting, here or unacknowledged in the kernel.
  bool drained() const;

  // Bytes received from the server since the last connect(): none means it was never heard.
  uint64_t receivedSinceConnect() const { return receivedSinceConnect_; }

  // Makes the connection fail as if the socket had broken: the next recv() reports ConnIoError.
  void fail() { writeFailed_ = true; }

  // True when `host` is an IPv6 address literal (without brackets).
  static bool isIpv6Literal(const std::string& host);

 private:
  // Writes what the socket accepts; remembers a broken socket for recv() to report.
  void flushOutput();
  size_t unacknowledgedInKernel() const;

  // gloox's own copy of the server name goes through IDNA, which empties an address literal;
  // empty for a name.
  std::string literal_;
  OutgoingBuffer out_;
  bool writeFailed_ = false;
  uint64_t receivedSinceConnect_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_BUFFERED_CONNECTION_H_
