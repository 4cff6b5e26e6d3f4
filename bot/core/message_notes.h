// MessageNotes: which chat message names which note, so that a correction, a reaction or a reply
// from the owner's client finds its note: the owner's message that stored a note, and the bot's
// own messages that name one ("Stored.", a reminder, a search row).
//
// Contract
// - Kept in the open database's `messageNote` table (message id, note, second recorded), so
//   each database has its own and the map outlives a restart. Beside it, `messageReaction` keeps
//   the last set of reactions each sender put on a message (XEP-0444 sends the whole set each
//   time). Entries older than kKeepSeconds are removed when a database is opened.
// - Message ids enter statements only quoted (quoteSql); an id longer than kMaxIdBytes is never
//   recorded nor looked up. Errors are values: a failed write records nothing and says false.
// - Chat thread only, on the database the bot has open.
#ifndef TAMBERLIN_BOT_CORE_MESSAGE_NOTES_H_
#define TAMBERLIN_BOT_CORE_MESSAGE_NOTES_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tamberlin {

class Database;

class MessageNotes {
 public:
  static constexpr int64_t kKeepSeconds = 30 * 86400;
  static constexpr size_t kMaxIdBytes = 256;

  // What a message id leads to.
  struct Lookup {
    enum class State { kUnknown, kNote, kDeletedNote } state = State::kUnknown;
    int32_t note = 0;
  };

  explicit MessageNotes(Database* database) : database_(database) {}
  MessageNotes(const MessageNotes&) = delete;
  MessageNotes& operator=(const MessageNotes&) = delete;

  // Creates the table when missing and forgets entries older than kKeepSeconds before `now`.
  bool open(int64_t now);
  // Records that message `id` names `note` (a later record of the same id wins).
  bool remember(const std::string& id, int32_t note, int64_t now);
  // The note message `id` names, and whether that note is deleted.
  Lookup find(const std::string& id) const;
  // The last set `sender` (a bare JID) put on message `id`, as rememberReactions() was given it;
  // "" when none.
  std::string reactions(const std::string& id, const std::string& sender) const;
  bool rememberReactions(const std::string& id, const std::string& sender,
                         const std::string& reactions, int64_t now);

 private:
  Database* database_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_MESSAGE_NOTES_H_
