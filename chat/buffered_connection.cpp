/*
 * A TCP client for the library that buffers sends in an OutgoingBuffer and writes them out as the
 * socket accepts them. Its receive path polls for input and, while output is waiting, for
 * writability. For a host given as an IPv6 literal it opens and connects the socket itself, then
 * leaves the rest of connect to the base class. It counts the bytes received since connecting and
 * the bytes the peer has acknowledged (bytes written minus the kernel's unacknowledged queue). A
 * failed write is latched until cleanup and reported as an I/O error by the next recv.
 */
#include "chat/buffered_connection.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamberlin {

BufferedConnection::BufferedConnection(gloox::ConnectionDataHandler* handler,
                                       const gloox::LogSink& log, const std::string& host, int port)
    : gloox::ConnectionTCPClient(handler, log, host, port),
      literal_(isIpv6Literal(host) ? host : std::string()) {}

BufferedConnection::~BufferedConnection() {
  cleanup();
}

bool BufferedConnection::isIpv6Literal(const std::string& host) {
  in6_addr address;
  return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

gloox::ConnectionError BufferedConnection::connect() {
  // The received count resets only when a new connection starts from the disconnected state.
  if (state() == gloox::StateDisconnected) receivedSinceConnect_ = 0;
  if (!literal_.empty() && m_socket < 0 && state() == gloox::StateDisconnected) {
    sockaddr_in6 address;
    std::memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port()));
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If the socket or the connect fails, the descriptor is closed and the base class connects
    // using the host as given.
    if (fd >= 0 && inet_pton(AF_INET6, literal_.c_str(), &address.sin6_addr) == 1 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      m_socket = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  return gloox::ConnectionTCPClient::connect();
}

bool BufferedConnection::send(const std::string& data) {
  // Data that is accepted is appended and counted in full; after an earlier write failure the call
  // still appends but returns false.
  if (data.empty() || m_socket < 0) return false;
  out_.append(data);
  m_totalBytesOut += static_cast<long int>(data.size());
  flushOutput();
  return !writeFailed_;
}

void BufferedConnection::flushOutput() {
  if (writeFailed_ || m_socket < 0 || out_.pending() == 0) return;
  if (out_.flush(m_socket) == OutgoingBuffer::Flush::kFailed) writeFailed_ = true;
}

gloox::ConnectionError BufferedConnection::recv(int timeout) {
  if (m_cancel || m_socket < 0) return gloox::ConnNotConnected;
  flushOutput();
  gloox::ConnectionError lost = gloox::ConnNoError;
  if (!writeFailed_) {
    pollfd watch{m_socket, POLLIN, 0};
    if (out_.pending() > 0) watch.events |= POLLOUT;
    // gloox's time-outs are in microseconds; round up so a short wait is not a busy loop.
    const int millis = timeout < 0 ? -1 : (timeout + 999) / 1000;
    if (::poll(&watch, 1, millis) <= 0) return gloox::ConnNoError;  // time-out or a signal
    if (watch.revents & POLLOUT) flushOutput();
    if (!writeFailed_ && (watch.revents & (POLLIN | POLLHUP | POLLERR))) {
      // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking the loop.
      const ssize_t size = ::recv(m_socket, m_buf, static_cast<size_t>(m_bufsize), MSG_DONTWAIT);
      if (size > 0) {
        m_totalBytesIn += size;
        receivedSinceConnect_ += static_cast<uint64_t>(size);
        if (m_handler) m_handler->handleReceivedData(this, std::string(m_buf, size));
        return gloox::ConnNoError;
      }
      if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return gloox::ConnNoError;
      }
      // A read of zero bytes means the peer closed the stream; any other error counts as an I/O
      // error.
      lost = size == 0 ? gloox::ConnStreamClosed : gloox::ConnIoError;
    }
  }
  // A write failure from either flush is reported as an I/O error and passed to handleDisconnect
  // like a lost read.
  if (writeFailed_) lost = gloox::ConnIoError;
  if (lost == gloox::ConnNoError) return lost;
  if (m_handler) m_handler->handleDisconnect(this, lost);
  return lost;
}

size_t BufferedConnection::unacknowledgedInKernel() const {
  int queued = 0;
  // If the ioctl fails or there is no socket, the result is 0, so acknowledgedBytes then counts
  // everything written.
  if (m_socket < 0 || ::ioctl(m_socket, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

uint64_t BufferedConnection::acknowledgedBytes() const {
  const uint64_t inKernel = unacknowledgedInKernel();
  // For example, 1000 bytes written with 200 still queued gives 800; the result is clamped to 0 if
  // the kernel reports more than was written.
  return out_.written() > inKernel ? out_.written() - inKernel : 0;
}

bool BufferedConnection::drained() const {
  // The connection is drained only when the buffer is empty and the kernel has no unacknowledged
  // bytes, or its queue cannot be read.
  return out_.pending() == 0 && unacknowledgedInKernel() == 0;
}

void BufferedConnection::cleanup() {
  // The stream's closing tag and anything else still waiting get one chance, without waiting.
  if (m_socket >= 0 && !writeFailed_ && out_.pending() > 0) out_.flush(m_socket);
  // Whatever is still unsent is dropped, and the failure flag is cleared so the next connection
  // starts clean.
  out_.clear();
  writeFailed_ = false;
  gloox::ConnectionTCPClient::cleanup();
}

gloox::ConnectionBase* BufferedConnection::newInstance() const {
  // A copy reconnects to the same IPv6 literal, or to the server name when the host was not a
  // literal.
  return new BufferedConnection(m_handler, m_logInstance, literal_.empty() ? m_server : literal_,
                                m_port);
}

}  // namespace tamberlin
