/*
 * Answers with fixed values that iCloud Drive is not supported.
 */
#include "app/capabilities.hpp"

namespace moraven::app {

IcloudCapability icloud_capability() { return {false, "iCloud Drive", "Moraven"}; }

}  // namespace moraven::app
