#include "chat/http_upload_service.h"

#include <gloox/client.h>
#include <gloox/dataform.h>
#include <gloox/disco.h>
#include <gloox/error.h>
#include <gloox/iq.h>
#include <gloox/stanzaextension.h>
#include <gloox/tag.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tamberlin {

namespace {

// Disco contexts; slot requests count from 1 in a range of their own.
constexpr int kItemsContext = -1;
constexpr int kInfoContext = -2;

bool isHttps(const std::string& url) {
  return url.compare(0, 8, "https://") == 0 && url.size() > 8;
}

// The headers a slot may ask the upload to carry; any other is dropped.
bool isAllowedHeader(const std::string& name) {
  for (const char* allowed : {"Authorization", "Cookie", "Expires"}) {
    if (strcasecmp(name.c_str(), allowed) == 0) return true;
  }
  return false;
}

// A header value must stay one header line.
bool isOneLine(const std::string& text) {
  return text.find_first_of("\r\n") == std::string::npos;
}

// The <request/> the bot sends and the <slot/> the service answers, as one gloox extension:
// gloox 1.0 has no support of its own for HTTP file upload.
class SlotElement : public gloox::StanzaExtension {
 public:
  static constexpr int kType = gloox::ExtUser + 41;

  // The factory instance that gloox keeps; also used for the request.
  SlotElement() : gloox::StanzaExtension(kType) {}
  SlotElement(std::string fileName, uint64_t size, std::string contentType)
      : gloox::StanzaExtension(kType),
        fileName_(std::move(fileName)),
        size_(size),
        contentType_(std::move(contentType)) {
    m_valid = true;
  }
  // An answer's <slot/>: valid only with a GET and a PUT address.
  explicit SlotElement(const gloox::Tag* tag) : gloox::StanzaExtension(kType) {
    if (tag == nullptr || tag->name() != "slot") return;
    const gloox::Tag* put = tag->findChild("put");
    const gloox::Tag* get = tag->findChild("get");
    if (put == nullptr || get == nullptr) return;
    slot_.putUrl = put->findAttribute("url");
    slot_.getUrl = get->findAttribute("url");
    for (const gloox::Tag* header : put->children()) {
      if (header->name() != "header") continue;
      slot_.putHeaders.emplace_back(header->findAttribute("name"), header->cdata());
    }
    isSlot_ = true;
    m_valid = true;
  }

  const std::string& filterString() const override {
    static const std::string filter = std::string("/iq/slot[@xmlns='") +
                                      HttpUploadService::kNamespace + "']|/iq/request[@xmlns='" +
                                      HttpUploadService::kNamespace + "']";
    return filter;
  }
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override {
    return new SlotElement(tag);
  }
  gloox::Tag* tag() const override {
    if (isSlot_) return nullptr;  // the bot never sends a slot
    auto* request = new gloox::Tag("request", "xmlns", HttpUploadService::kNamespace);
    request->addAttribute("filename", fileName_);
    request->addAttribute("size", std::to_string(size_));
    request->addAttribute("content-type", contentType_);
    return request;
  }
  gloox::StanzaExtension* clone() const override { return new SlotElement(*this); }

  bool isSlot() const { return isSlot_; }
  const UploadSlot& slot() const { return slot_; }

 private:
  std::string fileName_;
  uint64_t size_ = 0;
  std::string contentType_;
  bool isSlot_ = false;
  UploadSlot slot_;
};

}  // namespace

HttpUploadService::~HttpUploadService() {
  abandon();
}

void HttpUploadService::attach(gloox::Client* client, int64_t nowMillis) {
  detach();
  client_ = client;
  nowMillis_ = nowMillis;
  if (client_ == nullptr) return;
  // A new client knows no extension yet; registering replaces an earlier one of the same type.
  client_->registerStanzaExtension(new SlotElement());
  // The service's answer reaches handleIq() too when a stanza from someone else used its id
  // first (gloox forgets an id at the first answer, whoever sent it).
  client_->registerIqHandler(this, SlotElement::kType);
  const gloox::JID domain(client_->jid().server());
  client_->disco()->getDiscoInfo(domain, gloox::EmptyString, this, kInfoContext);
  client_->disco()->getDiscoItems(domain, gloox::EmptyString, this, kItemsContext);
}

void HttpUploadService::release() {
  if (client_ != nullptr) {
    client_->disco()->removeDiscoHandler(this);
    client_->removeIqHandler(this, SlotElement::kType);
    client_->removeIDHandler(this);
  }
  client_ = nullptr;
  service_.clear();
  maxSize_.reset();
}

void HttpUploadService::abandon() {
  release();
  open_.clear();
}

void HttpUploadService::detach() {
  release();
  // Answered in order, each once, even if a callback asks for another slot meanwhile.
  while (!open_.empty()) answer(open_.begin()->first, std::nullopt, "the connection was lost");
}

void HttpUploadService::expire(int64_t nowMillis) {
  nowMillis_ = nowMillis;
  std::vector<int> late;
  for (const auto& [context, request] : open_) {
    if (nowMillis - request.sentMillis >= kAnswerTimeoutMillis) late.push_back(context);
  }
  for (int context : late) answer(context, std::nullopt, "the server did not answer");
}

bool HttpUploadService::available(uint64_t size) const {
  return client_ != nullptr && !service_.empty() && (!maxSize_ || size <= *maxSize_);
}

std::optional<uint64_t> HttpUploadService::maxFileSize() const {
  return client_ != nullptr && !service_.empty() ? maxSize_ : std::nullopt;
}

void HttpUploadService::requestSlot(const std::string& fileName, uint64_t size,
                                    const std::string& contentType, SlotCallback done) {
  if (!available(size)) {
    done(std::nullopt, service_.empty() ? "the server offers no upload" : "the file is too large");
    return;
  }
  const int context = nextContext_++;
  const gloox::JID service(service_);
  const std::string id = client_->getID();
  open_[context] = OpenRequest{std::move(done), nowMillis_, id, service.full()};
  gloox::IQ iq(gloox::IQ::Get, service, id);
  iq.addExtension(new SlotElement(fileName, size, contentType));
  client_->send(iq, this, context);
}

void HttpUploadService::answer(int context, std::optional<UploadSlot> slot,
                               const std::string& reason) {
  const auto found = open_.find(context);
  if (found == open_.end()) return;  // answered already (timed out, say)
  SlotCallback done = std::move(found->second.done);
  open_.erase(found);
  done(std::move(slot), reason);
}

void HttpUploadService::handleDiscoItems(const gloox::JID& /*from*/,
                                         const gloox::Disco::Items& items, int /*context*/) {
  if (client_ == nullptr) return;
  for (const gloox::Disco::Item* item : items.items()) {
    client_->disco()->getDiscoInfo(item->jid(), gloox::EmptyString, this, kInfoContext);
  }
}

void HttpUploadService::handleDiscoInfo(const gloox::JID& from, const gloox::Disco::Info& info,
                                        int /*context*/) {
  if (client_ == nullptr || !service_.empty() || !info.hasFeature(kNamespace)) return;
  service_ = from.full();
  const gloox::DataForm* form = info.form();
  const gloox::DataFormField* limit = form != nullptr ? form->field("max-file-size") : nullptr;
  if (limit != nullptr) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(limit->value().c_str(), &end, 10);
    if (end != limit->value().c_str() && *end == '\0') maxSize_ = value;
  }
}

void HttpUploadService::handleDiscoError(const gloox::JID& /*from*/, const gloox::Error* /*error*/,
                                         int /*context*/) {
  // A server or item that answers discovery with an error simply offers no upload.
}

bool HttpUploadService::handleIq(const gloox::IQ& iq) {
  // A request to the bot is none of this service's business (gloox refuses it); an answer
  // arrives here only when gloox no longer tracks its id: see registerIqHandler in attach().
  if (iq.subtype() != gloox::IQ::Result && iq.subtype() != gloox::IQ::Error) return false;
  const auto asked = std::find_if(open_.begin(), open_.end(), [&iq](const auto& entry) {
    return entry.second.id == iq.id() && entry.second.service == iq.from().full();
  });
  if (asked == open_.end()) return false;
  answerWith(asked->first, iq);
  return true;
}

void HttpUploadService::handleIqID(const gloox::IQ& iq, int context) {
  const auto found = open_.find(context);
  if (found == open_.end()) return;
  // Anyone who reaches the bot could answer with a guessed id and an address of their own: only
  // the service that was asked is heard.
  if (iq.from().full() != found->second.service) return;
  answerWith(context, iq);
}

void HttpUploadService::answerWith(int context, const gloox::IQ& iq) {
  if (iq.subtype() != gloox::IQ::Result) {
    const gloox::Error* error = iq.error();
    const std::string text = error != nullptr ? error->text() : std::string();
    answer(context, std::nullopt,
           "the server refused the upload" + (text.empty() ? std::string() : " (" + text + ")"));
    return;
  }
  const auto* element = iq.findExtension<SlotElement>(SlotElement::kType);
  if (element == nullptr || !element->isSlot()) {
    answer(context, std::nullopt, "the server's answer held no upload slot");
    return;
  }
  UploadSlot slot = element->slot();
  // Only the headers an upload service may ask for are sent, each as one line.
  std::vector<std::pair<std::string, std::string>> headers;
  for (auto& [name, value] : slot.putHeaders) {
    if (isAllowedHeader(name) && isOneLine(value)) headers.emplace_back(name, std::move(value));
  }
  slot.putHeaders = std::move(headers);
  // The notes go only over HTTPS.
  if (!isHttps(slot.putUrl) || !isHttps(slot.getUrl)) {
    answer(context, std::nullopt, "the server's upload slot is not an HTTPS one");
    return;
  }
  answer(context, std::move(slot), "");
}

}  // namespace tamberlin
