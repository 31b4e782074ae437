#include "app/capabilities.hpp"

namespace moraven::app {

IcloudCapability icloud_capability() { return {false, "iCloud Drive", "Moraven"}; }

CloudCapabilities cloud_capabilities() {
  return {{
              {"dropbox", "Dropbox", true, "appFolder"},
              {"googleDrive", "Google Drive", true, "appDataFolder"},
              {"webdav", "Nextcloud / WebDAV", true, "webdavFolder"},
          },
          true,
          false};
}

}  // namespace moraven::app
