#include "app/capabilities.hpp"

namespace moraven::app {

IcloudCapability icloud_capability() { return {false, "iCloud Drive", "Moraven"}; }

CloudCapabilities cloud_capabilities() {
  // No provider counts as configured while this build carries no cloud sign-in
  // or sync commands, so the interface never offers a connection that cannot work.
  return {{
              {"dropbox", "Dropbox", false, "appFolder"},
              {"googleDrive", "Google Drive", false, "appDataFolder"},
              {"webdav", "Nextcloud / WebDAV", false, "webdavFolder"},
          },
          true,
          false};
}

}  // namespace moraven::app
