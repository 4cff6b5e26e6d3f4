// RoundTripOmemo: tamberlin-roundtrip's own OMEMO device, so that it can talk to the bot the way
// an owner's encrypting client does. It keeps its state in a folder of its own (OmemoDevice), so
// repeated runs are one device with its sessions; it trusts the peer's devices blindly (a
// benchmark measures, it does not verify).
//
// Contract
// - attach() registers the OMEMO stanzas on a client before it connects. start(), once logged
//   in, publishes this device's list (this device alone) and bundle, fetches the peer's device
//   list and the bundle of each listed device without a session, and builds those sessions.
//   ready() turns true when all of that has been answered and at least one peer device has a
//   session; failed() when it cannot be (problem() says why).
// - send() sends `text` encrypted to every listed device of the peer (a fallback body for
//   clients that cannot read it, and the <encrypted/> element); false when none could be.
// - read() takes one incoming message of the peer: kText with the decrypted text, kClear with a
//   body that came unencrypted, kUnreadable for an encrypted message this device cannot read
//   (not encrypted for it, or broken: undecryptable() counts those), kNothing for what carries
//   no text (a PEP notification, key material alone, a duplicate).
// - Only the chat thread (the caller of recv()) uses it; the client outlives it or detach() is
//   called first.
#ifndef TAMBERLIN_TOOLS_ROUNDTRIP_OMEMO_H_
#define TAMBERLIN_TOOLS_ROUNDTRIP_OMEMO_H_

#include <gloox/iqhandler.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "chat/omemo/omemo_device.h"

namespace gloox {
class Client;
class Message;
}  // namespace gloox

namespace tamberlin {

class RoundTripOmemo : public gloox::IqHandler {
 public:
  enum class Read { kText, kClear, kUnreadable, kNothing };

  // Opens (or makes) the device in `folder`; null with `problem` when it cannot be kept.
  static std::unique_ptr<RoundTripOmemo> open(const std::string& folder, const std::string& peer,
                                              std::string& problem);
  ~RoundTripOmemo() override;
  RoundTripOmemo(const RoundTripOmemo&) = delete;
  RoundTripOmemo& operator=(const RoundTripOmemo&) = delete;

  void attach(gloox::Client* client);
  void detach();
  void start();
  bool ready() const { return pending_ == 0 && started_ && !failed(); }
  bool failed() const { return !problem_.empty(); }
  const std::string& problem() const { return problem_; }
  uint32_t deviceId() const { return device_->deviceId(); }

  bool send(const std::string& text);
  Read read(const gloox::Message& message, std::string& text);
  int undecryptable() const { return undecryptable_; }
  int awaited() const { return pending_; }  // IQs of start() not answered yet

  bool handleIq(const gloox::IQ& iq) override;
  void handleIqID(const gloox::IQ& iq, int context) override;

 private:
  enum Context { kPublish = 1, kDeviceList, kBundle };

  RoundTripOmemo(std::unique_ptr<OmemoDevice> device, std::string peer);
  void sendIq(gloox::IQ& iq, int context);
  void answered();
  void followList(const gloox::Tag& list);
  std::vector<OmemoAddress> peerDevices() const;

  std::unique_ptr<OmemoDevice> device_;
  std::string peer_;  // bare
  gloox::Client* client_ = nullptr;
  bool started_ = false;
  int pending_ = 0;                          // IQs not answered yet
  std::map<std::string, uint32_t> bundles_;  // IQ id -> device
  std::string problem_;
  int undecryptable_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_TOOLS_ROUNDTRIP_OMEMO_H_
