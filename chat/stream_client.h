// StreamClient: gloox's Client with the bot's own reading of stream management (XEP-0198).
//
// gloox 1.0.24 negotiates stream management (enable, resume) and answers the server's ack
// requests, but it never asks for acknowledgements, tells nobody how far the server has
// confirmed, and after a resumption resends its own queue only after onConnect(), so what the
// engine sent again there would go twice. So this class reads the server's answers itself,
// before gloox does, and keeps the count in the server's terms: the engine asks serverCount()
// after each stanza it sends and acknowledged() for how far the server has confirmed.
//
// Contract
// - Chat thread only, like every gloox call.
// - enabled(): stream management is on for the current stream (enabled or resumed).
// - resumable(): the server gave a session id with resumption, and that session has not been
//   given up; reconnecting with this same object then asks the server to resume it.
// - gloox's own resending after a resumption is switched off (it would send twice what the
//   engine sends again); the engine resends from its own queue.
// - prepareResume() before reconnecting with this object to resume. gloox 1.0.24 stays in its
//   "resumed" state after a resumption and would then neither resume nor enable at the next
//   reconnect (the login would never finish): prepareResume() puts it back in its "enabled"
//   state, so every cut can be resumed, not only the first.
// - A refused resumption leaves gloox without a session (it binds none): resumeRefused() turns
//   true and the engine replaces this client with a fresh one. acknowledged() then holds the
//   `h` the server gave with its refusal, when it gave one (refusedCount()).
// - A server that offers stream management but refuses to enable it: gloox 1.0.24 would leave the
//   login unfinished; this class finishes it without stream management instead.
// - `h` counts modulo 2^32 (see countReached()).
// - The count of the server's stanzas that we answer with is kept here: gloox 1.0.24 leaves some
//   out, and the server then delivers those again (a command answered twice).
// - gloox's disconnect() gives the session up; a connection to be resumed must end as a loss
//   instead (BufferedConnection::fail()).
#ifndef TAMBERLIN_CHAT_STREAM_CLIENT_H_
#define TAMBERLIN_CHAT_STREAM_CLIENT_H_

#include <gloox/client.h>

#include <cstdint>
#include <string>

namespace tamberlin {

class StreamClient : public gloox::Client {
 public:
  StreamClient(const gloox::JID& jid, const std::string& password);

  void handleTag(gloox::Tag* tag) override;

  bool enabled() const { return enabled_; }
  bool resumable() const { return resumable_; }
  // True once per successful resumption, until the engine has taken it.
  bool takeResumed();
  bool resumeRefused() const { return resumeRefused_; }
  // The server's count of the stanzas of ours it has received, as we reckon it: what it had
  // when the stream was enabled or resumed, plus what we have sent since.
  uint64_t serverCount() const;
  // How many of our stanzas the server has acknowledged (its last `h`, modulo 2^32).
  uint32_t acknowledged() const { return acknowledged_; }
  // True when the server gave its count with its refusal to resume (`<failed h='N'/>`).
  bool refusedCount() const { return refusedCount_; }
  // True when a server count `h` covers our stanza number `count` (the server's count once that
  // stanza arrived): counts wrap at 2^32, and `h` is never more than 2^31 behind or ahead.
  static bool countReached(uint32_t h, uint64_t count) {
    return static_cast<uint32_t>(h - static_cast<uint32_t>(count)) < 0x80000000u;
  }
  // How many acknowledgements the server has sent on this object's streams so far.
  uint64_t answers() const { return answers_; }
  // Asks the server for an acknowledgement (an `<r/>`); only while enabled().
  void requestAck();
  // Tells the server (an `<a h='N'/>`) how many of its stanzas we have handled, when that grew
  // since we last told it; only while enabled(). Sent ahead of our replies: a server that closes
  // the stream over a reply then knows the command was handled, and does not deliver it again
  // to the next session (which would answer it again, and again).
  void acknowledgeReceived();
  void prepareResume();
  // Ends the stream (`</stream:stream>`) without closing the socket: the server closes its side.
  void endStream();

 private:
  bool enabled_ = false;
  bool resumable_ = false;
  bool resumed_ = false;
  bool resumeRefused_ = false;
  bool refusedCount_ = false;
  // serverCount() = base_ + stanzasSent() - sentAtBase_.
  uint64_t base_ = 0;
  int sentAtBase_ = 0;
  uint32_t acknowledged_ = 0;
  uint64_t answers_ = 0;
  int toldHandled_ = -1;
  // The server's stanzas received on this session (stream management's inbound count).
  int handled_ = 0;  // gloox's count of the server's stanzas when we last told it
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_STREAM_CLIENT_H_
