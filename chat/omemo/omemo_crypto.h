// The cryptography under the OMEMO device, all of it from OpenSSL's libcrypto: the primitives the
// Signal protocol library asks for (random bytes, HMAC-SHA256, SHA-512, AES-CBC and AES-CTR), the
// AES-128-GCM of a message's payload, base64 and the state file's SHA-256 check.
//
// Contract
// - No primitive is our own: each function is a thin call into libcrypto's EVP interface.
// - Every function returns false (or an empty result) on any failure and never throws.
// - omemoCryptoProvider() is the table to hand to signal_context_set_crypto_provider; its
//   functions hold no state between calls but the context they are given.
// - aesGcmDecrypt() fails, writing nothing to `plaintext`, when the tag does not verify.
#ifndef TAMBERLIN_CHAT_OMEMO_OMEMO_CRYPTO_H_
#define TAMBERLIN_CHAT_OMEMO_OMEMO_CRYPTO_H_

#include <signal_protocol.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/omemo/secret_bytes.h"

namespace tamberlin {

constexpr size_t kGcmKeySize = 16;
constexpr size_t kGcmTagSize = 16;
constexpr size_t kGcmIvSize = 12;

const signal_crypto_provider& omemoCryptoProvider();

bool randomBytes(uint8_t* out, size_t size);

// AES-128-GCM. The IV may be 12 bytes (today's clients) or 16 (older ones).
bool aesGcmEncrypt(const SecretBytes& key, const std::vector<uint8_t>& iv,
                   std::string_view plaintext, std::vector<uint8_t>& ciphertext, SecretBytes& tag);
bool aesGcmDecrypt(const SecretBytes& key, const std::vector<uint8_t>& iv,
                   const std::vector<uint8_t>& ciphertext, const SecretBytes& tag,
                   SecretText& plaintext);

std::string base64Encode(const uint8_t* data, size_t size);
// Accepts standard base64 with or without padding; white space inside is skipped.
bool base64Decode(std::string_view text, std::vector<uint8_t>& out);
bool base64Decode(std::string_view text, SecretBytes& out);

std::string sha256Hex(const char* data, size_t size);

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OMEMO_OMEMO_CRYPTO_H_
