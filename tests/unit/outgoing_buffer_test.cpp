// OutgoingBuffer against a real socket pair with small kernel buffers: writes that stop when
// the socket is full, the order of the bytes across many partial writes, the backlog bound,
// and a broken socket.
#include "chat/outgoing_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/socket_pair.h"

using namespace tamberlin;

namespace {

TEST(OutgoingBuffer, StopsAtAFullSocketAndKeepsTheOrderAcrossPartialWrites) {
  SocketPair pair;
  ASSERT_TRUE(pair.ok());
  OutgoingBuffer buffer;
  // Appended in uneven pieces, far more than the kernel takes at once.
  const std::string expected = patternBytes(1 << 20);
  for (size_t at = 0, piece = 1; at < expected.size(); at += piece, piece = piece * 3 % 9973 + 1) {
    buffer.append(expected.substr(at, piece));
  }
  ASSERT_EQ(buffer.pending(), expected.size());

  // The socket fills up: the buffer gives up for now (EAGAIN) instead of waiting.
  EXPECT_EQ(buffer.flush(pair.near()), OutgoingBuffer::Flush::kBlocked);
  EXPECT_GT(buffer.written(), 0u);
  EXPECT_LT(buffer.written(), expected.size());
  EXPECT_EQ(buffer.pending() + buffer.written(), expected.size());

  // The reader takes what is there, the writer goes on: bounded, every round moves bytes.
  std::string received = pair.readFar();
  int rounds = 0;
  OutgoingBuffer::Flush result = OutgoingBuffer::Flush::kBlocked;
  while (result != OutgoingBuffer::Flush::kDrained && rounds++ < 100000) {
    result = buffer.flush(pair.near());
    received += pair.readFar();
  }
  received += pair.readFar();
  EXPECT_EQ(result, OutgoingBuffer::Flush::kDrained);
  EXPECT_GT(rounds, 2) << "the socket pair took everything at once: nothing partial was tested";
  EXPECT_EQ(buffer.pending(), 0u);
  EXPECT_EQ(buffer.written(), expected.size());
  EXPECT_TRUE(received == expected) << "bytes lost or reordered (" << received.size() << " of "
                                    << expected.size() << " received)";
  // Nothing waiting: flushing is a no-op.
  EXPECT_EQ(buffer.flush(pair.near()), OutgoingBuffer::Flush::kDrained);
}

TEST(OutgoingBuffer, BacklogAtItsBoundWithoutEverRefusing) {
  struct Case {
    size_t bound;
    size_t appended;
    bool backlogged;
  };
  const Case cases[] = {
      {100, 0, false},
      {100, 99, false},
      {100, 100, true},
      {100, 5000, true},
      {OutgoingBuffer::kDefaultBound, OutgoingBuffer::kDefaultBound - 1, false},
      {OutgoingBuffer::kDefaultBound, OutgoingBuffer::kDefaultBound, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bound) + " / " + std::to_string(c.appended));
    OutgoingBuffer buffer(c.bound);
    buffer.append(patternBytes(c.appended));
    EXPECT_EQ(buffer.pending(), c.appended);  // never refused, whatever the bound
    EXPECT_EQ(buffer.backlogged(), c.backlogged);
  }

  // Writing brings it back under the bound.
  SocketPair pair;
  ASSERT_TRUE(pair.ok());
  OutgoingBuffer buffer(100);
  buffer.append(patternBytes(150));
  ASSERT_TRUE(buffer.backlogged());
  EXPECT_EQ(buffer.flush(pair.near()), OutgoingBuffer::Flush::kDrained);
  EXPECT_FALSE(buffer.backlogged());
  EXPECT_EQ(pair.readFar(), patternBytes(150));
}

TEST(OutgoingBuffer, BrokenSocketFailsAndClearDropsTheRest) {
  SocketPair pair;
  ASSERT_TRUE(pair.ok());
  pair.closeFar();
  OutgoingBuffer buffer;
  buffer.append("lost");
  // EPIPE, without a SIGPIPE that would end the test binary.
  EXPECT_EQ(buffer.flush(pair.near()), OutgoingBuffer::Flush::kFailed);
  EXPECT_EQ(buffer.pending(), 4u);
  buffer.clear();
  EXPECT_EQ(buffer.pending(), 0u);
  EXPECT_FALSE(buffer.backlogged());
}

}  // namespace
