#pragma once
// The fixed answers of the desktop build about platform services it lacks or
// offers: iCloud Drive and the cloud providers.

#include <string>
#include <vector>

#include "records/json_form.hpp"

namespace moraven::app {

struct IcloudCapability {
  bool supported = false;
  std::string displayName;
  std::string containerName;
};

constexpr auto record_form(records::FormOf<IcloudCapability>) {
  return records::record("IcloudCapability", records::Strict,
                         records::always("supported", &IcloudCapability::supported),
                         records::always("displayName", &IcloudCapability::displayName),
                         records::always("containerName", &IcloudCapability::containerName));
}

struct CloudProviderCapability {
  std::string provider;
  std::string displayName;
  bool configured = false;
  std::string storageMode;
};

constexpr auto record_form(records::FormOf<CloudProviderCapability>) {
  return records::record("CloudProviderCapability", records::Strict,
                         records::always("provider", &CloudProviderCapability::provider),
                         records::always("displayName", &CloudProviderCapability::displayName),
                         records::always("configured", &CloudProviderCapability::configured),
                         records::always("storageMode", &CloudProviderCapability::storageMode));
}

struct CloudCapabilities {
  std::vector<CloudProviderCapability> providers;
  bool desktop = false;
  bool combinedPicker = false;
};

constexpr auto record_form(records::FormOf<CloudCapabilities>) {
  return records::record("CloudCapabilities", records::Strict,
                         records::always("providers", &CloudCapabilities::providers),
                         records::always("desktop", &CloudCapabilities::desktop),
                         records::always("combinedPicker", &CloudCapabilities::combinedPicker));
}

// iCloud Drive is not offered on this platform.
IcloudCapability icloud_capability();

// Dropbox, Google Drive and WebDAV, all configured, in that order.
CloudCapabilities cloud_capabilities();

}  // namespace moraven::app
