/*
 * Drives the bot's OMEMO device over a gloox client. open() builds the channel around an
 * OmemoDevice; attach() and loggedIn() register the stanza extensions and send the publish and
 * fetch IQs; handleIqID() routes each answer by its Context to followOwnerList(), bundleArrived(),
 * the own-list notice, or the retry state that tick() acts on. read() decrypts the owner's
 * messages and turns failures into notices and healing bundle fetches, while seal() encrypts
 * replies to ownerAddresses(). Device saves are held from open() on and reach the disk through
 * saveHeld() or syncState(). Notices and console lines pile up in vectors until the engine takes
 * them.
 */
#include "chat/omemo_channel.h"

#include <gloox/client.h>
#include <gloox/disco.h>
#include <gloox/error.h>
#include <gloox/iq.h>
#include <gloox/message.h>
#include <gloox/rostermanager.h>

#include <algorithm>
#include <utility>

#include "chat/omemo_stanzas.h"

namespace tamberlin {

namespace {

std::string deviceText(uint32_t device) {
  return std::to_string(device);
}

// The condition of an IQ error, as the server named it ("forbidden", ...).
std::string errorOf(const gloox::IQ& iq) {
  // The tag built from the error is owned here and freed on return. The condition is the first
  // child in the stanza-error namespace that is not <text/>, so an error holding <forbidden/> and
  // <text/> gives "forbidden".
  const gloox::Error* error = iq.error();
  std::unique_ptr<gloox::Tag> tag(error != nullptr ? error->tag() : nullptr);
  if (tag) {
    for (const gloox::Tag* child : tag->children()) {
      if (child->xmlns() == gloox::XMLNS_XMPP_STANZAS && child->name() != "text") {
        return child->name();
      }
    }
  }
  // Also reached when the IQ carries no error or no condition element.
  return "no reason given";
}

// Undecided and distrusted devices neither get replies nor have their texts run.
bool trusted(DeviceTrust trust) {
  return trust == DeviceTrust::kBlind || trust == DeviceTrust::kVerified;
}

}  // namespace

OmemoChannel::Opened OmemoChannel::open(const std::string& folder, const std::string& owner,
                                        int64_t nowSeconds) {
  Opened opened;
  OmemoDevice::Opened device = OmemoDevice::open(folder, nowSeconds);
  opened.start = device.start;
  opened.problem = device.problem;
  // A device that fails to open leaves channel null, and only start and problem are filled.
  if (!device.device) return opened;
  opened.channel.reset(new OmemoChannel(std::move(device.device), gloox::JID(owner).bare()));
  OmemoChannel& channel = *opened.channel;
  // One save for a message read and the replies it brings (saveBeforeSending()), not one each.
  channel.device_->holdSaves(true);
  // Only a device made at this start gets a notice. It waits in newDeviceNotice_ until the
  // own-list answer (kOwnDeviceList in handleIqID()) decides whether it is sent.
  if (device.start == DeviceStart::kNew || device.start == DeviceStart::kReplacedDamaged) {
    channel.newDeviceNotice_ =
        std::string(device.start == DeviceStart::kNew
                        ? "I have a new OMEMO device"
                        : "My OMEMO keys could not be read, so I made a new device") +
        " (" + deviceText(channel.device_->deviceId()) +
        "). My fingerprint: " + channel.device_->fingerprint() +
        ". Compare it with the one your client shows for me.";
    // A damaged state is told even when the account's list shows no other device.
    channel.keysWereLost_ = device.start == DeviceStart::kReplacedDamaged;
  }
  return opened;
}

OmemoChannel::OmemoChannel(std::unique_ptr<OmemoDevice> device, std::string owner)
    : device_(std::move(device)), ownerBare_(std::move(owner)) {}

OmemoChannel::~OmemoChannel() {
  // Removes the IQ handler from the client, so gloox cannot call back into a destroyed channel.
  detach();
}

void OmemoChannel::attach(gloox::Client* client) {
  // Detaching first drops the handler and the pending bundle requests of any previous client.
  detach();
  client_ = client;
  // These let gloox parse incoming pubsub answers, PEP events and encrypted elements into these
  // types. The two features advertise OMEMO and the wish for device-list notifications in service
  // discovery.
  client->registerStanzaExtension(new OmemoPubSub());
  client->registerStanzaExtension(new OmemoEvent());
  client->registerStanzaExtension(new OmemoMessageElement());
  client->disco()->addFeature(kOmemoNamespace);
  client->disco()->addFeature(kOmemoDeviceListNotify);
}

void OmemoChannel::detach() {
  if (client_ != nullptr) client_->removeIDHandler(this);
  // No answers to IQs already sent can arrive now, so their id map is emptied. With online_ false,
  // publish and fetch calls do nothing until loggedIn().
  client_ = nullptr;
  online_ = false;
  bundleRequests_.clear();
}

void OmemoChannel::loggedIn(bool resumed, int64_t nowSeconds) {
  // Without attach() there is no client to send on.
  if (client_ == nullptr) return;
  online_ = true;
  if (resumed) return;  // what was published and asked for still holds
  // A fresh login starts the publish and bundle bookkeeping over. announced_ and told_ stay for
  // the channel's whole life.
  publishedThisLogin_ = false;
  bundlesAsked_.clear();
  // Rotated before publish(), so the bundle sent below already carries any new signed prekey.
  device_->rotateSignedPreKeyIfDue(nowSeconds);
  if (!newDeviceNotice_.empty()) {
    // Asked before this device's list replaces it: a list naming another device shows that the
    // account had one before, whose keys this one replaces.
    gloox::IQ iq(gloox::IQ::Get, gloox::JID(client_->jid().bare()), client_->getID());
    iq.addExtension(OmemoPubSub::fetch(kOmemoDeviceListNode).release());
    client_->send(iq, this, kOwnDeviceList);
  }
  publish();
  fetchOwnerDevices(nowSeconds);
  fetchMissingBundles();
  // The owner's server sends device list changes only to those who follow the owner's presence.
  if (gloox::RosterManager* roster = client_->rosterManager()) roster->subscribe(ownerBare_);
}

void OmemoChannel::tick(int64_t nowSeconds) {
  // publish() also clears a pending retry, so a rotation supersedes it.
  if (online_ && device_->rotateSignedPreKeyIfDue(nowSeconds)) publish();
  if (online_ && (republishList_ || republishBundle_)) {
    // A refusal is retried over two ticks: the first sets the time, a later one sends. For
    // example, with kPublishRetrySeconds 5 and publishRefusals_ 2, a tick at 100 sets republishAt_
    // to 110, and the first tick at 110 or after republishes.
    if (republishAt_ < 0) {
      republishAt_ = nowSeconds + kPublishRetrySeconds * publishRefusals_;
    } else if (nowSeconds >= republishAt_) {
      if (republishList_) publishList();
      if (republishBundle_) publishBundle();
      // Both flags and the time are cleared, so the next refusal schedules afresh.
      republishList_ = republishBundle_ = false;
      republishAt_ = -1;
    }
  }
  // What the messages of the last second changed reaches the disk once, not with each message.
  device_->syncState();
}

void OmemoChannel::saveBeforeSending() {
  device_->saveHeld();
}

void OmemoChannel::publish() {
  if (!online_) return;
  // An explicit publish starts the refusal count over, so each publish gets its own kPublishTries
  // retries.
  publishRefusals_ = 0;
  republishList_ = republishBundle_ = false;
  republishAt_ = -1;
  publishList();
  publishBundle();
}

void OmemoChannel::publishList() {
  // With no recipient, the server handles the IQ for the account's own PEP nodes.
  gloox::IQ list(gloox::IQ::Set, gloox::JID(), client_->getID());
  list.addExtension(OmemoPubSub::publishDeviceList({device_->deviceId()}).release());
  client_->send(list, this, kPublishList);
}

void OmemoChannel::publishBundle() {
  OmemoBundle keys = device_->bundle();
  // The bundle offers at most publishedPreKeys_ prekeys. For example, 100 prekeys with
  // publishedPreKeys_ 25 go out as the first 25.
  if (keys.preKeys.size() > publishedPreKeys_) keys.preKeys.resize(publishedPreKeys_);
  gloox::IQ bundle(gloox::IQ::Set, gloox::JID(), client_->getID());
  bundle.addExtension(OmemoPubSub::publishBundle(device_->deviceId(), keys).release());
  client_->send(bundle, this, kPublishBundle);
  // Marks that this stream carried the bundle; streamClosedOnError() checks this.
  publishedThisLogin_ = true;
}

void OmemoChannel::streamClosedOnError() {
  if (publishedThisLogin_) {
    // Halving stops at the floor: 40 becomes 20, then 10, then stays at kMinPublishedPreKeys (10).
    publishedPreKeys_ = std::max(kMinPublishedPreKeys, publishedPreKeys_ / 2);
  }
}

void OmemoChannel::fetchOwnerDevices(int64_t nowSeconds) {
  if (!online_) return;
  // Stamped when asking, not when answered, so seal() does not ask again within
  // kDeviceListRefreshSeconds even if no answer comes.
  lastListFetch_ = nowSeconds;
  gloox::IQ iq(gloox::IQ::Get, gloox::JID(ownerBare_), client_->getID());
  iq.addExtension(OmemoPubSub::fetch(kOmemoDeviceListNode).release());
  client_->send(iq, this, kOwnerDeviceList);
}

void OmemoChannel::fetchMissingBundles() {
  for (const PeerDevice& peer : device_->devicesOf(ownerBare_)) {
    // Undecided devices are fetched too; only unlisted and distrusted ones are left out.
    if (!peer.listed || peer.trust == DeviceTrust::kDistrusted) continue;
    // bundlesAsked_ keeps it to one request per device per login, answered or not.
    if (device_->hasSession({ownerBare_, peer.id}) || bundlesAsked_.count(peer.id) != 0) continue;
    fetchBundle(peer.id);
  }
}

void OmemoChannel::fetchBundle(uint32_t device) {
  if (!online_) return;
  bundlesAsked_.insert(device);
  const std::string id = client_->getID();
  gloox::IQ iq(gloox::IQ::Get, gloox::JID(ownerBare_), id);
  iq.addExtension(OmemoPubSub::fetch(omemoBundleNode(device)).release());
  // The IQ id maps the answer back to this device in handleIqID().
  bundleRequests_[id] = device;
  client_->send(iq, this, kBundle);
}

void OmemoChannel::followOwnerList(const gloox::Tag& list) {
  std::vector<uint32_t> ids;
  // A list that does not parse is ignored whole and changes nothing.
  if (!parseDeviceList(list, ids)) return;
  device_->followDeviceList(ownerBare_, ids);
  fetchMissingBundles();
  announceUndecided();
}

void OmemoChannel::bundleArrived(uint32_t device, const gloox::Tag* payload) {
  OmemoBundle bundle;
  // An unusable payload returns before healing_ is touched, so a later bundle for the same device
  // still heals.
  if (payload == nullptr || !parseBundle(*payload, bundle)) return;
  const OmemoAddress address{ownerBare_, device};
  // healing_ loses this device whether or not the session builds.
  const bool heal = healing_.erase(device) != 0;
  std::string problem;
  // A healing device gets its session rebuilt even when one exists; other devices get one only
  // where none is. Key material goes out only when healing and the build succeeded.
  if ((heal || !device_->hasSession(address)) && device_->buildSession(address, bundle, problem) &&
      heal) {
    sendKeyTransport(device);
  }
  announceUndecided();
}

void OmemoChannel::sendKeyTransport(uint32_t device) {
  OmemoEncrypted keys;
  std::vector<OmemoAddress> skipped;
  // Nothing is sent offline, or when no key material could be encrypted for that device.
  if (!online_ || !device_->encryptKeyTransport({{ownerBare_, device}}, keys, skipped)) return;
  // Saved before the message leaves, as is done for sealed replies.
  device_->saveHeld();
  gloox::Message message(gloox::Message::Chat, gloox::JID(ownerBare_));
  message.setID(client_->getID());
  message.addExtension(new OmemoMessageElement(keys));
  client_->send(message);
}

void OmemoChannel::announceUndecided() {
  for (const PeerDevice& peer : device_->devicesOf(ownerBare_)) {
    // Only listed, undecided devices whose identity key is known qualify. announced_ limits the
    // notice to once per device for the channel's life.
    if (peer.trust != DeviceTrust::kUndecided || !peer.listed || peer.identityKey.empty()) continue;
    if (!announced_.insert(peer.id).second) continue;
    const std::string fingerprint = OmemoDevice::fingerprintOf(peer.identityKey);
    notices_.push_back("Your device " + deviceText(peer.id) +
                       " is new and not trusted yet: I neither read it nor encrypt to it. Its "
                       "fingerprint: " +
                       fingerprint + ". If it is yours, send trust:" + fingerprint +
                       " from a trusted device.");
  }
}

bool OmemoChannel::read(const gloox::Message& message, IncomingChat& chat) {
  const std::string from = message.from().bare();
  // Every PEP event ends here with false; only a device-list event is acted on.
  if (const auto* event = message.findExtension<OmemoEvent>(OmemoEvent::kType)) {
    if (event->valid() && event->node() == kOmemoDeviceListNode && from == ownerBare_) {
      followOwnerList(*event->payload());
    }
    // Our own list without this device (another client of the account published over it).
    std::vector<uint32_t> ids;
    // The account's own list is checked on its own: when it lacks this device's id, publish() puts
    // this device back.
    if (event->valid() && event->node() == kOmemoDeviceListNode && client_ != nullptr &&
        from == client_->jid().bare() && parseDeviceList(*event->payload(), ids) &&
        std::find(ids.begin(), ids.end(), device_->deviceId()) == ids.end()) {
      publish();
    }
    return false;
  }
  const auto* element = message.findExtension<OmemoMessageElement>(OmemoMessageElement::kType);
  // Anything that is not an OMEMO message from the owner goes to the bot as it came, with true.
  if (element == nullptr || !element->valid() || from != ownerBare_) return true;
  OmemoEncrypted encrypted;
  // Not even a message of a device: the bot says inside the window that it could not read it.
  if (!parseEncrypted(*element->encrypted(), encrypted)) return true;
  Decrypted decrypted = device_->decrypt(from, encrypted);
  // A used one-time prekey is gone for good at once; the rest of a read is saved with the reply.
  if (decrypted.usedPreKey) device_->saveHeld();
  // Republished when decrypt() reports that the bundle changed.
  if (decrypted.bundleChanged) publish();
  const uint32_t sender = encrypted.senderDevice;
  // Texts and key-transport messages go on, and a duplicate is dropped silently. Any other status
  // is a failure, handled by readFailed().
  switch (decrypted.status) {
    case DecryptStatus::kText:
    case DecryptStatus::kKeyTransport:
      break;
    case DecryptStatus::kDuplicate:
      return false;
    default:
      readFailed(sender, decrypted.status);
      return false;
  }
  // A good read clears the told status, so a later failure of this device is told again.
  told_.erase(sender);
  const std::vector<PeerDevice> devices = device_->devicesOf(ownerBare_);
  const auto peer = std::find_if(devices.begin(), devices.end(),
                                 [&](const PeerDevice& each) { return each.id == sender; });
  // A device the owner's list did not name (yet): the list has changed since it was read. It is
  // in use, so it gets the answer while the list is fetched again.
  if (peer == devices.end() || !peer->listed) {
    // The sender joins the devices already listed, so it counts as listed at once while the
    // owner's list is asked again.
    std::vector<uint32_t> listed{sender};
    for (const PeerDevice& each : devices) {
      if (each.listed) listed.push_back(each.id);
    }
    device_->followDeviceList(ownerBare_, listed);
    // Passing lastListFetch_ leaves the refresh time as it was, so seal()'s periodic fetch is not
    // pushed back; a -1 stays -1.
    fetchOwnerDevices(lastListFetch_);
  }
  // Key transport carries no text; its work is done once the session and the list are updated.
  if (decrypted.status == DecryptStatus::kKeyTransport) return false;
  if (peer != devices.end() && !trusted(peer->trust)) {
    announceUndecided();
    return false;
  }
  // Copied from the decrypted buffer by data and size into the plain body.
  chat.body.assign(decrypted.text.data(), decrypted.text.size());
  chat.facts.omemoDevice = sender;
  // A file shared in an encrypted chat is its aesgcm:// link alone, without out-of-band data
  // (which would show the link to the server): the same share as a plain chat's.
  if (chat.body.rfind("aesgcm://", 0) == 0 &&
      chat.body.find_first_of(" \t\r\n") == std::string::npos) {
    chat.facts.oobUrl = chat.body;
  }
  return true;
}

void OmemoChannel::readFailed(uint32_t device, DecryptStatus status) {
  const auto told = told_.find(device);
  // Told once per device and status: the same failure again is silent, and a different status is
  // told anew.
  if (told != told_.end() && told->second == status) return;
  told_[device] = status;
  const std::string name = "your device " + deviceText(device);
  // Failures other than a bad tag or an untrusted identity are healed: the device's bundle is
  // fetched, and key material is sent when it arrives.
  bool heal = true;
  switch (status) {
    case DecryptStatus::kNotForUs:
      notices_.push_back("I could not read a message from " + name +
                         ": it was not encrypted for my device (" +
                         deviceText(device_->deviceId()) +
                         "). I sent that device my keys; please send the message again.");
      break;
    case DecryptStatus::kBadTag:
      heal = false;
      notices_.push_back("A message from " + name +
                         " failed its integrity check, so I did not run it.");
      break;
    case DecryptStatus::kUntrustedIdentity:
      heal = false;
      notices_.push_back("I do not read " + name +
                         ": it is distrusted, or its key changed. devices: lists your devices.");
      break;
    default:
      notices_.push_back("I could not read a message from " + name +
                         ": our encrypted session is broken. I sent that device fresh keys; "
                         "please send the message again.");
      break;
  }
  // Device id 0 gets the notice but no bundle fetch.
  if (heal && device != 0) {
    healing_.insert(device);
    fetchBundle(device);
  }
}

std::vector<OmemoAddress> OmemoChannel::ownerAddresses() const {
  std::vector<OmemoAddress> addresses;
  for (const PeerDevice& peer : device_->devicesOf(ownerBare_)) {
    // Listed, trusted devices only, with or without a session.
    if (peer.listed && trusted(peer.trust)) addresses.push_back({ownerBare_, peer.id});
  }
  return addresses;
}

std::shared_ptr<const OmemoEncrypted> OmemoChannel::seal(const std::string& text,
                                                         int64_t nowSeconds) {
  // A fetch happens when the list was never fetched (-1) or is stale. With the 300 s refresh, a
  // fetch at 1000 is repeated by a seal at 1300 but not at 1299.
  if (lastListFetch_ < 0 || nowSeconds - lastListFetch_ >= kDeviceListRefreshSeconds) {
    fetchOwnerDevices(nowSeconds);
  }
  auto sealed = std::make_shared<OmemoEncrypted>();
  std::vector<OmemoAddress> skipped;
  const bool any = device_->encrypt(text, ownerAddresses(), *sealed, skipped);
  // Devices that encrypt() skipped lead to bundle fetches for those without a session.
  if (!skipped.empty()) fetchMissingBundles();
  // Null when no device got the text; the caller then sends nothing.
  if (!any) return nullptr;
  return sealed;
}

bool OmemoChannel::ownerReachable() const {
  for (const OmemoAddress& address : ownerAddresses()) {
    if (device_->hasSession(address)) return true;
  }
  return false;
}

std::vector<std::string> OmemoChannel::takeConsoleLines() {
  std::vector<std::string> taken;
  // The swap hands over everything gathered and leaves the list empty, so each line is taken once.
  taken.swap(consoleLines_);
  return taken;
}

std::vector<std::string> OmemoChannel::takeNotices() {
  std::vector<std::string> taken;
  taken.swap(notices_);
  return taken;
}

void OmemoChannel::trustChanged() {
  // fetchMissingBundles() skips distrusted devices, so a trust change can open new fetches.
  fetchMissingBundles();
}

// Only answers to this channel's own IQs are handled, in handleIqID(); any other IQ is declined.
bool OmemoChannel::handleIq(const gloox::IQ& /*iq*/) {
  return false;
}

void OmemoChannel::handleIqID(const gloox::IQ& iq, int context) {
  const auto* pubsub = iq.findExtension<OmemoPubSub>(OmemoPubSub::kType);
  // An error, or an answer without a usable pubsub payload, does nothing in each case beyond
  // cleanup.
  const bool result = iq.subtype() == gloox::IQ::Result;
  switch (context) {
    case kOwnerDeviceList:
      if (result && pubsub != nullptr && pubsub->valid() && pubsub->payload() != nullptr) {
        followOwnerList(*pubsub->payload());
      }
      break;
    case kOwnDeviceList: {
      std::vector<uint32_t> ids;
      const bool listed = result && pubsub != nullptr && pubsub->valid() &&
                          pubsub->payload() != nullptr && parseDeviceList(*pubsub->payload(), ids);
      // Any id other than this device's shows the account had a device before. For example, a list
      // [7] while this device is 9 sends the notice; an empty or missing list does not.
      const bool replaced = std::any_of(ids.begin(), ids.end(),
                                        [this](uint32_t id) { return id != device_->deviceId(); });
      if ((listed && replaced) || keysWereLost_) notices_.push_back(newDeviceNotice_);
      // Cleared either way, so the notice goes out at most once.
      newDeviceNotice_.clear();
      break;
    }
    case kBundle: {
      const auto request = bundleRequests_.find(iq.id());
      // Answers whose id is not in the map are ignored.
      if (request == bundleRequests_.end()) break;
      const uint32_t device = request->second;
      // Erased before the bundle is handled, so each answer is used once.
      bundleRequests_.erase(request);
      if (result && pubsub != nullptr && pubsub->valid()) bundleArrived(device, pubsub->payload());
      break;
    }
    case kPublishList:
    case kPublishBundle:
      // Successes, and answers arriving after going offline, end here.
      if (!online_ || result) break;
      // publishRefusals_ counts list and bundle refusals together. Once kPublishTries retries are
      // used, a further refusal goes to the console instead.
      if (publishRefusals_ < kPublishTries) {
        // Again a little later (tick()): a server may refuse for a passing reason (ejabberd
        // answers resource-constraint while it is busy, or refuses one of two nodes made at once).
        ++publishRefusals_;
        (context == kPublishList ? republishList_ : republishBundle_) = true;
      } else if (!toldPublishRefused_) {
        // Told only once for the channel's life.
        toldPublishRefused_ = true;
        consoleLines_.push_back("The server refused to publish the OMEMO keys (" + errorOf(iq) +
                                "): the owner's client may not find them.");
      }
      break;
    default:
      break;
  }
}

}  // namespace tamberlin
