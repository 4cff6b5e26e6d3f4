// BufferedConnection over a real socket pair: sending never waits for the reader, the receive
// call goes on reading while output is stuck and writes the rest as the reader makes room, and
// a broken socket is reported by the next receive. The data handler is a recording fake.
#include "chat/buffered_connection.h"

#include <gloox/connectiondatahandler.h>
#include <gloox/logsink.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "tests/unit/socket_pair.h"

using namespace tamberlin;

namespace {

class RecordingHandler : public gloox::ConnectionDataHandler {
 public:
  void handleReceivedData(const gloox::ConnectionBase*, const std::string& data) override {
    received += data;
  }
  void handleConnect(const gloox::ConnectionBase*) override {}
  void handleDisconnect(const gloox::ConnectionBase*, gloox::ConnectionError reason) override {
    disconnects.push_back(reason);
  }

  std::string received;
  std::vector<gloox::ConnectionError> disconnects;
};

class BufferedConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair.ok());
    // As gloox does once connected; the connection owns the socket from here on.
    connection.setSocket(pair.releaseNear());
  }

  gloox::LogSink log;
  RecordingHandler handler;
  SocketPair pair;
  BufferedConnection connection{&handler, log, "localhost", 5222};
};

TEST_F(BufferedConnectionTest, ReadsWhileItsOutputWaitsAndWritesTheRestInOrder) {
  const std::string stanzas = patternBytes(512 * 1024);
  // Nobody reads the far end yet: send() still returns at once and keeps what did not fit.
  ASSERT_TRUE(connection.send(stanzas));
  EXPECT_GT(connection.pendingBytes(), 0u);
  EXPECT_TRUE(connection.backlogged());
  EXPECT_FALSE(connection.drained());

  // The server's side speaks while our output is stuck: it is read at once.
  ASSERT_EQ(::send(pair.far(), "<ping/>", 7, 0), 7);
  for (int i = 0; i < 10 && handler.received.empty(); ++i) {
    EXPECT_EQ(connection.recv(100 * 1000), gloox::ConnNoError);
  }
  EXPECT_EQ(handler.received, "<ping/>");

  // A second send queues behind the first, and the reader gets both, in order, as it reads.
  ASSERT_TRUE(connection.send("<tail/>"));
  std::string arrived;
  for (int i = 0; i < 100000 && connection.pendingBytes() > 0; ++i) {
    arrived += pair.readFar();
    EXPECT_EQ(connection.recv(10 * 1000), gloox::ConnNoError);
  }
  arrived += pair.readFar();
  EXPECT_EQ(connection.pendingBytes(), 0u);
  EXPECT_FALSE(connection.backlogged());
  EXPECT_TRUE(arrived == stanzas + "<tail/>")
      << "bytes lost or reordered (" << arrived.size() << " received)";
  EXPECT_TRUE(connection.drained());
  EXPECT_TRUE(handler.disconnects.empty());
}

TEST_F(BufferedConnectionTest, BrokenSocketIsReportedByTheNextReceive) {
  pair.closeFar();
  // The failure is kept, not reported from inside send(): gloox may be mid-stanza there.
  EXPECT_FALSE(connection.send("<message/>"));
  EXPECT_TRUE(handler.disconnects.empty());
  EXPECT_TRUE(connection.backlogged()) << "nothing more should be handed to a broken socket";
  EXPECT_EQ(connection.recv(0), gloox::ConnIoError);
  EXPECT_EQ(handler.disconnects, std::vector<gloox::ConnectionError>{gloox::ConnIoError});
}

TEST_F(BufferedConnectionTest, PeerClosingIsAClosedStream) {
  pair.closeFar();
  EXPECT_EQ(connection.recv(1000 * 1000), gloox::ConnStreamClosed);
  EXPECT_EQ(handler.disconnects, std::vector<gloox::ConnectionError>{gloox::ConnStreamClosed});
}

TEST(BufferedConnectionAddress, TellsIpv6LiteralsFromNames) {
  for (const char* literal : {"::1", "fe80::1", "2001:db8::5"}) {
    EXPECT_TRUE(BufferedConnection::isIpv6Literal(literal)) << literal;
  }
  for (const char* name : {"localhost", "127.0.0.1", "[::1]", "example.org", ""}) {
    EXPECT_FALSE(BufferedConnection::isIpv6Literal(name)) << name;
  }
}

}  // namespace
