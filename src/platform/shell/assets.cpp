/*
 * Answers requests for the embedded web interface by turning an address into an entry of the
 * path-sorted table, then adding a MIME type and, for pages, a security policy. serve_asset drives
 * it: it trims and decodes the address, tries candidate paths by binary search and ends at the
 * start page. The served bytes are a view into the table, not a copy. The policy needs the hashes
 * of the embedded scripts, which are computed once and then shared.
 */
#include "platform/shell/assets.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/shell/policy.hpp"

namespace moraven::platform::shell {

namespace {

// Only `text` is folded to lower case, and only its ASCII letters, so `suffix` must be passed in
// lower case.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool starts_with_bytes(std::span<const unsigned char> bytes, std::string_view signature,
                       std::size_t offset = 0) {
  // Without this length test, memcmp would read past the end of short content.
  if (bytes.size() < offset + signature.size()) return false;
  return std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
}

bool is_script(std::string_view path) { return ends_with_ci(path, ".js") || ends_with_ci(path, ".mjs"); }

// Appends the UTF-8 text of `bytes`, each invalid sequence replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view bytes) {
  const std::string_view replacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the sequence length: 0xC3 announces 2 bytes, 0xE2 announces 3. A stray
    // continuation byte such as 0x80 gives 0 and counts as invalid.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (valid && length > 1) {
      // Keeps the payload bits of the lead byte. For length 2 the mask is 0xFF >> 3 = 0x1F, so
      // 0xC3 0xA4 becomes (3 << 6) | 0x24 = 0xE4.
      std::uint32_t code = c & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      // The smallest code point for each length rejects overlong forms: 0xC0 0x80 decodes to 0,
      // which is below 0x80.
      const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = code >= least[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    }
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append(replacement);
      // Moves on by one byte only, so a valid character right after a broken lead byte is kept.
      i += 1;
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string sha256_source(std::span<const unsigned char> bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  // Base64 of the 32 digest bytes takes 44 characters, plus a NUL that EVP_EncodeBlock writes but
  // does not count: 45 of these 48 bytes.
  std::array<unsigned char, 48> encoded{};
  int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" +
         std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length)) + "'";
}

}  // namespace

std::string percent_decode_path(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the percent sign; an incomplete or malformed one stays
    // in the path as literal text.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        raw.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  // UTF-8 is checked only after the escapes are decoded, since one character can span several, as
  // in "%C3%A4".
  std::string out;
  append_valid_utf8(out, raw);
  return out;
}

const EmbeddedFile* find_embedded_file(std::string_view path) {
  auto files = embedded_files();
  auto found =
      std::lower_bound(files.begin(), files.end(), path,
                       [](const EmbeddedFile& file, std::string_view wanted) { return file.path < wanted; });
  // lower_bound gives the first entry not less than `path`, which can be a different path.
  if (found == files.end() || found->path != path) return nullptr;
  return &*found;
}

const std::string& script_hash_sources() {
  static const std::string sources = [] {
    std::string joined;
    for (const auto& file : embedded_files()) {
      if (!is_script(file.path)) continue;
      if (!joined.empty()) joined.push_back(' ');
      joined += sha256_source({file.data, file.size});
    }
    return joined;
  }();
  return sources;
}

std::string mime_type_of(std::string_view path, std::span<const unsigned char> bytes) {
  // The signatures are skipped for SVG, so a gzip-compressed one keeps its image type.
  if (!ends_with_ci(path, ".svg")) {
    if (starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes, "WEBP", 8)) return "image/webp";
    if (starts_with_bytes(bytes, "wOFF") || starts_with_bytes(bytes, "wOF2")) return "application/font-woff";
    if (starts_with_bytes(bytes, "\x1f\x8b")) return "application/gzip";
  }
  struct Kind {
    std::string_view extension, mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},     {".webp", "image/webp"},
      {".woff", "font/woff"},        {".woff2", "font/woff2"},      {".gz", "application/gzip"},
      {".txt", "text/plain"},        {".json", "application/json"}, {".png", "image/png"},
      {".wasm", "application/wasm"}, {".ico", "image/x-icon"},
  };
  for (const auto& kind : kinds) {
    if (ends_with_ci(path, kind.extension)) return std::string(kind.mime);
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(std::string_view request_path) {
  // The query is cut off before decoding, so an escaped "%3F" stays part of the path.
  auto path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode_path(path);
  // "/" is empty by now, and "//" has become "/"; both mean the start page.
  if (decoded.empty() || decoded == "/") decoded = "/index.html";
  if (!decoded.starts_with('/')) decoded.insert(decoded.begin(), '/');

  const EmbeddedFile* file = nullptr;
  for (const auto& candidate :
       {decoded, decoded + ".html", decoded + "/index.html", std::string("/index.html")}) {
    if ((file = find_embedded_file(candidate)) != nullptr) break;
  }
  if (file == nullptr) return std::nullopt;

  ServedAsset served;
  served.path = std::string(file->path);
  served.bytes = {file->data, file->size};
  served.mime_type = mime_type_of(file->path, served.bytes);
  if (ends_with_ci(file->path, ".html"))
    served.headers.emplace_back("Content-Security-Policy", content_security_policy(script_hash_sources()));
  return served;
}

}  // namespace moraven::platform::shell
