/*
 * Provides the owner's chat commands over OMEMO device trust. Each handler first asks the core for
 * the OMEMO channel and replies with the off message when there is none. listDevices reports the
 * bot's own device and the owner's peer devices. changeTrust sets one of the owner's devices to
 * verified or distrusted by fingerprint, then tells the channel.
 */
#include "bot/encryption/encryption_feature.h"

#include <string>

#include "chat/omemo_channel.h"

namespace tamberlin {

namespace {

constexpr char kEncryptionOff[] =
    "Encryption is off (encryption = off), so I keep no devices and no trust.";

// Maps each trust state to its reply text; the empty return after the switch covers a value that
// matches none of the cases.
std::string trustText(const PeerDevice& device) {
  switch (device.trust) {
    case DeviceTrust::kBlind:
      return "trusted (not verified)";
    case DeviceTrust::kVerified:
      return "verified";
    case DeviceTrust::kUndecided:
      return "waiting for trust:";
    case DeviceTrust::kDistrusted:
      return "distrusted";
  }
  return "";
}

}  // namespace

// The trust and distrust rows differ only in the flag they pass to changeTrust; every handler
// ignores its first argument.
std::vector<CommandRow> EncryptionFeature::commands() {
  return {
      {"devices", "", "lists your OMEMO devices with fingerprints and trust, and my fingerprint",
       "devices:", [this](const char*, const char*) { listDevices(); }},
      {"trust", "<fingerprint>",
       "verifies your device with that fingerprint; new devices then wait for trust:",
       "trust:05a1b2c3 d4e5f607 ...",
       [this](const char*, const char* argument) { changeTrust(argument, true); }},
      {"distrust", "<fingerprint>", "stops encrypting to your device with that fingerprint",
       "distrust:05a1b2c3 d4e5f607 ...",
       [this](const char*, const char* argument) { changeTrust(argument, false); }},
  };
}

void EncryptionFeature::listDevices() {
  OmemoChannel* channel = core().omemo();
  if (channel == nullptr) {
    reply(kEncryptionOff);
    return;
  }
  OmemoDevice& device = channel->device();
  std::string text = "My device " + std::to_string(device.deviceId()) +
                     ", fingerprint: " + device.fingerprint() + "\nYour devices:";
  const std::vector<PeerDevice> devices = device.devicesOf(channel->owner());
  for (const PeerDevice& peer : devices) {
    // A device whose identity key is not known yet shows a placeholder in place of its
    // fingerprint, and a device no longer listed still shows, marked.
    text += "\n" + std::to_string(peer.id) + ": " +
            (peer.identityKey.empty() ? std::string("fingerprint not known yet")
                                      : OmemoDevice::fingerprintOf(peer.identityKey)) +
            ", " + trustText(peer) + (peer.listed ? "" : " (no longer listed)");
  }
  // Follows "Your devices:" directly, so an empty list reads "Your devices: none known yet."
  if (devices.empty()) text += " none known yet.";
  reply(text);
}

void EncryptionFeature::changeTrust(const char* argument, bool trust) {
  OmemoChannel* channel = core().omemo();
  if (channel == nullptr) {
    reply(kEncryptionOff);
    return;
  }
  // A null argument is handled as an empty fingerprint.
  const std::string fingerprint = argument != nullptr ? argument : "";
  OmemoDevice& device = channel->device();
  // An empty or blank-only fingerprint never reaches setTrust and gets the same reply as a
  // fingerprint that matches no device.
  if (fingerprint.find_first_not_of(" \t") == std::string::npos ||
      !device.setTrust(channel->owner(), fingerprint,
                       trust ? DeviceTrust::kVerified : DeviceTrust::kDistrusted)) {
    reply("None of your devices has the fingerprint " + fingerprint + ". devices: lists them.");
    return;
  }
  // Reached only when setTrust succeeded, so the channel is told only of a real change.
  channel->trustChanged();
  reply(trust ? "Verified your device with the fingerprint " + fingerprint +
                    ". From now on a new device of yours waits for trust: before I read it or "
                    "encrypt to it."
              : "Distrusted your device with the fingerprint " + fingerprint +
                    ": I no longer encrypt to it nor read it.");
}

}  // namespace tamberlin
