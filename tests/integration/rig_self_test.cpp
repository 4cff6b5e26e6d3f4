// The rig itself: peers talk through the test server, and trust depends on the test CA alone.
// If these fail, the bot tests prove nothing.
#include <gtest/gtest.h>

#include "tests/rig/rig_test.h"

namespace rig {
namespace {

using RigSelfTest = RigTest;

TEST_F(RigSelfTest, PeersChatThroughTheServerAndEcho) {
  // The echo peer logs in first, so it is online before the talker sends anything.
  ChildProcess& echo = startPeer(stranger_, {"--echo"});
  ASSERT_TRUE(waitLoggedIn(echo));
  // With --unescape the typed "\\n" is sent as a line break, so one message arrives as "< two"
  // followed by its continuation line "+ lines".
  ChildProcess& talker = startPeer(owner_, {"-t", stranger_.jid(), "--unescape"});
  ASSERT_TRUE(waitLoggedIn(talker));

  ASSERT_TRUE(talker.writeLine("hello there"));
  ASSERT_TRUE(talker.writeLine("two\\nlines"));
  EXPECT_EQ(nextMessageLine(echo), "< hello there");
  EXPECT_EQ(nextMessageLine(echo), "< two");
  EXPECT_EQ(nextMessageLine(echo), "+ lines");
  // The talker gets the same three lines back, so the echo crossed the server in both directions.
  EXPECT_EQ(nextMessageLine(talker), "< hello there");
  EXPECT_EQ(nextMessageLine(talker), "< two");
  EXPECT_EQ(nextMessageLine(talker), "+ lines");

  // Closing stdin ends each peer, and exit code 0 shows that it stopped cleanly.
  talker.closeStdin();
  EXPECT_EQ(talker.waitExit(kExitTimeout), 0);
  echo.closeStdin();
  EXPECT_EQ(echo.waitExit(kExitTimeout), 0);
}

TEST_F(RigSelfTest, WrongPasswordIsRefused) {
  // The owner's account name with a wrong password: the peer must be disconnected, exit 1, and
  // never report a login.
  const Account impostor{owner_.name, "not-the-password"};
  ChildProcess& peer = startPeer(impostor, {});
  EXPECT_TRUE(peer.waitForLine("* disconnected: 16", kLoginTimeout));
  EXPECT_EQ(peer.waitExit(kExitTimeout), 1);
  EXPECT_EQ(peer.countLinesStartingWith("* connected as "), 0u);
}

TEST_F(RigSelfTest, CertificateOfAnotherCaIsRejected) {
  // The server restarts with a certificate that the test CA did not sign, so the owner's peer must
  // reject it instead of logging in.
  server().stop();
  ASSERT_NO_FATAL_FAILURE(startServer(ServerMode::kUntrustedCertificate));
  ChildProcess& peer = startPeer(owner_, {});
  EXPECT_TRUE(peer.waitForLine(
      [](const std::string& line) { return line.rfind("* certificate rejected: ", 0) == 0; },
      kLoginTimeout));
  EXPECT_EQ(peer.waitExit(kExitTimeout), 1);
  EXPECT_EQ(peer.countLinesStartingWith("* connected as "), 0u);
}

}  // namespace
}  // namespace rig
