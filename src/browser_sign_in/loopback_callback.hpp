#pragma once
// The browser sign-in through a loopback redirect: a one-shot HTTP listener
// on 127.0.0.1 that takes the browser's redirect, shows the person a short
// page in the interface language, and hands back the authorization code.
//
// An owner (the Microsoft mail sign-in, the Google Drive sign-in) calls
// `sign_in_through_browser` and exchanges the grant's code at its token
// endpoint itself, with the grant's redirect URI and verifier, reading the
// answer with `platform::http::request_oauth_token`.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "browser_sign_in/oauth_steps.hpp"
#include "core/result.hpp"

namespace moraven::browser_sign_in {

// The page the browser shows once the wait has ended: the connected page,
// or the cancelled one (an error, a wrong state, no code).
[[nodiscard]] std::string callback_page(std::string_view provider, bool connected);

// Accepts connections on the bound listener one after another until one
// carries `state` in its query, answers it with the page and returns its
// code or why there is none. Connections without the state get an empty
// 404; ones that send no request line within 5 seconds are closed.
// "core-mail.callbackUnaccepted" when a connection cannot be accepted.
[[nodiscard]] asio::awaitable<Result<std::string>> serve_oauth_callback(asio::ip::tcp::acceptor& listener,
                                                                        std::string state, std::string provider);

struct LoopbackSignIn {
  AuthorizationRequest request;
  // The host named in the redirect URI ("127.0.0.1" or "localhost"); the
  // listener binds 127.0.0.1 either way.
  std::string redirect_host = "127.0.0.1";
  // Shows the sign-in page; false when it cannot be opened.
  std::function<bool(const std::string& url)> open_browser;
  std::chrono::seconds limit{300};
};

// What the token request needs besides the client's own fields.
struct AuthorizationGrant {
  std::string code;
  std::string redirect_uri;
  std::string code_verifier;
};

// Binds the listener, opens the sign-in page and waits for the callback, the
// time limit ("core-mail.signInTimedOut") or the cancel signal
// ("core-mail.signInCancelled"), whichever comes first. The listener is
// closed when the wait ends.
[[nodiscard]] asio::awaitable<Result<AuthorizationGrant>> sign_in_through_browser(LoopbackSignIn sign_in);

}  // namespace moraven::browser_sign_in
