/*
 * Translates between provider values, their stored ids and their display names, and reports from
 * cloud_services() which providers can be signed in to.
 */
#include "cloud/providers.hpp"

#include "cloud/services.hpp"
#include "i18n/translate.hpp"

namespace moraven::cloud {

std::string_view provider_id(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::dropbox:
      return "dropbox";
    case CloudProvider::googleDrive:
      return "googleDrive";
    case CloudProvider::webdav:
      return "webdav";
  }
  // Reached only by a value outside the enum, which is then treated as WebDAV.
  return "webdav";
}

std::string_view provider_display_name(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::dropbox:
      return "Dropbox";
    case CloudProvider::googleDrive:
      return "Google Drive";
    case CloudProvider::webdav:
      return "Nextcloud / WebDAV";
  }
  return "Nextcloud / WebDAV";
}

Result<CloudProvider> parse_cloud_provider(std::string_view id) {
  // Compares with provider_id, so parsing follows a change of an id there by itself. "Dropbox"
  // with a capital letter matches none.
  for (CloudProvider provider : kCloudProviders)
    if (provider_id(provider) == id) return provider;
  return fail(i18n::translate("core-storage.cloudProviderUnknown"));
}

std::string cloud_sign_in_subject(CloudProvider provider) {
  return i18n::translate("core-storage.subjectCloudSignIn",
                         {{"provider", std::string(provider_display_name(provider))}});
}

CloudCapabilities cloud_capabilities() {
  const CloudServices services = cloud_services();
  CloudCapabilities capabilities;
  // These ids and names are written out again and have to stay equal to those of provider_id and
  // provider_display_name. Google Drive needs both the id and the secret, so one alone leaves it
  // unconfigured.
  capabilities.providers = {
      {"dropbox", "Dropbox", !services.dropbox_app_key.empty(), "appFolder"},
      {"googleDrive", "Google Drive", !services.google_client_id.empty() && !services.google_client_secret.empty(),
       "appDataFolder"},
      {"webdav", "Nextcloud / WebDAV", true, "webdavFolder"},
  };
  return capabilities;
}

}  // namespace moraven::cloud
