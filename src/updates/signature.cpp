/*
 * Checks a detached signature over a block of bytes against a public key, where both arrive as
 * Base64 of a small text file. verify_detached_signature unwraps the two files into lines, decodes
 * the Base64 lines inside them into fixed byte layouts and compares their key ids. It then makes
 * two Ed25519 checks with the same key: one over the digest of the bytes, one over the first
 * signature joined with the trusted comment. The helpers report failure as an empty result or
 * false, and the first part that does not hold ends the check with false.
 */
#include "updates/signature.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "database/sqlite.hpp"

namespace moraven::updates {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\f\v";
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Lines split at line feeds; a carriage return before one is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the text passed in, so that text has to outlive them. "a\r\nb\n" gives
  // "a" and "b"; an empty text gives one empty line.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // After a final line feed start equals the size; substr is still valid there and yields the
  // empty line that is dropped below.
  while (start <= text.size()) {
    auto at = text.find('\n', start);
    std::string_view line =
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  // A final line feed ends the last line rather than opening another.
  if (!out.empty() && out.back().empty() && !text.empty() && text.back() == '\n') out.pop_back();
  return out;
}

std::optional<std::string> base64_text(std::string_view text) {
  auto decoded = decode_base64(text);
  if (!decoded || !database::is_valid_utf8(*decoded)) return std::nullopt;
  return decoded;
}

bool ed25519_verify(const std::string& key, std::string_view message, std::string_view signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the digest type stays null and the message goes through
  // the one-shot EVP_DigestVerify.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_blake2b512(), nullptr) != 1 || length != 64)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(digest), length);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  text = trim(text);
  // Trimming touches the ends alone; white space inside the text fails the alphabet test below.
  // Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // Padding may stand in the last two places, and in the next-to-last one only when another "="
    // follows: "QQ==" passes, "QQ=A" does not.
    bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!alphabet && !padding) return std::nullopt;
  }
  std::string out(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t pad = 0;
  // EVP_DecodeBlock counts padding as decoded zero bytes. "QQ==" returns 3; taking off 2 leaves
  // the single byte "A".
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

bool verify_detached_signature(std::string_view signed_bytes, std::string_view signature_text,
                               std::string_view public_key_text) {
  auto key_file = base64_text(public_key_text);
  if (!key_file) return false;
  auto key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return false;
  auto key = decode_base64(key_lines[1]);
  // Layout of the 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the public key. The
  // signature below has the same head and then 64 bytes, 74 in all.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return false;

  auto signature_file = base64_text(signature_text);
  if (!signature_file) return false;
  auto lines = lines_of(*signature_file);
  if (lines.size() != 4) return false;
  auto signature = decode_base64(lines[1]);
  if (!signature || signature->size() != 74) return false;
  constexpr std::string_view prefix = "trusted comment: ";
  if (!lines[2].starts_with(prefix)) return false;
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return false;

  std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "ED") return false;  // signatures over the raw file are not accepted
  // The ids have to match before either Ed25519 check is made.
  if (signature->substr(2, 8) != key->substr(2, 8)) return false;

  std::string public_key = key->substr(10, 32);
  auto digest = blake2b512(signed_bytes);
  if (!digest || !ed25519_verify(public_key, *digest, std::string_view(*signature).substr(10, 64)))
    return false;
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a changed comment fails here even when the file's digest holds.
  std::string global_message = signature->substr(10, 64);
  global_message += lines[2].substr(prefix.size());
  return ed25519_verify(public_key, global_message, *global);
}

}  // namespace moraven::updates
