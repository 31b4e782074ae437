/*
 * Runs a browser sign-in that ends with the browser calling back to a port on this machine.
 * sign_in_steps listens first, builds the sign-in address from the port it was given, opens the
 * browser, and then lets the callback, a cancel and a time limit race. serve_oauth_callback
 * answers connections one after another until a request carries the expected state. The code from
 * that request goes into the grant together with the redirect address and verifier used to ask for
 * it.
 */
#include "browser_sign_in/loopback_callback.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "browser_sign_in/cancel_signal.hpp"
#include "database/sqlite.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "platform/http/http.hpp"

namespace moraven::browser_sign_in {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::size_t kRequestLineLimit = 8192;
constexpr std::chrono::seconds kRequestLineTime{5};

// The request line within its time and size, or nothing.
asio::awaitable<std::optional<std::string>> read_request_line(tcp::socket& socket) {
  // The limit bounds what a client can make this hold: a line that does not end within 8192 bytes
  // fails the read.
  asio::streambuf buffer(kRequestLineLimit);
  asio::steady_timer timer(co_await asio::this_coro::executor, kRequestLineTime);
  std::error_code read_error;
  std::error_code timer_error;
  // Both waits report errors through a variable. The || operator waits for the first success, so a
  // thrown read error would leave it waiting for the timer instead of ending at once.
  const auto outcome =
      co_await (asio::async_read_until(socket, buffer, '\n', asio::redirect_error(asio::use_awaitable, read_error)) ||
                timer.async_wait(asio::redirect_error(asio::use_awaitable, timer_error)));
  if (outcome.index() != 0 || read_error) co_return std::nullopt;
  const std::size_t length = std::get<0>(outcome);
  // The read may have taken in headers as well; length ends just after the newline, so only the
  // first line is copied.
  std::string line(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + length);
  if (line.empty() || line.back() != '\n' || !database::is_valid_utf8(line)) co_return std::nullopt;
  co_return line;
}

// The request target: the second piece of the line split at white space.
std::optional<std::string> request_target(std::string_view line) {
  constexpr std::string_view space = " \t\r\n\v\f";
  const auto method_end = line.find_first_of(space);
  if (method_end == std::string_view::npos) return std::nullopt;
  const auto start = line.find_first_not_of(space, method_end);
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = line.find_first_of(space, start);
  // For "GET /?code=a HTTP/1.1" start is 4 and end is 12, which gives the eight characters
  // "/?code=a". If nothing follows the target, the rest of the line is taken.
  return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// The text is taken by value so that it lives in the coroutine while the write is pending. A
// failed write is ignored, since the sign-in's result does not depend on the browser seeing the
// page.
asio::awaitable<void> answer(tcp::socket& socket, std::string text) {
  std::error_code ignored;
  co_await asio::async_write(socket, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ignored));
  socket.close(ignored);
}

}  // namespace

std::string callback_page(std::string_view provider, bool connected) {
  const i18n::Language language = i18n::interface_language();
  const std::string title = connected
                                ? i18n::translate(language, "core-mail.browserConnectedTitle", {{"provider", provider}})
                                : std::string(i18n::translate(language, "core-mail.browserCancelledTitle"));
  const std::string_view text =
      i18n::translate(language, connected ? "core-mail.browserConnectedText" : "core-mail.browserCancelledText");
  // The doubled braces are literal braces of the style sheet; single ones are places for fmt to
  // fill.
  return fmt::format(
      "<!doctype html><html lang=\"{}\"><meta charset=\"utf-8\"><title>{}</title><style>body{{font:18px "
      "system-ui;max-width:42rem;margin:10vh auto;padding:2rem;color:#10233f}}h1{{font-size:1.6rem}}</style>"
      "<h1>{}</h1><p>{}</p>",
      i18n::language_code(language), title, title, text);
}

asio::awaitable<Result<std::string>> serve_oauth_callback(tcp::acceptor& listener, std::string state,
                                                          std::string provider) {
  for (;;) {
    std::error_code error;
    tcp::socket socket = co_await listener.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::would_block || error == asio::error::try_again) continue;
    if (error)
      co_return fail(i18n::translate("core-mail.callbackUnaccepted", {{"provider", provider}, {"error", error.message()}}));
    const auto line = co_await read_request_line(socket);
    const auto target = line ? request_target(*line) : std::nullopt;
    // The request line normally holds only a path and query, so a host is put in front to make a
    // complete URL for parsing.
    const auto url = target ? platform::http::parse_url("http://localhost" + *target) : std::nullopt;
    // An unusable or slow request costs only its own connection; the wait for the real callback
    // goes on.
    if (!url) {
      socket.close(error);
      continue;
    }
    // Browsers also ask for things such as an icon. A request without this sign-in's state gets a
    // 404 and does not end the wait.
    if (!callback_state_matches(url->full, state)) {
      co_await answer(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      continue;
    }
    // A matching callback can still carry a refusal instead of a code. The browser then gets the
    // cancelled page and the caller the error. The page is sent before returning, because the
    // caller closes the listener next.
    auto code = authorization_code_from_callback(url->full, state, provider);
    const std::string page = callback_page(provider, code.has_value());
    co_await answer(socket, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                        "Content-Length: {}\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n{}",
                                        page.size(), page));
    co_return code;
  }
}

namespace {

asio::awaitable<Result<AuthorizationGrant>> sign_in_steps(LoopbackSignIn sign_in) {
  const std::string& provider = sign_in.request.provider;
  const auto executor = co_await asio::this_coro::executor;
  tcp::acceptor listener(executor);
  std::error_code error;
  // Port 0 lets the system pick a free port, which local_endpoint reports after binding. Listening
  // has to start before the browser opens, or a quick callback would find nobody there.
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  listener.open(loopback.protocol(), error);
  if (!error) listener.bind(loopback, error);
  if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
  if (error)
    co_return fail(i18n::translate("core-mail.callbackUnstarted", {{"provider", provider}, {"error", error.message()}}));
  const tcp::endpoint bound = listener.local_endpoint(error);
  if (error)
    co_return fail(i18n::translate("core-mail.callbackInvalid", {{"provider", provider}, {"error", error.message()}}));
  AuthorizationGrant grant;
  grant.redirect_uri = fmt::format("http://{}:{}", sign_in.redirect_host, bound.port());
  grant.code_verifier = random_url_token(96);
  // The state stays local and is compared with the callback, whereas the verifier is returned in
  // the grant.
  const std::string state = random_url_token(48);
  auto url = authorization_url(sign_in.request, grant.redirect_uri, grant.code_verifier, state);
  if (!url) co_return fail(url.error());
  if (!sign_in.open_browser || !sign_in.open_browser(*url))
    co_return fail(i18n::translate("core-mail.signInUnopenable", {{"provider", provider}}));

  const auto cancel = browser_sign_in_cancel().subscribe();
  asio::steady_timer limit(executor, sign_in.limit);
  std::error_code timer_error;
  // The first to finish cancels the others: index 0 is the callback, 1 the cancel signal and 2 the
  // time limit.
  auto outcome = co_await (serve_oauth_callback(listener, state, provider) || cancel->wait() ||
                           limit.async_wait(asio::redirect_error(asio::use_awaitable, timer_error)));
  // Closed before the outcome is looked at, so the port is released in all three cases.
  listener.close(error);
  if (outcome.index() == 1)
    co_return fail(i18n::translate("core-mail.signInCancelled", {{"provider", provider}}));
  if (outcome.index() == 2)
    co_return fail(i18n::translate("core-mail.signInTimedOut",
                                   {{"provider", provider}, {"minutes", sign_in.limit.count() / 60}}));
  auto code = std::move(std::get<0>(outcome));
  if (!code) co_return fail(code.error());
  grant.code = std::move(*code);
  co_return grant;
}

}  // namespace

asio::awaitable<Result<AuthorizationGrant>> sign_in_through_browser(LoopbackSignIn sign_in) {
  // The request is moved into the steps' coroutine, which keeps it alive across their waits.
  co_return co_await app::on_own_strand(sign_in_steps(std::move(sign_in)));
}

}  // namespace moraven::browser_sign_in
