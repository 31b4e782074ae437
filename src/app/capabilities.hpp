#pragma once
// The fixed answer of the desktop build about iCloud Drive, which it lacks.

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

// iCloud Drive is not offered on this platform.
IcloudCapability icloud_capability();

}  // namespace moraven::app
