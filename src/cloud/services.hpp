#pragma once
// The build's settings of the cloud providers: their addresses and the
// application's registrations there. This build carries no registration
// with Dropbox or Google, so those two stay unconfigured; tests put their
// local servers and keys in their place, with the certificate they use.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace moraven::cloud {

// The system browser (the default way to show a sign-in page).
bool open_in_system_browser(const std::string& url);

struct CloudServices {
  std::string dropbox_api_base = "https://api.dropboxapi.com/2";
  std::string dropbox_content_base = "https://content.dropboxapi.com/2";
  std::string dropbox_authorize_url = "https://www.dropbox.com/oauth2/authorize";
  std::string dropbox_token_url = "https://api.dropboxapi.com/oauth2/token";
  std::string dropbox_revoke_url = "https://api.dropboxapi.com/2/auth/token/revoke";
  std::string dropbox_app_key;
  std::string google_authorize_url = "https://accounts.google.com/o/oauth2/v2/auth";
  std::string google_token_url = "https://oauth2.googleapis.com/token";
  std::string google_revoke_url = "https://oauth2.googleapis.com/revoke";
  std::string google_drive_base = "https://www.googleapis.com/drive/v3";
  std::string google_upload_base = "https://www.googleapis.com/upload/drive/v3";
  std::string google_client_id;
  std::string google_client_secret;
  // Certificates trusted besides the system's (the tests' servers).
  std::optional<std::filesystem::path> trust_anchor;
  // Opens a sign-in page in the system browser; false when it cannot.
  std::function<bool(const std::string& url)> open_browser = open_in_system_browser;
};

[[nodiscard]] CloudServices cloud_services();
// Replaces the build's settings for the rest of the process (the tests' servers).
void use_cloud_services(CloudServices services);

}  // namespace moraven::cloud
