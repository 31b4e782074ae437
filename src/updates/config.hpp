#pragma once
// The build's update settings: the embedded update configuration with the
// signing key, the feed address, the program version, the target and the
// distribution channel.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/updates.hpp"

namespace moraven::updates {

// The embedded update configuration as compiled into the program.
[[nodiscard]] std::string_view embedded_update_configuration();
// The `plugins` > `updater` > `pubkey` text of a configuration, or none.
[[nodiscard]] std::optional<std::string> read_updater_public_key(std::string_view configuration);
// The key of the embedded configuration, read once per process.
[[nodiscard]] const std::optional<std::string>& updater_public_key();

struct UpdateSettings {
  std::string feed_address;
  // The embedded key unless a key of its own is set (the tests' key pairs).
  bool embedded_key = true;
  std::optional<std::string> public_key;
  std::string program_version;
  std::string target;  // operating system and processor, "linux-x86_64"
  records::UpdateChannel channel = records::UpdateChannel::website;
  // Store pages of the channels that update through a store, and the host each must have.
  std::string website_page, website_host;
  std::string app_store_page, app_store_host;
  std::string play_store_page, play_store_host;
  std::string app_store_lookup;  // the lookup service's address
  // Certificates trusted besides the system store (the local servers of the tests).
  std::optional<std::filesystem::path> trust_anchor;
};

// The key the feed and installers are checked against.
[[nodiscard]] std::optional<std::string> signing_key(const UpdateSettings& settings);

// The version this program was built as.
[[nodiscard]] std::string_view built_program_version();

// The feed a configuration folder names in "update-feed.json" ({"feed": "<address>"}), for a
// private mirror or a test that must stay on the machine; nothing when the file is absent or unreadable.
[[nodiscard]] std::optional<std::string> configured_feed_address(const std::filesystem::path& config_folder);

// The settings this build was made with, with the feed the configuration folder names.
[[nodiscard]] UpdateSettings build_update_settings();

inline constexpr std::string_view kApplicationId = "de.moraven.organizer";

}  // namespace moraven::updates
