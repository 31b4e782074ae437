#pragma once
// The Dropbox sign-in, which returns through the URL scheme callback, and
// the renewal of the access tokens of Dropbox and Google Drive.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/auth.hpp"
#include "core/result.hpp"
#include "platform/http/http.hpp"
#include "storage/storage.hpp"

namespace moraven::cloud {

inline constexpr std::string_view kCloudRedirectUri = "moraven://oauth/callback";

// Makes the verifier and state, keeps them as the pending sign-in (for 300
// seconds, replacing an earlier one) and answers the authorization URL.
[[nodiscard]] Result<std::string> begin_dropbox_sign_in(CloudAuth& auth);

// Checks the callback against the pending sign-in, exchanges the code,
// stores the token and empties the Dropbox index; whether Dropbox is signed in.
[[nodiscard]] Result<bool> complete_dropbox_callback(storage::Storage& storage, CloudAuth& auth,
                                                     std::string_view callback_url);

// One POST of a form to a token endpoint, never repeated.
[[nodiscard]] Result<platform::http::Answer> post_token_form(
    const CloudAuth& auth, const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields);

// A usable access token of Dropbox or Google Drive, renewed with the refresh
// token when it has run out (or is about to).
[[nodiscard]] Result<std::string> cloud_access_token(const CloudAuth& auth, CloudProvider provider);

}  // namespace moraven::cloud
