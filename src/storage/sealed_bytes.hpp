#pragma once
// Authenticated encryption with ChaCha20-Poly1305 (256-bit key, 96-bit
// nonce, 128-bit tag), with associated data that the tag also covers.

#include <optional>
#include <string>
#include <string_view>

namespace moraven::storage {

inline constexpr std::size_t kSealKeySize = 32;
inline constexpr std::size_t kSealNonceSize = 12;
inline constexpr std::size_t kSealTagSize = 16;

// The ciphertext followed by the tag; none for a key or nonce of the wrong size.
[[nodiscard]] std::optional<std::string> seal_bytes(std::string_view key, std::string_view nonce,
                                                    std::string_view associated, std::string_view plain);
// The plaintext; none when the key, the nonce, the associated data or the bytes do not fit.
[[nodiscard]] std::optional<std::string> open_sealed_bytes(std::string_view key, std::string_view nonce,
                                                           std::string_view associated,
                                                           std::string_view sealed);

}  // namespace moraven::storage
