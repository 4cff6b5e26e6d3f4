/*
 * Runs this tool's own OMEMO device against one peer, from setup to message exchange. open() loads
 * the device from a folder, attach() registers the stanza extensions on a gloox client, and
 * start() sends the first IQs. Every IQ goes out through sendIq(), which raises pending_, and
 * comes back through handleIqID(), whose answered() lowers it. Bundle requests are keyed by IQ id
 * in bundles_, so each answer can be matched to its peer device. send() and read() then encrypt
 * to, and decrypt from, the peer devices that have sessions.
 */
#include "tools/roundtrip_omemo.h"

#include <gloox/client.h>
#include <gloox/iq.h>
#include <gloox/message.h>

#include <cstdio>
#include <ctime>
#include <utility>

#include "chat/chat_engine.h"
#include "chat/omemo_stanzas.h"

namespace tamberlin {
namespace {

// Turns a failed decrypt status into the reason printed on stderr; any status not named here gets
// the generic word.
const char* why(DecryptStatus status) {
  switch (status) {
    case DecryptStatus::kNotForUs:
      return "not encrypted for this device";
    case DecryptStatus::kNoSession:
      return "no session";
    case DecryptStatus::kUntrustedIdentity:
      return "untrusted identity";
    case DecryptStatus::kBadTag:
      return "its tag did not verify";
    default:
      return "undecryptable";
  }
}

}  // namespace

std::unique_ptr<RoundTripOmemo> RoundTripOmemo::open(const std::string& folder,
                                                     const std::string& peer,
                                                     std::string& problem) {
  OmemoDevice::Opened opened = OmemoDevice::open(folder, std::time(nullptr));
  // A null device means the folder could not be used; the caller gets opened.problem and no
  // object.
  if (!opened.device) {
    problem = opened.problem;
    return nullptr;
  }
  // As an owner's client keeps its keys: saved when it ends, not with each message, so the
  // round trip measures the bot's work rather than this tool's disk.
  opened.device->holdSaves(true);
  // The peer is kept bare, so "someone@host/phone" becomes "someone@host", which is the form
  // read() compares against and decrypt() is given.
  return std::unique_ptr<RoundTripOmemo>(
      new RoundTripOmemo(std::move(opened.device), gloox::JID(peer).bare()));
}

RoundTripOmemo::RoundTripOmemo(std::unique_ptr<OmemoDevice> device, std::string peer)
    : device_(std::move(device)), peer_(std::move(peer)) {}

// Removing the ID handlers stops answers to still-pending IQs from reaching a destroyed object.
RoundTripOmemo::~RoundTripOmemo() {
  detach();
}

// Must come before start(); the client is only pointed to, never owned.
void RoundTripOmemo::attach(gloox::Client* client) {
  client_ = client;
  client->registerStanzaExtension(new OmemoPubSub());
  client->registerStanzaExtension(new OmemoEvent());
  client->registerStanzaExtension(new OmemoMessageElement());
}

void RoundTripOmemo::detach() {
  if (client_ != nullptr) client_->removeIDHandler(this);
  client_ = nullptr;
}

void RoundTripOmemo::sendIq(gloox::IQ& iq, int context) {
  ++pending_;
  client_->send(iq, this, context);
}

// Runs once; a second call, or a call before attach(), does nothing.
void RoundTripOmemo::start() {
  if (client_ == nullptr || started_) return;
  started_ = true;
  // Published before the first message, so that the bot finds this device when it looks.
  gloox::IQ list(gloox::IQ::Set, gloox::JID(), client_->getID());
  list.addExtension(OmemoPubSub::publishDeviceList({device_->deviceId()}).release());
  sendIq(list, kPublish);
  gloox::IQ bundle(gloox::IQ::Set, gloox::JID(), client_->getID());
  bundle.addExtension(OmemoPubSub::publishBundle(device_->deviceId(), device_->bundle()).release());
  sendIq(bundle, kPublish);
  gloox::IQ fetch(gloox::IQ::Get, gloox::JID(peer_), client_->getID());
  fetch.addExtension(OmemoPubSub::fetch(kOmemoDeviceListNode).release());
  sendIq(fetch, kDeviceList);
}

// Records the listed ids on the device, then asks for the bundle of each listed device without a
// session.
void RoundTripOmemo::followList(const gloox::Tag& list) {
  std::vector<uint32_t> ids;
  if (!parseDeviceList(list, ids)) return;
  device_->followDeviceList(peer_, ids);
  for (uint32_t id : ids) {
    // client_ can be null here because read() calls this, and read() may run after detach().
    if (device_->hasSession({peer_, id}) || client_ == nullptr) continue;
    const std::string iqId = client_->getID();
    gloox::IQ iq(gloox::IQ::Get, gloox::JID(peer_), iqId);
    iq.addExtension(OmemoPubSub::fetch(omemoBundleNode(id)).release());
    bundles_[iqId] = id;
    sendIq(iq, kBundle);
  }
}

// A device is targeted only if it is on the current list and has a session; a device that left the
// list keeps its session but is skipped.
std::vector<OmemoAddress> RoundTripOmemo::peerDevices() const {
  std::vector<OmemoAddress> addresses;
  for (const PeerDevice& peer : device_->devicesOf(peer_)) {
    if (peer.listed && device_->hasSession({peer_, peer.id})) addresses.push_back({peer_, peer.id});
  }
  return addresses;
}

// Unsolicited IQs are declined; only answers to this object's own requests matter.
bool RoundTripOmemo::handleIq(const gloox::IQ&) {
  return false;
}

void RoundTripOmemo::handleIqID(const gloox::IQ& iq, int context) {
  const auto* pubsub = iq.findExtension<OmemoPubSub>(OmemoPubSub::kType);
  const bool result = iq.subtype() == gloox::IQ::Result;
  const bool payload = result && pubsub != nullptr && pubsub->valid() && pubsub->payload();
  switch (context) {
    case kPublish:
      // Only a refused publish sets problem_; a failed fetch is left to the empty-session check in
      // answered().
      if (!result) problem_ = "the server refused to publish this device's keys";
      break;
    case kDeviceList:
      if (payload) followList(*pubsub->payload());
      break;
    case kBundle: {
      const auto request = bundles_.find(iq.id());
      // An unknown id is ignored, but answered() still counts the reply.
      if (request == bundles_.end()) break;
      const uint32_t id = request->second;
      bundles_.erase(request);
      OmemoBundle bundle;
      std::string problem;
      if (!payload || !parseBundle(*pubsub->payload(), bundle) ||
          !device_->buildSession({peer_, id}, bundle, problem)) {
        std::fprintf(stderr, "tamberlin-roundtrip: no session with device %u of %s: %s\n", id,
                     peer_.c_str(), payload ? problem.c_str() : "its bundle could not be read");
      }
      break;
    }
    default:
      break;
  }
  // Every reply counts down here, whatever its context.
  answered();
}

// followList() sends its bundle requests before this decrement, so pending_ never touches zero in
// between. For example, start() leaves pending_ at 3; the two publish answers bring it to 1; the
// list answer adds two bundle requests (3) and then drops to 2; the two bundle answers bring it to
// 0, and only then is the session check made.
void RoundTripOmemo::answered() {
  if (pending_ > 0) --pending_;
  if (pending_ == 0 && problem_.empty() && peerDevices().empty()) {
    problem_ = "no device of " + peer_ + " has a session here (is its device list published?)";
  }
}

bool RoundTripOmemo::send(const std::string& text) {
  OmemoEncrypted sealed;
  std::vector<OmemoAddress> skipped;
  // Devices reported in skipped are not passed back to the caller.
  if (client_ == nullptr || !device_->encrypt(text, peerDevices(), sealed, skipped)) return false;
  gloox::Message message(gloox::Message::Chat, gloox::JID(peer_),
                         ChatEngine::kEncryptedFallbackBody);
  message.addExtension(new OmemoMessageElement(sealed));
  client_->send(message);
  return true;
}

RoundTripOmemo::Read RoundTripOmemo::read(const gloox::Message& message, std::string& text) {
  // A PEP event carries no text; only a device-list update from the peer is followed, which may
  // fetch new bundles.
  if (const auto* event = message.findExtension<OmemoEvent>(OmemoEvent::kType)) {
    if (event->valid() && event->node() == kOmemoDeviceListNode && message.from().bare() == peer_) {
      followList(*event->payload());
    }
    return Read::kNothing;
  }
  const auto* element = message.findExtension<OmemoMessageElement>(OmemoMessageElement::kType);
  // Without a valid element the body is taken as plain text, and an empty body means nothing.
  if (element == nullptr || !element->valid()) {
    text = message.body();
    return text.empty() ? Read::kNothing : Read::kClear;
  }
  OmemoEncrypted encrypted;
  if (!parseEncrypted(*element->encrypted(), encrypted)) {
    ++undecryptable_;
    return Read::kUnreadable;
  }
  const Decrypted decrypted = device_->decrypt(message.from().bare(), encrypted);
  switch (decrypted.status) {
    case DecryptStatus::kText:
      text.assign(decrypted.text.data(), decrypted.text.size());
      return Read::kText;
    // Key material alone and repeats carry no text and are not counted as undecryptable.
    case DecryptStatus::kKeyTransport:
    case DecryptStatus::kDuplicate:
      return Read::kNothing;
    default:
      ++undecryptable_;
      std::fprintf(stderr, "tamberlin-roundtrip: a message from device %u could not be read: %s\n",
                   encrypted.senderDevice, why(decrypted.status));
      return Read::kUnreadable;
  }
}

}  // namespace tamberlin
