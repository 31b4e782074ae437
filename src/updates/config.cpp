/*
 * Supplies the settings the updater works with, from values compiled in and one optional file in
 * the configuration folder. The signing key is dug out of the embedded JSON once and kept, while
 * the feed address starts as the built-in one and gives way to the file's. Whatever is absent or
 * malformed yields an empty optional instead of an error, so callers must expect to get no key.
 */
#include "updates/config.hpp"

#include <fstream>
#include <iterator>

#include "platform/folders/known_folders.hpp"
#include "records/json.hpp"

#ifndef MORAVEN_PROGRAM_VERSION
#define MORAVEN_PROGRAM_VERSION "2.0.0"
#endif

namespace moraven::updates {
namespace {

// The public half of the release signing key; the feed and the installers
// are signed outside the program.
constexpr std::string_view configuration_text = R"JSON({
  "build": {
    "features": ["website-updater"]
  },
  "bundle": {
    "createUpdaterArtifacts": true,
    "macOS": {
      "entitlements": "Entitlements.plist",
      "dmg": {
        "background": "dmg-background.tiff",
        "windowSize": { "width": 660, "height": 400 },
        "appPosition": { "x": 180, "y": 170 },
        "applicationFolderPosition": { "x": 480, "y": 170 }
      }
    }
  },
  "plugins": {
    "updater": {
      "pubkey": "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTA4RUJEQzE4RjY4RkM3RQpSV1IrL0dpUHdiMk9VT0RCKzREWE1rYThHMi9TYTNKY0lzMkd0MW5OR0NrTTZoaGlFRUxKaWRGLwo="
    }
  }
}
)JSON";

}  // namespace

std::string_view embedded_update_configuration() { return configuration_text; }

std::optional<std::string> read_updater_public_key(std::string_view configuration) {
  auto parsed = records::parse_json(configuration);
  if (!parsed) return std::nullopt;
  const records::Value* at = &*parsed;
  for (std::string_view key : {"plugins", "updater", "pubkey"}) {
    // Each step needs an object to look into: with {"plugins": []} the second step finds an array,
    // `at` becomes null and the result is none. `at` points into `parsed`, so the text is copied
    // out before that local goes away.
    at = at->is_object() ? at->as_object().find(key) : nullptr;
    if (at == nullptr) return std::nullopt;
  }
  if (!at->is_string()) return std::nullopt;
  return at->as_string();
}

const std::optional<std::string>& updater_public_key() {
  // Initialized on the first call, once even with several threads; a missing key is remembered as
  // well.
  static const std::optional<std::string> key = read_updater_public_key(configuration_text);
  return key;
}

std::optional<std::string> signing_key(const UpdateSettings& settings) {
  // embedded_key decides alone: while it is true, a public_key that is also set has no effect.
  return settings.embedded_key ? updater_public_key() : settings.public_key;
}

std::string_view built_program_version() { return MORAVEN_PROGRAM_VERSION; }

std::optional<std::string> configured_feed_address(const std::filesystem::path& config_folder) {
  std::ifstream in(config_folder / "update-feed.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = records::parse_json(content);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const records::Value* feed = parsed->as_object().find("feed");
  // An empty text counts as no feed, so that {"feed": ""} leaves the built-in address in force
  // instead of clearing it.
  if (feed == nullptr || !feed->is_string() || feed->as_string().empty()) return std::nullopt;
  return feed->as_string();
}

UpdateSettings build_update_settings() {
  UpdateSettings settings;
  settings.feed_address = "https://updates.moraven.de/updates/linux/latest.json";
  if (auto config_folder = platform::folders::config_folder()) {
    if (auto feed = configured_feed_address(*config_folder)) settings.feed_address = std::move(*feed);
  }
  settings.program_version = built_program_version();
  settings.target = "linux-x86_64";
  settings.channel = records::UpdateChannel::website;
  settings.website_page = "https://moraven.de/download";
  settings.website_host = "moraven.de";
  // This build is not distributed through a store: the store channels' pages
  // and the lookup service stay unset, so those channels count as not configured.
  return settings;
}

}  // namespace moraven::updates
