#include "base/version.h"

namespace tamberlin {

// Only this file is compiled with the version, so a new version rebuilds one object.
const char kProgramVersion[] = TAMBERLIN_VERSION;

}  // namespace tamberlin
