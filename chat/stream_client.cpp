#include "chat/stream_client.h"

#include <gloox/gloox.h>
#include <gloox/tag.h>

#include <climits>
#include <cstdlib>

namespace tamberlin {

namespace {

// `h` is a 32-bit count; anything larger is taken modulo 2^32.
uint32_t countAttribute(const gloox::Tag* tag) {
  return static_cast<uint32_t>(std::strtoull(tag->findAttribute("h").c_str(), nullptr, 10));
}

}  // namespace

StreamClient::StreamClient(const gloox::JID& jid, const std::string& password)
    : gloox::Client(jid, password, -1) {
  setStreamManagement(true, true);
}

void StreamClient::handleTag(gloox::Tag* tag) {
  if (tag != nullptr && m_smContext >= CtxSMEnabled) {
    // gloox 1.0.24 leaves some of the server's stanzas out of its count (the `h` it answers
    // with), so the server would deliver them again after the stream ends: a command answered
    // twice. The count is kept here, for every stanza, as the server keeps its own.
    const std::string& name = tag->name();
    if (name == "message" || name == "presence" || name == "iq") ++handled_;
    m_smHandled = handled_;
  }
  if (tag != nullptr && tag->xmlns() == gloox::XMLNS_STREAM_MANAGEMENT) {
    const std::string& name = tag->name();
    if (name == "enabled") {
      enabled_ = true;
      handled_ = 0;
      const std::string resume = tag->findAttribute("resume");
      resumable_ = (resume == "true" || resume == "1") && !tag->findAttribute("id").empty();
      base_ = 0;
      sentAtBase_ = stanzasSent();
      acknowledged_ = 0;
    } else if (name == "resumed") {
      enabled_ = true;
      resumed_ = true;
      base_ = countAttribute(tag);
      sentAtBase_ = stanzasSent();
      acknowledged_ = base_;
      // gloox resends its own queue after telling of the resumption, and its queue holds
      // whatever the engine sent again meanwhile: everything would go twice. An `h` beyond any
      // number makes it drop the queue instead; the engine resends from its own.
      tag->addAttribute("h", INT_MAX);
    } else if (name == "a" && enabled_) {
      acknowledged_ = countAttribute(tag);
      ++answers_;
    } else if (name == "failed" && m_smContext == CtxSMEnable) {
      // gloox would wait for ever for a session after a refused enable. Its own handling of
      // `<enabled/>` (no id, no resumption) finishes the login: the resource is bound already.
      enabled_ = false;
      resumable_ = false;
      gloox::Tag enabledTag("enabled");
      enabledTag.setXmlns(gloox::XMLNS_STREAM_MANAGEMENT);
      gloox::Client::handleTag(&enabledTag);
      // Then stream management is off for this stream: gloox neither counts nor queues.
      m_smContext = CtxSMFailed;
      return;
    } else if (name == "failed") {
      // A refused resumption: nothing of the old session is left but, perhaps, its count.
      if (m_smContext == CtxSMResume) resumeRefused_ = true;
      refusedCount_ = tag->hasAttribute("h");
      if (refusedCount_) acknowledged_ = countAttribute(tag);
      enabled_ = false;
      resumable_ = false;
    }
  }
  gloox::Client::handleTag(tag);
  if (m_smContext >= CtxSMEnabled) m_smHandled = handled_;
}

bool StreamClient::takeResumed() {
  const bool resumed = resumed_;
  resumed_ = false;
  return resumed;
}

uint64_t StreamClient::serverCount() const {
  const int sent = stanzasSent();
  return sent > sentAtBase_ ? base_ + static_cast<uint64_t>(sent - sentAtBase_) : base_;
}

void StreamClient::requestAck() {
  if (enabled_) reqStreamManagement();
}

void StreamClient::acknowledgeReceived() {
  if (!enabled_ || m_smHandled == toldHandled_) return;
  toldHandled_ = m_smHandled;
  ackStreamManagement();
}

void StreamClient::prepareResume() {
  enabled_ = false;
  // gloox asks to resume only from its "enabled" state, which it leaves for good on resuming.
  if (m_smContext == CtxSMResumed) m_smContext = CtxSMEnabled;
}

void StreamClient::endStream() {
  send("</stream:stream>");
}

}  // namespace tamberlin
