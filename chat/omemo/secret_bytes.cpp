#include "chat/omemo/secret_bytes.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace tamberlin {
namespace {

size_t mappedSize(size_t bytes) {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t wanted = bytes == 0 ? 1 : bytes;
  return (wanted + page - 1) / page * page;
}

}  // namespace

void* allocateSecret(size_t bytes) {
  const size_t size = mappedSize(bytes);
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  // Best effort: a kernel without MADV_DONTDUMP still gives usable memory.
  (void)::madvise(memory, size, MADV_DONTDUMP);
  return memory;
}

void releaseSecret(void* memory, size_t bytes) {
  if (memory == nullptr) return;
  const size_t size = mappedSize(bytes);
  ::explicit_bzero(memory, size);
  ::munmap(memory, size);
}

}  // namespace tamberlin
