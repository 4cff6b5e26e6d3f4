// main() of integration_tests. The tests need a private mount + network namespace (so that the
// rig's test CA can be trusted without touching the machine, and nothing leaves loopback), so
// when started outside one, the binary runs itself again through `xmpp-rig enter`. ctest starts
// one process per test, so every test gets a fresh namespace. Listing the tests needs none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/rig/prosody_server.h"

namespace {

constexpr const char* kReexecMark = "TAMBERLIN_IT_REEXEC";

bool onlyLists(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0 || std::strcmp(argv[i], "--help") == 0 ||
        std::strcmp(argv[i], "-h") == 0) {
      return true;
    }
  }
  return false;
}

std::string selfPath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (!rig::insideRigNamespace() && !onlyLists(argc, argv)) {
    // Once only: a namespace that can't be recognised must not lead to endless re-runs.
    if (std::getenv(kReexecMark) != nullptr) {
      std::fprintf(stderr, "integration_tests: xmpp-rig enter did not make a rig namespace\n");
      return 1;
    }
    ::setenv(kReexecMark, "1", 1);
    const std::string script = rig::rigScript();
    const std::string self = selfPath();
    std::vector<char*> args = {const_cast<char*>(script.c_str()), const_cast<char*>("enter"),
                               const_cast<char*>("--"), const_cast<char*>(self.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(stdout);
    ::execv(script.c_str(), args.data());
    std::perror("integration_tests: cannot run scripts/xmpp-rig enter");
    return 1;
  }
  // A reader that goes away early (`| head`) must not cut the clean-up of servers and folders.
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
