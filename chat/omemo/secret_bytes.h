// SecretBytes and SecretText: key material in memory, kept out of core dumps and wiped when freed.
//
// Contract
// - Every allocation is its own private anonymous mapping marked MADV_DONTDUMP, so a core dump
//   of the process leaves it out; when the kernel refuses the mark the memory is still used
//   (the protection is "where possible").
// - Freed memory is wiped with explicit_bzero before it is unmapped; so is the spare capacity a
//   container keeps, since it is part of the same mapping.
// - An allocation that fails throws std::bad_alloc, as any standard allocator does.
// - Copies of these bytes made elsewhere (std::string, the library's own buffers) are not
//   covered: the OMEMO code keeps key material in these types only.
#ifndef TAMBERLIN_CHAT_OMEMO_SECRET_BYTES_H_
#define TAMBERLIN_CHAT_OMEMO_SECRET_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamberlin {

void* allocateSecret(size_t bytes);
void releaseSecret(void* memory, size_t bytes);

template <class T>
struct SecretAllocator {
  using value_type = T;
  SecretAllocator() = default;
  template <class U>
  SecretAllocator(const SecretAllocator<U>&) {}
  T* allocate(size_t count) { return static_cast<T*>(allocateSecret(count * sizeof(T))); }
  void deallocate(T* memory, size_t count) { releaseSecret(memory, count * sizeof(T)); }
  template <class U>
  bool operator==(const SecretAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const SecretAllocator<U>&) const {
    return false;
  }
};

using SecretBytes = std::vector<uint8_t, SecretAllocator<uint8_t>>;
using SecretText = std::basic_string<char, std::char_traits<char>, SecretAllocator<char>>;

inline SecretBytes secretBytes(const uint8_t* data, size_t size) {
  return SecretBytes(data, data + size);
}

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OMEMO_SECRET_BYTES_H_
