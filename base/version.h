// The program's version, as the package, the man page and the build know it.
//
// Contract
// - kProgramVersion is the version set once in CMakeLists.txt (project(VERSION)); --version, the
//   answer to a chat client's version query and the package all show this text.
// - A constant; any thread.
#ifndef TAMBERLIN_BASE_VERSION_H_
#define TAMBERLIN_BASE_VERSION_H_

namespace tamberlin {

extern const char kProgramVersion[];

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_VERSION_H_
