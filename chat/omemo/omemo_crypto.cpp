/*
 * Backs the Signal protocol library's crypto callbacks with OpenSSL, and adds the helpers the chat
 * code needs around them: AES-GCM on whole messages, base64 and SHA-256 hex. omemoCryptoProvider
 * hands the library one static table of callbacks. Its HMAC and SHA-512 callbacks keep an OpenSSL
 * context behind the void* the library carries from init through update and final to cleanup. Key
 * material passes through SecretBytes and SecretText, and digest buffers on the stack are cleansed
 * after they are copied out.
 */
#include "chat/omemo/omemo_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <memory>

namespace tamberlin {
namespace {

// One HMAC in progress: the fetched algorithm and the context built from it, freed together by
// hmacCleanup.
struct HmacContext {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* context = nullptr;
};

int randomFunc(uint8_t* data, size_t len, void*) {
  return randomBytes(data, len) ? SG_SUCCESS : SG_ERR_UNKNOWN;
}

int hmacInit(void** hmacContext, const uint8_t* key, size_t keyLen, void*) {
  auto* hmac = new HmacContext;
  hmac->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  // The parameters fix the HMAC digest to SHA-256. Any failure frees whatever was made and leaves
  // *hmacContext unset.
  if (hmac->mac != nullptr) hmac->context = EVP_MAC_CTX_new(hmac->mac);
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (hmac->context == nullptr || EVP_MAC_init(hmac->context, key, keyLen, params) != 1) {
    EVP_MAC_CTX_free(hmac->context);
    EVP_MAC_free(hmac->mac);
    delete hmac;
    return SG_ERR_UNKNOWN;
  }
  *hmacContext = hmac;
  return SG_SUCCESS;
}

int hmacUpdate(void* hmacContext, const uint8_t* data, size_t dataLen, void*) {
  auto* hmac = static_cast<HmacContext*>(hmacContext);
  return EVP_MAC_update(hmac->context, data, dataLen) == 1 ? SG_SUCCESS : SG_ERR_UNKNOWN;
}

int hmacFinal(void* hmacContext, signal_buffer** output, void*) {
  auto* hmac = static_cast<HmacContext*>(hmacContext);
  uint8_t result[EVP_MAX_MD_SIZE];
  size_t size = 0;
  // The output buffer is EVP_MAX_MD_SIZE bytes, which fits any digest; SHA-256 gives 32 bytes.
  if (EVP_MAC_final(hmac->context, result, &size, sizeof result) != 1) return SG_ERR_UNKNOWN;
  *output = signal_buffer_create(result, size);
  OPENSSL_cleanse(result, sizeof result);
  return *output != nullptr ? SG_SUCCESS : SG_ERR_NOMEM;
}

void hmacCleanup(void* hmacContext, void*) {
  auto* hmac = static_cast<HmacContext*>(hmacContext);
  if (hmac == nullptr) return;
  EVP_MAC_CTX_free(hmac->context);
  EVP_MAC_free(hmac->mac);
  delete hmac;
}

int sha512Init(void** digestContext, void*) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha512(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return SG_ERR_UNKNOWN;
  }
  *digestContext = context;
  return SG_SUCCESS;
}

int sha512Update(void* digestContext, const uint8_t* data, size_t dataLen, void*) {
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(digestContext), data, dataLen) == 1
             ? SG_SUCCESS
             : SG_ERR_UNKNOWN;
}

int sha512Final(void* digestContext, signal_buffer** output, void*) {
  auto* context = static_cast<EVP_MD_CTX*>(digestContext);
  uint8_t result[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The library expects the context ready for another digest afterwards.
  if (EVP_DigestFinal_ex(context, result, &size) != 1 ||
      EVP_DigestInit_ex(context, EVP_sha512(), nullptr) != 1) {
    return SG_ERR_UNKNOWN;
  }
  *output = signal_buffer_create(result, size);
  OPENSSL_cleanse(result, sizeof result);
  return *output != nullptr ? SG_SUCCESS : SG_ERR_NOMEM;
}

void sha512Cleanup(void* digestContext, void*) {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(digestContext));
}

// Only AES-CBC with PKCS#5 padding and AES-CTR are served, with 16-, 24- or 32-byte keys picking
// AES-128, -192 or -256. Anything else gets no cipher and the caller fails.
const EVP_CIPHER* aesCipher(int cipher, size_t keyLen) {
  const bool cbc = cipher == SG_CIPHER_AES_CBC_PKCS5;
  if (!cbc && cipher != SG_CIPHER_AES_CTR_NOPADDING) return nullptr;
  switch (keyLen) {
    case 16:
      return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ctr();
    case 24:
      return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ctr();
    case 32:
      return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ctr();
    default:
      return nullptr;
  }
}

int aesCrypt(bool encrypt, signal_buffer** output, int cipher, const uint8_t* key, size_t keyLen,
             const uint8_t* iv, size_t ivLen, const uint8_t* input, size_t inputLen) {
  const EVP_CIPHER* evpCipher = aesCipher(cipher, keyLen);
  // Only 16-byte IVs are taken, one AES block for both CBC and CTR.
  if (evpCipher == nullptr || ivLen != 16) return SG_ERR_UNKNOWN;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  if (!context ||
      EVP_CipherInit_ex(context.get(), evpCipher, nullptr, key, iv, encrypt ? 1 : 0) != 1) {
    return SG_ERR_UNKNOWN;
  }
  // Room for the input plus up to two blocks, for the padding CBC may add on encryption.
  SecretBytes out(inputLen + 2 * EVP_MAX_BLOCK_LENGTH);
  int written = 0;
  int last = 0;
  if (EVP_CipherUpdate(context.get(), out.data(), &written, input, static_cast<int>(inputLen)) !=
          1 ||
      EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1) {
    return SG_ERR_UNKNOWN;
  }
  *output = signal_buffer_create(out.data(), static_cast<size_t>(written + last));
  return *output != nullptr ? SG_SUCCESS : SG_ERR_NOMEM;
}

int encryptFunc(signal_buffer** output, int cipher, const uint8_t* key, size_t keyLen,
                const uint8_t* iv, size_t ivLen, const uint8_t* plaintext, size_t plaintextLen,
                void*) {
  return aesCrypt(true, output, cipher, key, keyLen, iv, ivLen, plaintext, plaintextLen);
}

int decryptFunc(signal_buffer** output, int cipher, const uint8_t* key, size_t keyLen,
                const uint8_t* iv, size_t ivLen, const uint8_t* ciphertext, size_t ciphertextLen,
                void*) {
  return aesCrypt(false, output, cipher, key, keyLen, iv, ivLen, ciphertext, ciphertextLen);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext gcmContext(bool encrypt, const SecretBytes& key, const std::vector<uint8_t>& iv) {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // The key length is checked against kGcmKeySize here, before OpenSSL reads the key for
  // AES-128-GCM; any non-empty IV length is allowed.
  if (!context || key.size() != kGcmKeySize || iv.empty() ||
      EVP_CipherInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr,
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) !=
          1) {
    return CipherContext(nullptr, &EVP_CIPHER_CTX_free);
  }
  return context;
}

template <class Bytes>
bool decodeInto(std::string_view text, Bytes& out) {
  SecretText compact;
  compact.reserve(text.size());
  for (const char c : text) {
    // Whitespace such as line breaks is dropped, then '=' is added up to a multiple of four, so
    // unpadded input is accepted.
    if (!std::isspace(static_cast<unsigned char>(c))) compact.push_back(c);
  }
  while (compact.size() % 4 != 0) compact.push_back('=');
  size_t padding = 0;
  for (size_t i = compact.size(); i > 0 && compact[i - 1] == '='; --i) ++padding;
  // More than two trailing '=' cannot be valid base64.
  if (padding > 2) return false;
  Bytes decoded(compact.size() / 4 * 3);
  const int size = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const uint8_t*>(compact.data()),
                                   static_cast<int>(compact.size()));
  if (size < 0) return false;
  // EVP_DecodeBlock counts each padding character as a zero byte. For example, 6 characters padded
  // to 8 with two '=' decode as 6 bytes, less 2, giving 4.
  decoded.resize(static_cast<size_t>(size) - padding);
  out.swap(decoded);
  return true;
}

}  // namespace

const signal_crypto_provider& omemoCryptoProvider() {
  // The callbacks are in the library's field order. The final null is the user data handed back as
  // the trailing void* that every callback here ignores.
  static const signal_crypto_provider provider = {
      randomFunc,   hmacInit,    hmacUpdate,    hmacFinal,   hmacCleanup, sha512Init,
      sha512Update, sha512Final, sha512Cleanup, encryptFunc, decryptFunc, nullptr};
  return provider;
}

bool randomBytes(uint8_t* out, size_t size) {
  // A zero size succeeds without calling OpenSSL.
  return size == 0 || RAND_priv_bytes(out, static_cast<int>(size)) == 1;
}

bool aesGcmEncrypt(const SecretBytes& key, const std::vector<uint8_t>& iv,
                   std::string_view plaintext, std::vector<uint8_t>& ciphertext, SecretBytes& tag) {
  CipherContext context = gcmContext(true, key, iv);
  if (!context) return false;
  std::vector<uint8_t> out(plaintext.size() + EVP_MAX_BLOCK_LENGTH);
  int written = 0;
  int last = 0;
  // The tag is fetched only after the final step. ciphertext and tag are swapped in only when
  // every step succeeded, so a failure leaves both untouched.
  SecretBytes newTag(kGcmTagSize);
  if (EVP_EncryptUpdate(context.get(), out.data(), &written,
                        reinterpret_cast<const uint8_t*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out.data() + written, &last) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize),
                          newTag.data()) != 1) {
    return false;
  }
  out.resize(static_cast<size_t>(written + last));
  ciphertext.swap(out);
  tag.swap(newTag);
  return true;
}

bool aesGcmDecrypt(const SecretBytes& key, const std::vector<uint8_t>& iv,
                   const std::vector<uint8_t>& ciphertext, const SecretBytes& tag,
                   SecretText& plaintext) {
  if (tag.size() != kGcmTagSize) return false;
  CipherContext context = gcmContext(false, key, iv);
  if (!context) return false;
  SecretText out(ciphertext.size() + EVP_MAX_BLOCK_LENGTH, '\0');
  int written = 0;
  int last = 0;
  // The tag is copied because SET_TAG takes a writable buffer while `tag` is const.
  SecretBytes expected(tag);
  if (EVP_DecryptUpdate(context.get(), reinterpret_cast<uint8_t*>(out.data()), &written,
                        ciphertext.data(), static_cast<int>(ciphertext.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize),
                          expected.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), reinterpret_cast<uint8_t*>(out.data()) + written, &last) !=
          1) {
    return false;
  }
  out.resize(static_cast<size_t>(written + last));
  plaintext.swap(out);
  return true;
}

std::string base64Encode(const uint8_t* data, size_t size) {
  // Four characters per started 3 bytes, plus one for the NUL that EVP_EncodeBlock writes: 5 bytes
  // reserve 9. The resize drops the NUL.
  std::string out((size + 2) / 3 * 4 + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<uint8_t*>(out.data()), data, static_cast<int>(size));
  out.resize(written < 0 ? 0 : static_cast<size_t>(written));
  return out;
}

bool base64Decode(std::string_view text, std::vector<uint8_t>& out) {
  return decodeInto(text, out);
}

bool base64Decode(std::string_view text, SecretBytes& out) {
  return decodeInto(text, out);
}

std::string sha256Hex(const char* data, size_t size) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  // An empty string means the digest failed; otherwise the result is 64 lower-case hex digits.
  if (EVP_Digest(data, size, digest, &digestSize, EVP_sha256(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < digestSize; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

}  // namespace tamberlin
