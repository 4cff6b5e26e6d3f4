// The start-up check of the settings that a mistake would otherwise turn into a bot that runs
// but cannot work: an account that is no account, a server that cannot be reached by its form,
// a database path that names a temporary database.
//
// Contract
// - checkSetting() looks at one setting, named by its switch letter, and gives "" when the value
//   may be used, else the one console line (without line end) that says what is wrong and names
//   the switch. It reads nothing but its arguments; any thread.
// - What is checked: -u and -g must be accounts (name@server, an optional /resource), as the
//   chat library reads them after normalising (so Me@Example.org is me@example.org); -s must be
//   empty, host, host:port or [v6addr]:port with a port from 1 to 65535; -d must not be the
//   empty text. An unset value (a switch that was the last argument) passes: the bot falls back
//   to the default. Every other letter passes.
// - An empty -u or -g passes too: the settings prompt asks for it, and checks the answer.
#ifndef TAMBERLIN_BASE_SETTINGS_CHECK_H_
#define TAMBERLIN_BASE_SETTINGS_CHECK_H_

#include <string>

namespace tamberlin {

std::string checkSetting(char letter, const char* value);

// The settings file's timezone: "" for a zone of the system's time zone data ($TZDIR or
// /usr/share/zoneinfo, e.g. Europe/Berlin or UTC), else why not (a sentence). Reads the file
// system.
std::string checkTimeZone(const char* zone);

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_SETTINGS_CHECK_H_
