#pragma once
// The OAuth pieces every browser sign-in with PKCE shares: the random
// verifier and state, the authorization URL, the checks of a callback URL,
// and whether a stored token counts as expired. Pure apart from the clock
// and the random source; safe on any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "platform/http/http.hpp"

namespace moraven::browser_sign_in {

struct AuthorizationRequest {
  std::string provider;  // {provider} in messages
  std::string endpoint;
  std::string client_id;
  std::string scope;
  std::vector<std::pair<std::string, std::string>> extra;  // sent after the standard ones, in order
  std::optional<std::string> login_hint;                    // trimmed; sent when not empty
};

// Lower-case hexadecimal digits of fresh random UUIDs, `length` of them.
std::string random_url_token(std::size_t length);
// The endpoint with the standard parameters, the S256 challenge of the
// verifier, the state and the extra parameters;
// "core-mail.signInAddressInvalid" when the endpoint is no URL.
[[nodiscard]] Result<std::string> authorization_url(const AuthorizationRequest& request, std::string_view redirect_uri,
                                                    std::string_view code_verifier, std::string_view state);
// The URL without query and fragment is exactly the redirect URI.
bool matches_redirect_uri(std::string_view callback, std::string_view redirect_uri);
bool callback_state_matches(std::string_view callback, std::string_view state);
// The code, or why there is none (wrong state, a refusal, no code).
[[nodiscard]] Result<std::string> authorization_code_from_callback(std::string_view callback,
                                                                   std::string_view state,
                                                                   std::string_view provider);
// Expired at or before now (plus 60 seconds when `early`); without expiry
// exactly when `early`; an unreadable expiry counts as expired.
bool token_expires_at(const std::optional<std::string>& expires_at, bool early);

// The POST of the form fields, in their order, to a token endpoint; sent
// once with `Client::send` and read with `platform::http::request_oauth_token`.
[[nodiscard]] platform::http::Request token_request(const std::string& endpoint,
                                                    const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace moraven::browser_sign_in
