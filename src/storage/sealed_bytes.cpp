/*
 * Encrypts and authenticates byte strings with ChaCha20-Poly1305 from OpenSSL. seal_bytes returns
 * the ciphertext with the tag appended, and open_sealed_bytes splits the two and gives the text
 * back only if the tag matches. The nonce and the associated data are not part of the result, so
 * the caller must supply the same ones again, and a nonce must not be used twice with one key.
 */
#include "storage/sealed_bytes.hpp"

#include <openssl/evp.h>

namespace moraven::storage {

namespace {

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::optional<std::string> seal_bytes(std::string_view key, std::string_view nonce,
                                      std::string_view associated, std::string_view plain) {
  // OpenSSL gets bare pointers without lengths for these two, so a shorter view would be read past
  // its end.
  if (key.size() != kSealKeySize || nonce.size() != kSealNonceSize) return std::nullopt;
  std::string sealed(plain.size() + kSealTagSize, '\0');
  unsigned char* out = reinterpret_cast<unsigned char*>(sealed.data());
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int length = 0;
  // The chain stops at the first failed step. The nonce length is set before the key and nonce,
  // and the associated data, passed with a null output, goes in before the text.
  const bool ok =
      context != nullptr &&
      EVP_EncryptInit_ex(context, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_IVLEN, kSealNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(context, nullptr, nullptr, bytes_of(key), bytes_of(nonce)) == 1 &&
      EVP_EncryptUpdate(context, nullptr, &length, bytes_of(associated),
                        static_cast<int>(associated.size())) == 1 &&
      EVP_EncryptUpdate(context, out, &length, bytes_of(plain), static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(context, nullptr, &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, kSealTagSize, out + plain.size()) == 1;
  // Freeing accepts null, so this also covers a failed allocation.
  EVP_CIPHER_CTX_free(context);
  if (!ok) return std::nullopt;
  return sealed;
}

std::optional<std::string> open_sealed_bytes(std::string_view key, std::string_view nonce,
                                             std::string_view associated, std::string_view sealed) {
  // Input shorter than a tag would make the subtraction below wrap around. Input of exactly the
  // tag size is allowed and stands for an empty text.
  if (key.size() != kSealKeySize || nonce.size() != kSealNonceSize || sealed.size() < kSealTagSize)
    return std::nullopt;
  const std::string_view cipher = sealed.substr(0, sealed.size() - kSealTagSize);
  std::string tag(sealed.substr(cipher.size()));
  std::string plain(cipher.size(), '\0');
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int length = 0;
  // The tag must be set before the final step, which compares it. By then plain already holds
  // unverified bytes, so they are returned only when the whole chain succeeded.
  const bool ok = context != nullptr &&
                  EVP_DecryptInit_ex(context, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_IVLEN, kSealNonceSize, nullptr) == 1 &&
                  EVP_DecryptInit_ex(context, nullptr, nullptr, bytes_of(key), bytes_of(nonce)) == 1 &&
                  EVP_DecryptUpdate(context, nullptr, &length, bytes_of(associated),
                                    static_cast<int>(associated.size())) == 1 &&
                  EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &length,
                                    bytes_of(cipher), static_cast<int>(cipher.size())) == 1 &&
                  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, kSealTagSize, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(context, nullptr, &length) == 1;
  EVP_CIPHER_CTX_free(context);
  if (!ok) return std::nullopt;
  return plain;
}

}  // namespace moraven::storage
