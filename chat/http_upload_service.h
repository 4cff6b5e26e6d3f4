// HttpUploadService: the server's HTTP file upload service (namespace urn:xmpp:http:upload:0),
// found after each login and asked for upload slots, through gloox.
//
// Contract
// - Ownership: owned by the ChatEngine; holds no gloox object between calls but the client it
//   was attached to, which the engine detaches before destroying.
// - Threads: the chat thread only; gloox calls its handlers from inside recv() on that thread.
// - attach() after a login: asks the server's domain for its items (disco#items), and the domain
//   and each item for their features (disco#info); the first that offers the upload namespace
//   becomes the service, with the max-file-size its form announces (none: no limit known).
//   Until an answer came, available() is false and requests are refused at once.
// - requestSlot() sends <request filename size content-type/> to the service; an answer <slot>
//   with an https PUT and GET address gives the slot, anything else a reason. A request not
//   answered within kAnswerTimeoutMillis (checked by expire()), and every request still open
//   when the connection goes (detach()), is answered without a slot.
// - Only the service that was asked answers: a result or error with the request's id from any
//   other JID (compared as gloox normalises JIDs) is ignored, and the request stays open for the
//   service's own answer, which is still taken when it comes after such a stanza (by its id,
//   through the handler registered for the slot element; an error that carries no element of
//   the namespace then leaves the request to its time-out).
// - Errors are values: callbacks with a reason; nothing throws.
#ifndef TAMBERLIN_CHAT_HTTP_UPLOAD_SERVICE_H_
#define TAMBERLIN_CHAT_HTTP_UPLOAD_SERVICE_H_

#include <gloox/discohandler.h>
#include <gloox/iqhandler.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "chat/upload_slots.h"

namespace gloox {
class Client;
}  // namespace gloox

namespace tamberlin {

class HttpUploadService : public UploadSlots, public gloox::DiscoHandler, public gloox::IqHandler {
 public:
  static constexpr const char* kNamespace = "urn:xmpp:http:upload:0";
  static constexpr int64_t kAnswerTimeoutMillis = 30000;

  HttpUploadService() = default;
  ~HttpUploadService() override;
  HttpUploadService(const HttpUploadService&) = delete;
  HttpUploadService& operator=(const HttpUploadService&) = delete;

  // After a login on `client`; starts the search for the service. `nowMillis`: monotonic.
  void attach(gloox::Client* client, int64_t nowMillis);
  // Before `client` goes: forgets the service and answers every open request without a slot.
  void detach();
  // The same without answering: for when those who wait are gone (the engine's destructor).
  void abandon();
  // Answers without a slot every request older than kAnswerTimeoutMillis.
  void expire(int64_t nowMillis);

  // UploadSlots.
  bool available(uint64_t size) const override;
  std::optional<uint64_t> maxFileSize() const override;
  void requestSlot(const std::string& fileName, uint64_t size, const std::string& contentType,
                   SlotCallback done) override;

  // gloox.
  void handleDiscoInfo(const gloox::JID& from, const gloox::Disco::Info& info,
                       int context) override;
  void handleDiscoItems(const gloox::JID& from, const gloox::Disco::Items& items,
                        int context) override;
  void handleDiscoError(const gloox::JID& from, const gloox::Error* error, int context) override;
  bool handleIq(const gloox::IQ& iq) override;
  void handleIqID(const gloox::IQ& iq, int context) override;

 private:
  struct OpenRequest {
    SlotCallback done;
    int64_t sentMillis;
    std::string id;       // the IQ's id
    std::string service;  // the full JID it was sent to, normalised
  };
  // Answers request `context` (when still open) and forgets it.
  void answer(int context, std::optional<UploadSlot> slot, const std::string& reason);
  // Answers request `context` with what `iq`, the service's own result or error, says.
  void answerWith(int context, const gloox::IQ& iq);
  // Forgets the service and the client, after removing this object's handlers from it.
  void release();

  gloox::Client* client_ = nullptr;
  std::string service_;              // the service's JID; empty: none found (yet)
  std::optional<uint64_t> maxSize_;  // the largest file it takes, when it said
  std::map<int, OpenRequest> open_;  // by IQ context
  int nextContext_ = 1;
  int64_t nowMillis_ = 0;  // the last time the engine told
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_HTTP_UPLOAD_SERVICE_H_
