/*
 * Sets up the surroundings of an update test: a throwaway signing key, archives built in memory
 * and an application wired to a local HTTPS server. Signer runs the minisign command in its own
 * temporary folder and hands out keys and signatures as Base64 text, the form the update settings
 * take. ServerFixture points the settings at the server's address and certificate and at the
 * signer's key, then puts them into the application's states before a test body runs. The
 * credential store is set up once per suite, ahead of the fixture objects.
 */
#pragma once
// Test helpers of the update module: a minisign key pair made at test time,
// signatures in the feed's form, installer archives and feeds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "platform/folders/secret_store.hpp"
#include "storage/credential_store.hpp"
#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"
#include "updates/check.hpp"

namespace moraven::updates {
void register_commands(app::CommandRegistry& registry);
}

namespace moraven::updates::test {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error.
inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes above 127 from turning negative, which would put the shifted value
    // outside the alphabet.
    unsigned n =
        (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
  }
  // One or two bytes are left over here. "A" is 65, shifted to the top of 24 bits; its first two
  // groups of six bits are both 16, so the result is "QQ==".
  if (i + 1 == bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16;
    out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// A key pair of minisign without a password.
class Signer {
 public:
  // ok_ holds whether the command ended with status zero. The folder goes into the shell command
  // in single quotes, so its path must not contain one.
  Signer() {
    ok_ = testing::run_command("cd '" + dir_.path().string() +
                               "' && minisign -G -W -p pub.key -s sec.key >/dev/null 2>&1") == 0;
  }
  [[nodiscard]] bool ok() const { return ok_; }
  // The key as the update configuration holds it.
  [[nodiscard]] std::string public_key() const { return base64(slurp(dir_ / "pub.key")); }
  // The signature text of the bytes (prehashed, or over the raw file with `legacy`).
  [[nodiscard]] std::string sign(std::string_view bytes, bool legacy = false) const {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // minisign reads them.
    std::ofstream(dir_ / "file", std::ios::binary) << bytes;
    // Without this a failed run would return the signature of the previous call; now it returns an
    // empty string.
    fs::remove(dir_ / "file.minisig");
    std::string flags = legacy ? "-l " : "";
    testing::run_command("cd '" + dir_.path().string() + "' && minisign -S " + flags +
                         "-s sec.key -m file -x file.minisig -t 'release' >/dev/null 2>&1");
    return base64(slurp(dir_ / "file.minisig"));
  }

 private:
  testing::TempDir dir_;
  bool ok_ = false;
};

// An uncompressed tar archive of (name, content) members.
inline std::string tar(std::initializer_list<std::pair<std::string, std::string>> members) {
  std::string out;
  for (const auto& [name, content] : members) {
    std::string header(512, '\0');
    // The name field has 100 bytes; the mode written at offset 100 would overwrite the rest of a
    // longer name.
    header.replace(0, name.size(), name);
    header.replace(100, 7, "0000644");
    header.replace(108, 7, "0000000");
    header.replace(116, 7, "0000000");
    char size[12];
    // Tar stores sizes as octal text: 600 bytes become "00000001130".
    std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(content.size()));
    header.replace(124, 11, size);
    header.replace(136, 11, "00000000000");
    header[156] = '0';
    header.replace(257, 5, "ustar");
    // The checksum is taken over the header with its own field filled with eight spaces, so they
    // go in before the sum and the digits after it. Six digits and a zero byte replace seven of
    // them; the last space stays.
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    char check[8];
    std::snprintf(check, sizeof check, "%06o", sum);
    header.replace(148, 7, std::string(check, 6) + '\0');
    out += header;
    out += content;
    // Content is filled up to whole blocks of 512: 600 bytes get 424 more. The outer remainder
    // keeps content of exactly 512 bytes from gaining an empty block.
    out.append((512 - content.size() % 512) % 512, '\0');
  }
  // Two blocks of zeros end a tar archive.
  out.append(1024, '\0');
  return out;
}

// An application with the update commands, a local update server and the
// settings of a website build that trusts it and the test key.
class ServerFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = std::make_unique<testing::TempDir>();
    (void)storage::init_credential_store_with(config_->path(),
                                              std::make_unique<platform::folders::MemorySecretStore>());
  }
  ServerFixture() {
    register_commands(app->commands());
    settings->feed_address = server.base() + "/updates/linux/latest.json";
    settings->embedded_key = false;
    settings->public_key = signer.public_key();
    settings->program_version = "2.0.0";
    settings->target = "linux-x86_64";
    settings->trust_anchor = server.ca();
    app->states().put(settings);
    app->states().put(std::make_shared<PendingUpdate>());
  }
  // Shutdown runs in the destructor body, while the members still exist. They then go in reverse
  // order of declaration, so the application is destroyed before the server and the signer.
  ~ServerFixture() override { app->shutdown(); }

  app::Reply call(const std::string& name, const std::string& args = "{}") {
    return app::invoke_command(*app, name, args);
  }

  static inline std::unique_ptr<testing::TempDir> config_;
  Signer signer;
  testing::LocalHttps server;
  std::unique_ptr<app::Application> app = std::make_unique<app::Application>();
  std::shared_ptr<UpdateSettings> settings = std::make_shared<UpdateSettings>();
};

}  // namespace moraven::updates::test
