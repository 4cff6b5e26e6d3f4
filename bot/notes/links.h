// Finding links in a note's text.
#ifndef TAMBERLIN_BOT_NOTES_LINKS_H_
#define TAMBERLIN_BOT_NOTES_LINKS_H_

#include <string>
#include <vector>

namespace tamberlin {

// Every link of `text` (null counts as empty), whole and in order: a link opens at "www." (when
// none is open) or at "https://", "http://", "ftp://", "svn://", "aesgcm://" (an encrypted file;
// dropping a link already open), and ends at white space (blank, tab, line end, carriage return,
// vertical tab, form feed) or the end of the text; then one trailing ',' or '.' is dropped.
std::vector<std::string> findLinks(const char* text);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_NOTES_LINKS_H_
