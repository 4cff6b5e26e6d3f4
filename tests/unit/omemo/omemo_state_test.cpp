// The OMEMO state file: kept across a restart, private, written whole or not at all, and a
// missing or damaged one gives a new device that says so.
#include "chat/omemo/omemo_state.h"

#include <sys/stat.h>

#include <filesystem>

#include "chat/omemo/omemo_device.h"
#include "omemo_test_support.h"

namespace tamberlin {
namespace {

// Rotation times below are offsets from this fixed clock in seconds.
constexpr int64_t kNow = 1'800'000'000;

// Gives the permission bits including setuid, setgid and sticky, or -1 when stat fails, so a
// missing file never equals an expected mode.
int modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(OmemoState, DeviceKeepsItsIdentityAndSessionsAcrossARestart) {
  TemporaryFolder folder;
  const std::string stateFolder = folder / "omemo";
  uint32_t deviceId = 0;
  std::string fingerprint;
  OmemoBundle bundle;
  {
    // An empty folder gives a new device; the enclosing block closes it before the reopen, so only
    // the saved state is read back.
    OmemoDevice::Opened opened = OmemoDevice::open(stateFolder, kNow);
    ASSERT_TRUE(opened.device) << opened.problem;
    EXPECT_EQ(opened.start, DeviceStart::kNew);
    deviceId = opened.device->deviceId();
    fingerprint = opened.device->fingerprint();
    bundle = opened.device->bundle();
    // Following a device list changes the state and saves it; these two ids are what devicesOf
    // must list after the reopen.
    opened.device->followDeviceList("owner@example.org", {7, 8});
    // An address that is none would spoil the file if it were kept.
    opened.device->followDeviceList("owner example.org\nsession", {9});
  }
  // The state file is readable by its owner only, and so is its folder.
  EXPECT_EQ(modeOf(omemoStatePath(stateFolder)), 0600);
  EXPECT_EQ(modeOf(stateFolder), 0700);

  OmemoDevice::Opened again = OmemoDevice::open(stateFolder, kNow + 60);
  ASSERT_TRUE(again.device) << again.problem;
  EXPECT_EQ(again.start, DeviceStart::kLoaded);
  EXPECT_EQ(again.device->deviceId(), deviceId);
  EXPECT_EQ(again.device->fingerprint(), fingerprint);
  const OmemoBundle reloaded = again.device->bundle();
  EXPECT_EQ(reloaded.identityKey, bundle.identityKey);
  EXPECT_EQ(reloaded.signedPreKeyPublic, bundle.signedPreKeyPublic);
  EXPECT_EQ(reloaded.signedPreKeySignature, bundle.signedPreKeySignature);
  // All public prekeys come back as they were, kPreKeyCount of them.
  EXPECT_EQ(reloaded.preKeys, bundle.preKeys);
  EXPECT_EQ(reloaded.preKeys.size(), kPreKeyCount);
  EXPECT_EQ(again.device->devicesOf("owner@example.org").size(), 2u);
}

TEST(OmemoState, MissingOrDamagedStateGivesANewDeviceThatSaysSo) {
  struct Damage {
    const char* name;
    void (*apply)(std::string& text);
  };
  // "cut in half" keeps, for example, 500 bytes of 1000. "one byte changed" flips the lowest bit
  // of the middle byte. The last case keeps only the text from the last "check " on.
  const Damage damages[] = {
      {"emptied", [](std::string& text) { text.clear(); }},
      {"cut in half", [](std::string& text) { text.resize(text.size() / 2); }},
      {"one byte changed", [](std::string& text) { text[text.size() / 2] ^= 0x01; }},
      {"not a state file", [](std::string& text) { text = "hello\n"; }},
      {"check without a body", [](std::string& text) { text = text.substr(text.rfind("check ")); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    TemporaryFolder folder;
    // Every case starts from a new folder with a freshly written state file.
    OmemoDevice::Opened first = OmemoDevice::open(folder.path(), kNow);
    ASSERT_TRUE(first.device) << first.problem;
    const std::string oldFingerprint = first.device->fingerprint();
    first.device.reset();

    std::string text = readFile(omemoStatePath(folder.path()));
    damage.apply(text);
    writeFile(omemoStatePath(folder.path()), text);

    OmemoDevice::Opened second = OmemoDevice::open(folder.path(), kNow);
    ASSERT_TRUE(second.device) << second.problem;
    // A damaged file is reported with a problem text and replaced by a device with a new identity.
    // The damaged text is kept byte for byte beside it with ".damaged" appended, and the new file
    // is private again.
    EXPECT_EQ(second.start, DeviceStart::kReplacedDamaged);
    EXPECT_FALSE(second.problem.empty());
    EXPECT_NE(second.device->fingerprint(), oldFingerprint);
    EXPECT_EQ(readFile(omemoStatePath(folder.path()) + ".damaged"), text);
    EXPECT_EQ(modeOf(omemoStatePath(folder.path())), 0600);
  }

  TemporaryFolder empty;
  // A folder that does not exist is no damage: open creates a new device and reports no problem.
  std::filesystem::remove(empty.path());
  OmemoDevice::Opened fresh = OmemoDevice::open(empty.path(), kNow);
  ASSERT_TRUE(fresh.device) << fresh.problem;
  EXPECT_EQ(fresh.start, DeviceStart::kNew);
  EXPECT_TRUE(fresh.problem.empty());
}

TEST(OmemoState, FailedWriteLeavesTheOldStateInPlace) {
  TemporaryFolder folder;
  OmemoDevice::Opened opened = OmemoDevice::open(folder.path(), kNow);
  ASSERT_TRUE(opened.device) << opened.problem;
  const std::string before = readFile(omemoStatePath(folder.path()));

  // Something in the way of the temporary file: the write fails before the old file is touched.
  std::filesystem::create_directory(omemoStatePath(folder.path()) + ".new");
  // This change saves the state. A directory stands where the temporary file goes, so the save
  // fails, saveProblem is set and the old file keeps its bytes.
  opened.device->followDeviceList("owner@example.org", {42});
  EXPECT_FALSE(opened.device->saveProblem().empty());
  EXPECT_EQ(readFile(omemoStatePath(folder.path())), before);

  std::filesystem::remove(omemoStatePath(folder.path()) + ".new");
  // With the obstacle gone, the next change saves and saveProblem is empty again, so it reflects
  // the last save only.
  opened.device->followDeviceList("owner@example.org", {42, 43});
  EXPECT_TRUE(opened.device->saveProblem().empty());
  OmemoState state;
  std::string problem;
  // Loaded straight from disk: both followed ids are there, and no temporary file is left behind.
  ASSERT_EQ(loadOmemoState(folder.path(), state, problem), StateLoad::kLoaded) << problem;
  EXPECT_EQ(state.devices.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(omemoStatePath(folder.path()) + ".new"));
}

TEST(OmemoState, SignedPreKeyRotatesWeeklyKeepingThePreviousOne) {
  TemporaryFolder folder;
  OmemoDevice::Opened opened = OmemoDevice::open(folder.path(), kNow);
  ASSERT_TRUE(opened.device) << opened.problem;
  const uint32_t first = opened.device->bundle().signedPreKeyId;
  // One second before the period ends nothing rotates; at exactly the period it does.
  EXPECT_FALSE(opened.device->rotateSignedPreKeyIfDue(kNow + kSignedPreKeyRotationSeconds - 1));
  EXPECT_TRUE(opened.device->rotateSignedPreKeyIfDue(kNow + kSignedPreKeyRotationSeconds));
  EXPECT_NE(opened.device->bundle().signedPreKeyId, first);
  EXPECT_TRUE(opened.device->rotateSignedPreKeyIfDue(kNow + 2 * kSignedPreKeyRotationSeconds));

  OmemoState state;
  std::string problem;
  ASSERT_EQ(loadOmemoState(folder.path(), state, problem), StateLoad::kLoaded) << problem;
  // After two rotations only two signed prekeys are kept, the current one last and the one before
  // it.
  ASSERT_EQ(state.signedPreKeys.size(), 2u);
  EXPECT_EQ(state.signedPreKeys.back().id, opened.device->bundle().signedPreKeyId);
}

}  // namespace
}  // namespace tamberlin
