#pragma once
// The cloud providers the vault can be kept at, their ids and display names,
// and what this build offers of them.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/json_form.hpp"

namespace moraven::cloud {

enum class CloudProvider { dropbox, googleDrive, webdav };

inline constexpr std::array<CloudProvider, 3> kCloudProviders = {CloudProvider::dropbox, CloudProvider::googleDrive,
                                                                 CloudProvider::webdav};

// "dropbox", "googleDrive", "webdav": the form in arguments, answers, the
// index tables and the credential store.
std::string_view provider_id(CloudProvider provider);
// "Dropbox", "Google Drive", "Nextcloud / WebDAV": {provider} in messages.
std::string_view provider_display_name(CloudProvider provider);

// Only the exact id (letter case included); otherwise "core-storage.cloudProviderUnknown".
[[nodiscard]] Result<CloudProvider> parse_cloud_provider(std::string_view id);

// "core-storage.subjectCloudSignIn" with the display name.
std::string cloud_sign_in_subject(CloudProvider provider);

struct CloudProviderCapability {
  std::string provider;
  std::string displayName;
  bool configured = false;
  std::string storageMode;
};

struct CloudCapabilities {
  std::vector<CloudProviderCapability> providers;
  bool desktop = true;
  bool combinedPicker = false;
};

constexpr auto record_form(records::FormOf<CloudProviderCapability>) {
  return records::record("CloudProviderCapability", records::Strict,
                         records::always("provider", &CloudProviderCapability::provider),
                         records::always("displayName", &CloudProviderCapability::displayName),
                         records::always("configured", &CloudProviderCapability::configured),
                         records::always("storageMode", &CloudProviderCapability::storageMode));
}

constexpr auto record_form(records::FormOf<CloudCapabilities>) {
  return records::record("CloudCapabilities", records::Strict,
                         records::always("providers", &CloudCapabilities::providers),
                         records::always("desktop", &CloudCapabilities::desktop),
                         records::always("combinedPicker", &CloudCapabilities::combinedPicker));
}

// The three providers in their order. A provider counts as configured when
// this build can sign in to it: WebDAV always, Dropbox with an app key,
// Google Drive with a client id and secret. The sign-in state plays no part.
CloudCapabilities cloud_capabilities();

}  // namespace moraven::cloud
