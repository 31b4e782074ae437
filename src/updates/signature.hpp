#pragma once
// Detached signatures in the minisign format: Ed25519 over the BLAKE2b-512
// digest of the file ("ED"), with a global signature over the trusted comment.

#include <optional>
#include <string>
#include <string_view>

namespace moraven::updates {

// Standard Base64 with padding, after trimming white space; none when it does not decode.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);


// True only when every part of the signature holds for these bytes and this
// public key (the Base64 form of a public key file). Never an error.
[[nodiscard]] bool verify_detached_signature(std::string_view signed_bytes, std::string_view signature_text,
                                             std::string_view public_key_text);

}  // namespace moraven::updates
