#pragma once
// The stored sign-in of a Microsoft mail account (`Token`, in the credential
// store under "de.moraven.mail.microsoft" and the account's credential id)
// and what keeps its access token usable through one mail operation: the
// token state, the renewal before use and once after a 401 answer, and the
// Graph request that carries the bearer token to the Graph address only.
// Everything here blocks on the network: run it on the blocking pool.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/http/http.hpp"
#include "records/json.hpp"

namespace moraven::mail_graph {

inline constexpr std::string_view kMicrosoftProvider = "Microsoft";
inline constexpr std::string_view kMicrosoftTokenService = "de.moraven.mail.microsoft";

struct Token {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::string> expiresAt;
  bool canSend = false;
};

// Lenient: a newer program's token with more keys stays usable here; a
// missing `accessToken` or `canSend`, a wrong type or a repeated key is damage.
constexpr auto record_form(records::FormOf<Token>) {
  return records::record("Token", records::Lenient, records::always("accessToken", &Token::accessToken),
                         records::optional("refreshToken", &Token::refreshToken),
                         records::optional("expiresAt", &Token::expiresAt),
                         records::always("canSend", &Token::canSend));
}

// "offline_access openid profile email User.Read Mail.Read", and " Mail.Send" when sending.
[[nodiscard]] std::string microsoft_mail_scopes(bool can_send);

[[nodiscard]] Result<std::optional<Token>> read_mail_token(const std::string& credential_id);
[[nodiscard]] Status write_mail_token(const std::string& credential_id, const Token& token);
// "core-mail.signInNotRemoved" when the entry cannot be deleted.
[[nodiscard]] Status forget_mail_sign_in(const std::string& credential_id);
[[nodiscard]] std::string mail_provider_disconnected();

// The access token of one mail operation. Requests read it when they are
// built; the first 401 answer renews it once for the whole operation.
class MailTokenState {
 public:
  MailTokenState(std::optional<std::string> credential_id, platform::http::Client client, std::string access_token)
      : credential_id_(std::move(credential_id)), client_(std::move(client)), access_token_(std::move(access_token)) {}

  [[nodiscard]] std::string access_token() const;
  [[nodiscard]] const platform::http::Client& client() const { return client_; }
  // A renewed token after a 401 answer, at most once per state; none when
  // the state may not renew (the sign-in's own profile read), already did,
  // or the stored sign-in has no refresh token.
  [[nodiscard]] Result<std::optional<std::string>> refresh();

 private:
  std::optional<std::string> credential_id_;
  platform::http::Client client_;
  mutable std::mutex mutex_;
  std::string access_token_;
  std::atomic<bool> renewed_{false};
};

// A token state for the stored token, renewed first when it runs out
// (60 seconds early when it can be renewed).
[[nodiscard]] Result<std::shared_ptr<MailTokenState>> mail_access_token(const Token& token,
                                                                        const platform::http::Client& client,
                                                                        const std::string& credential_id);

// The request with the current bearer token through the retrying sender,
// repeated once with a renewed token after a 401 answer. The token goes only
// to the Graph address of the settings; any other address is refused.
[[nodiscard]] Result<platform::http::Answer> graph_request_with_retry(const platform::http::RepeatableRequest& request,
                                                                      MailTokenState& state, std::string_view context);

// Whether the address lies below the Graph address of the settings (same
// scheme, host and port), the only place a bearer token is sent.
[[nodiscard]] bool is_graph_address(std::string_view address);

}  // namespace moraven::mail_graph
