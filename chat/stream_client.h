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
// - prepareResume() before reconnecting with this object to resume.
// - A refused resumption leaves gloox without a session (it binds none): resumeRefused() turns
//   true and the engine replaces this client with a fresh one.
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
  // How many of our stanzas the server has acknowledged (its last `h`).
  uint64_t acknowledged() const { return acknowledged_; }
  // How many acknowledgements the server has sent on this object's streams so far.
  uint64_t answers() const { return answers_; }
  // Asks the server for an acknowledgement (an `<r/>`); only while enabled().
  void requestAck();
  void prepareResume();
  // Ends the stream (`</stream:stream>`) without closing the socket: the server closes its side.
  void endStream();

 private:
  bool enabled_ = false;
  bool resumable_ = false;
  bool resumed_ = false;
  bool resumeRefused_ = false;
  // serverCount() = base_ + stanzasSent() - sentAtBase_.
  uint64_t base_ = 0;
  int sentAtBase_ = 0;
  uint64_t acknowledged_ = 0;
  uint64_t answers_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_STREAM_CLIENT_H_
