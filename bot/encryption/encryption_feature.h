// EncryptionFeature: the owner's say over the bot's OMEMO encryption: `devices:` lists the
// owner's devices (id, fingerprint, trust) and the bot's own fingerprint; `trust:<fingerprint>`
// verifies a device of the owner's (from then on a new device waits for trust: before it is read
// or encrypted to); `distrust:<fingerprint>` stops encrypting to a device and reading it.
//
// Contract
// - Chat thread. The trust lives in the OMEMO state (chat/omemo_channel.h), beside the settings,
//   never in the note database. With encryption off each command says so.
// - A fingerprint is compared without blanks and case, so it may be pasted as a client shows it.
#ifndef TAMBERLIN_BOT_ENCRYPTION_ENCRYPTION_FEATURE_H_
#define TAMBERLIN_BOT_ENCRYPTION_ENCRYPTION_FEATURE_H_

#include <vector>

#include "bot/core/feature.h"

namespace tamberlin {

class EncryptionFeature : public Feature {
 public:
  explicit EncryptionFeature(BotCore* core) : Feature(core) {}

  std::vector<CommandRow> commands() override;

 private:
  void listDevices();
  void changeTrust(const char* argument, bool trust);
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_ENCRYPTION_ENCRYPTION_FEATURE_H_
