#pragma once
// The web interface, built into the program: the table of its files and how
// an address of the interface is answered from it. Nothing is read from disk.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moraven::platform::shell {

// One file of the interface's build folder, as the build embedded it.
struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-1a2b3c4d.js"
  const unsigned char* data;
  std::size_t size;
};

// The table the build produced (sorted by path).
std::span<const EmbeddedFile> embedded_files();

// The answer to one request: the entry taken, its MIME type, its headers.
struct ServedAsset {
  std::string path;
  std::span<const unsigned char> bytes;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Looks the path of a request up: the path, then with ".html", then with
// "/index.html", then the start page. Nothing when even that is missing.
std::optional<ServedAsset> serve_asset(std::string_view request_path);

// The entry of an exact path.
const EmbeddedFile* find_embedded_file(std::string_view path);

// "'sha256-...'" for every script of the table, separated by spaces.
const std::string& script_hash_sources();

// By content signature (WebP, WOFF, WOFF2, gzip) where there is one, else by extension.
std::string mime_type_of(std::string_view path, std::span<const unsigned char> bytes);

// Percent-decoding of a path; invalid UTF-8 becomes U+FFFD.
std::string percent_decode_path(std::string_view text);

}  // namespace moraven::platform::shell
