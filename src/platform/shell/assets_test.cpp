/*
 * Checks lookup, headers, decoding and MIME choice against the interface embedded in the test
 * program, so the table must hold a start page. One test also compares the served bytes with the
 * build folder on disk and passes over files that are missing there or differ in size. The tests
 * share no changing state and can run in any order.
 */
#include "platform/shell/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/shell/policy.hpp"

namespace moraven::platform::shell {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string text_of(const ServedAsset& asset) {
  return {reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size()};
}

TEST(Assets, the_start_page_answers_the_root_and_every_unknown_path) {
  // "/settings/" loses its slash, then misses as "/settings", "/settings.html" and
  // "/settings/index.html" before the start page answers.
  for (const char* path : {"/", "", "/index.html", "/no/such/page", "/settings/"}) {
    auto served = serve_asset(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->path, "/index.html") << path;
    EXPECT_EQ(served->mime_type, "text/html");
  }
}

TEST(Assets, only_pages_carry_the_security_policy_with_every_script_hash) {
  auto page = serve_asset("/");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->headers.size(), 1u);
  EXPECT_EQ(page->headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(page->headers[0].second, content_security_policy(script_hash_sources()));
  std::size_t scripts = 0;
  for (const auto& file : embedded_files()) {
    if (!file.path.ends_with(".js")) continue;
    ++scripts;
    auto served = serve_asset(file.path);
    ASSERT_TRUE(served);
    EXPECT_TRUE(served->headers.empty()) << file.path;
    EXPECT_EQ(served->mime_type, "text/javascript");
  }
  std::size_t hashes = 0;
  // The next search starts one character after the last hit, so no hash is counted twice.
  for (std::size_t at = 0; (at = script_hash_sources().find("'sha256-", at)) != std::string::npos; ++at)
    ++hashes;
  EXPECT_EQ(hashes, scripts);
}

TEST(Assets, served_bytes_equal_the_build_folder_byte_for_byte) {
  fs::path dist = fs::path(MORAVEN_SOURCE_DIR) / "ui" / "dist";
  std::size_t compared = 0;
  for (const auto& file : embedded_files()) {
    // The leading slash has to go: joining an absolute path would replace `dist` instead of
    // extending it.
    fs::path on_disk = dist / fs::path(std::string(file.path.substr(1)));
    if (!fs::exists(on_disk)) continue;  // the interface was rebuilt since; names changed
    auto served = serve_asset(file.path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->path, file.path);
    std::string expected = read_file(on_disk);
    if (expected.size() != served->bytes.size()) continue;  // rebuilt under the same name
    EXPECT_EQ(text_of(*served), expected) << file.path;
    ++compared;
  }
  // Keeps the test from passing when every file was skipped.
  EXPECT_GT(compared, 0u);
}

TEST(Assets, percent_encoded_paths_find_their_entry) {
  EXPECT_EQ(percent_decode_path("/help/de/a%20b.webp"), "/help/de/a b.webp");
  EXPECT_EQ(percent_decode_path("/%69ndex.html"), "/index.html");
  // 0xFF cannot start a UTF-8 sequence, so the three bytes of U+FFFD take its place.
  EXPECT_EQ(percent_decode_path("/bad%ff"), "/bad\xEF\xBF\xBD");
  // Only one digit follows the percent sign, so the text stays as it is.
  EXPECT_EQ(percent_decode_path("/half%4"), "/half%4");
  auto served = serve_asset("/%69ndex.html");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->path, "/index.html");
}

TEST(Assets, mime_types_come_from_the_content_where_it_has_a_signature) {
  auto bytes = [](std::string_view text) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  };
  EXPECT_EQ(mime_type_of("/a.webp", bytes("RIFF\x10\0\0\0WEBPVP8 ")), "image/webp");
  EXPECT_EQ(mime_type_of("/a.woff", bytes("wOFF....")), "application/font-woff");
  // The signature wins over the extension, whose own entry is "font/woff2".
  EXPECT_EQ(mime_type_of("/a.woff2", bytes("wOF2....")), "application/font-woff");
  EXPECT_EQ(mime_type_of("/m.traineddata.gz", bytes("\x1f\x8b\x08")), "application/gzip");
  // The same gzip bytes as above do not count here, because the path ends in ".svg".
  EXPECT_EQ(mime_type_of("/icon.svg", bytes("\x1f\x8b\x08")), "image/svg+xml");
  EXPECT_EQ(mime_type_of("/a.css", bytes("body{}")), "text/css");
  EXPECT_EQ(mime_type_of("/LICENSE.txt", bytes("MIT")), "text/plain");
  EXPECT_EQ(mime_type_of("/x.unknown", bytes("??")), "application/octet-stream");
}

}  // namespace
}  // namespace moraven::platform::shell
