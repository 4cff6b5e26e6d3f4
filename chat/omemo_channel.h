// OmemoChannel: the bot's OMEMO device on the wire. It keeps the device's keys published (its
// device list and bundle on PEP), follows the owner's devices, reads what they send encrypted
// and seals replies to them; the engine hands it each incoming message and each reply to be
// encrypted (chat_engine.h), so the bot's logic above sees only text and how it came.
//
// Contract
// - Chat thread only: every member, and the IQ answers gloox calls back. attach() with each new
//   client (before it connects), detach() before that client goes; loggedIn() after each login.
// - After a fresh login it publishes the device list (this device alone: an id the account had
//   before belongs to no state kept here) and the bundle, both with an open access model, asks
//   for the owner's device list and the bundles of the owner's devices without a session, and
//   asks the owner for a presence subscription, so that the owner's server sends device list
//   changes (the device list notification feature is in service discovery). Without
//   notifications the list is fetched again when a reply is sealed at most every
//   kDeviceListRefreshSeconds.
// - read() looks at one incoming message. Only messages from the owner's account are decrypted;
//   a stranger's encrypted message is left as it came (still marked encrypted, never read). A
//   PEP notification, a message carrying only key material, one decrypted before, and one that
//   could not be read are the channel's alone: read() returns false and the bot sees nothing. A
//   read that fails tells the owner once per device (in clear: the device id and why, never
//   text), and a broken session is healed by sending that device fresh key material from its
//   published bundle. A message from a device waiting for the owner's trust (a new device after
//   the owner verified one) is not run either: the owner is told its fingerprint.
// - A decrypted text that is an aesgcm:// link alone is a shared file: its facts carry it as the
//   out-of-band link, as a plain chat's share does.
// - The state is saved once for a message and its replies: seal() leaves the save to
//   saveBeforeSending(), which the engine calls before sending what it sealed; tick() saves and
//   syncs what is left.
// - seal() encrypts a text to every device of the owner the device trusts and has a session
//   with; it returns null when there is none (the caller must not send the text in clear).
// - A device made at this start is announced to the owner once, after the first login, when the
//   state it replaces was damaged or the account's published list named another device (its
//   keys were lost); the very first device of an account is not announced.
// - Notices (takeNotices()) are texts for the owner in clear: the new device of the bot, a
//   device of the owner's that could not be read or waits for trust. They hold ids and
//   fingerprints only, which the keys published on PEP show anyway.
#ifndef TAMBERLIN_CHAT_OMEMO_CHANNEL_H_
#define TAMBERLIN_CHAT_OMEMO_CHANNEL_H_

#include <gloox/iqhandler.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chat/message_facts.h"
#include "chat/omemo/omemo_device.h"

namespace gloox {
class Client;
class Message;
}  // namespace gloox

namespace tamberlin {

// A message as the bot takes it: its text (decrypted when it came encrypted) and its facts.
struct IncomingChat {
  std::string body;
  MessageFacts facts;
};

class OmemoChannel : public gloox::IqHandler {
 public:
  static constexpr int64_t kDeviceListRefreshSeconds = 300;
  static constexpr size_t kMinPublishedPreKeys = 10;
  // A refused publish is tried again this many times, 5, 10 and 15 s later, before the console
  // says so.
  static constexpr int kPublishTries = 3;
  static constexpr int64_t kPublishRetrySeconds = 5;

  struct Opened {
    std::unique_ptr<OmemoChannel> channel;
    DeviceStart start = DeviceStart::kFailed;
    std::string problem;
  };
  // Opens (or makes) the device whose state lives in `folder`; `owner` is the owner's account.
  static Opened open(const std::string& folder, const std::string& owner, int64_t nowSeconds);

  ~OmemoChannel() override;
  OmemoChannel(const OmemoChannel&) = delete;
  OmemoChannel& operator=(const OmemoChannel&) = delete;

  OmemoDevice& device() { return *device_; }
  const std::string& owner() const { return ownerBare_; }

  void attach(gloox::Client* client);
  void detach();
  void loggedIn(bool resumed, int64_t nowSeconds);
  // Rotates the signed prekey when due (republishing the bundle).
  void tick(int64_t nowSeconds);

  // Reads `message` into `chat`; false when the bot has nothing to take from it (see contract).
  bool read(const gloox::Message& message, IncomingChat& chat);
  std::shared_ptr<const OmemoEncrypted> seal(const std::string& text, int64_t nowSeconds);
  // Saves what reading and sealing changed: before anything sealed leaves the program, so that
  // no key is used twice even if the program ends right after.
  void saveBeforeSending();
  // True when a reply could be sealed now (a trusted device of the owner with a session).
  bool ownerReachable() const;
  std::vector<std::string> takeNotices();
  // Lines for the bot's console: what went wrong with the server (a refused publish).
  std::vector<std::string> takeConsoleLines();

  // The server ended the stream with an error: if the keys went out on it, the next login
  // publishes a bundle with half as many prekeys (at least kMinPublishedPreKeys), so that a
  // server with a small stanza limit does not close every login over the bundle.
  void streamClosedOnError();

  // The owner's devices changed outside the network (trust:, distrust:): nothing to do but
  // fetch the bundle of a newly trusted device without a session.
  void trustChanged();

  bool handleIq(const gloox::IQ& iq) override;
  void handleIqID(const gloox::IQ& iq, int context) override;

 private:
  enum Context { kPublishList = 1, kPublishBundle, kOwnerDeviceList, kOwnDeviceList, kBundle };

  explicit OmemoChannel(std::unique_ptr<OmemoDevice> device, std::string owner);
  // The device list and the bundle; a refused publish is tried again (kPublishTries).
  void publish();
  void publishList();
  void publishBundle();
  void fetchOwnerDevices(int64_t nowSeconds);
  void fetchMissingBundles();
  void fetchBundle(uint32_t device);
  void followOwnerList(const gloox::Tag& list);
  void bundleArrived(uint32_t device, const gloox::Tag* payload);
  void readFailed(uint32_t device, DecryptStatus status);
  void sendKeyTransport(uint32_t device);
  void announceUndecided();
  std::vector<OmemoAddress> ownerAddresses() const;

  std::unique_ptr<OmemoDevice> device_;
  std::string ownerBare_;
  gloox::Client* client_ = nullptr;
  bool online_ = false;
  int64_t lastListFetch_ = -1;
  std::map<std::string, uint32_t> bundleRequests_;  // IQ id -> device
  std::set<uint32_t> bundlesAsked_;                 // this login
  std::set<uint32_t> healing_;                      // send key material once the bundle came
  std::map<uint32_t, DecryptStatus> told_;          // devices the owner was told could not be read
  std::set<uint32_t> announced_;                    // undecided devices announced
  bool toldPublishRefused_ = false;
  int publishRefusals_ = 0;  // this login
  bool republishList_ = false;
  bool republishBundle_ = false;
  int64_t republishAt_ = -1;                // -1: not yet set by tick()
  size_t publishedPreKeys_ = kPreKeyCount;  // how many of the prekeys the bundle offers
  bool publishedThisLogin_ = false;
  // Until the first login shows whether the account had another device before (then it is
  // told): the announcement of a device made at this start.
  std::string newDeviceNotice_;
  bool keysWereLost_ = false;  // a damaged state was set aside: told in any case
  std::vector<std::string> notices_;
  std::vector<std::string> consoleLines_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OMEMO_CHANNEL_H_
