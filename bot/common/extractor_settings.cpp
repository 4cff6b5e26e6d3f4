#include "bot/common/extractor_settings.h"

#include <stdlib.h>

#include <cstdint>
#include <memory>

namespace tamberlin {

namespace {

// Sanitizers reserve terabytes of address space: under them the memory limit would stop every
// run, so it is left to the other limits there.
uint64_t memoryLimit() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return 0;
#else
  return kExtractorMemoryBytes;
#endif
#else
  return kExtractorMemoryBytes;
#endif
}

}  // namespace

ExtractorSettings defaultExtractorSettings() {
  ExtractorSettings settings;
  std::unique_ptr<char, decltype(&::free)> self(::realpath("/proc/self/exe", nullptr), &::free);
  if (self) settings.program = self.get();
  settings.limits.cpuSeconds = kExtractorCpuSeconds;
  settings.limits.addressSpaceBytes = memoryLimit();
  settings.limits.outputBytes = kExtractorOutputBytes;
  settings.limits.wallSeconds = kExtractorWallSeconds;
  return settings;
}

}  // namespace tamberlin
