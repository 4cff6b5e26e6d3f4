#include "chat/omemo/secret_bytes.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tamberlin {
namespace {

size_t pageSize() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

size_t mappedSize(size_t bytes) {
  const size_t page = pageSize();
  const size_t wanted = bytes == 0 ? 1 : bytes;
  return (wanted + page - 1) / page * page;
}

// Wiped mappings kept for the next secret of the same size: saving the state makes and frees
// hundreds of small secrets, and a mapping each time cost more than the cryptography.
constexpr size_t kKeptPages = 512;

struct PagePool {
  std::mutex mutex;
  std::vector<void*> pages;                      // single pages
  std::vector<std::pair<void*, size_t>> larger;  // a few larger mappings, by size
};
constexpr size_t kKeptLarger = 8;

PagePool& pagePool() {
  static PagePool* pool = [] {
    auto* made = new PagePool();  // never destroyed: secrets may outlive the statics' order
    made->pages.reserve(kKeptPages);
    made->larger.reserve(kKeptLarger);
    return made;
  }();
  return *pool;
}

}  // namespace

void* allocateSecret(size_t bytes) {
  const size_t size = mappedSize(bytes);
  {
    PagePool& pool = pagePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (size == pageSize() && !pool.pages.empty()) {
      void* page = pool.pages.back();
      pool.pages.pop_back();
      return page;
    }
    for (size_t i = 0; i < pool.larger.size(); ++i) {
      if (pool.larger[i].second != size) continue;
      void* kept = pool.larger[i].first;
      pool.larger.erase(pool.larger.begin() + static_cast<std::ptrdiff_t>(i));
      return kept;
    }
  }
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
  {
    PagePool& pool = pagePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (size == pageSize() && pool.pages.size() < kKeptPages) {
      pool.pages.push_back(memory);
      return;
    }
    if (size != pageSize() && pool.larger.size() < kKeptLarger) {
      pool.larger.emplace_back(memory, size);
      return;
    }
  }
  ::munmap(memory, size);
}

}  // namespace tamberlin
