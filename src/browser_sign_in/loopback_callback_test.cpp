/*
 * Drives the sign-in end to end over real loopback sockets. The sign-in coroutine runs on the
 * test's thread inside `io.run()`, while a second thread plays the browser and learns the port and
 * state from the URL handed to `open_browser`. `sign_in` joins the two and collects the grant, the
 * URL and the raw answers, which the tests compare with `callback_page` and the translated
 * messages. The cancel, time limit and unopenable cases need no browser thread, so they spawn the
 * coroutine themselves.
 */
#include "browser_sign_in/loopback_callback.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "browser_sign_in/cancel_signal.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "platform/http/http.hpp"

namespace moraven::browser_sign_in {
namespace {

using asio::ip::tcp;

// The port of the redirect URI the sign-in page was opened with.
unsigned short redirect_port(const std::string& url) {
  // "redirect_uri=" is 13 characters long. The value is still percent-encoded, so
  // "http%3A%2F%2Flocalhost%3A5000" must be decoded before a colon can be searched for; the last
  // colon is then the one before the port, not the one after the scheme.
  const auto at = url.find("redirect_uri=");
  const auto end = url.find('&', at);
  const std::string uri = platform::http::percent_decoded(url.substr(at + 13, end - at - 13)).value();
  return static_cast<unsigned short>(std::stoi(uri.substr(uri.rfind(':') + 1)));
}

std::string state_of(const std::string& url) {
  // "&state=" is 7 characters long, and its ampersand keeps the match at the start of a parameter
  // name. When the state is the last parameter, the second `find` gives `npos` and `substr` takes
  // the rest of the URL.
  const auto at = url.find("&state=") + 7;
  return url.substr(at, url.find('&', at) - at);
}

// What a browser does: one request line to the loopback port, the whole answer read.
std::string browse(unsigned short port, const std::string& request_line) {
  // The calls below block, so this context only owns the socket and is never run.
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  // The caller's request line brings its own line break; the empty line after the Host header ends
  // the request head.
  asio::write(socket, asio::buffer(request_line + "Host: localhost\r\n\r\n"));
  std::string answer;
  std::error_code error;
  // The read goes on until the listener closes the connection, so an end-of-file error is the
  // normal outcome. Taking it in `error` keeps it from being thrown, and `answer` holds what came
  // before it.
  asio::read(socket, asio::dynamic_buffer(answer), error);
  return answer;
}

struct SignInRun {
  // Starts as a failure, so that a coroutine which ends without assigning a grant shows up as "not
  // finished" in the assertions.
  Result<AuthorizationGrant> grant = fail(std::string("not finished"));
  std::vector<std::string> answers;
  std::string url;
};

// Runs a sign-in whose browser sends the given request lines, `{state}` filled with the sign-in's state.
SignInRun sign_in(std::vector<std::string> lines, std::string redirect_host = "127.0.0.1",
            std::chrono::seconds limit = std::chrono::seconds(20)) {
  asio::io_context io;
  SignInRun run;
  std::thread browser;
  LoopbackSignIn request{{"Microsoft", "https://login.example/authorize", "client", "Mail.Read", {}, std::nullopt},
                         redirect_host,
                         [&](const std::string& url) {
                           run.url = url;
                           // The browser needs its own thread: its blocking reads would otherwise
                           // stall the thread that has to serve the answers. `lines` and `url` are
                           // copied because the callback returns while the thread still uses them;
                           // `run` may be a reference because the thread is joined before `run` is
                           // returned.
                           browser = std::thread([&run, lines, url] {
                             for (std::string line : lines) {
                               // "{state}" is 7 characters long; a line without it is sent
                               // unchanged.
                               if (const auto at = line.find("{state}"); at != std::string::npos)
                                 line.replace(at, 7, state_of(url));
                               run.answers.push_back(browse(redirect_port(url), line));
                             }
                           });
                           return true;
                         },
                         limit};
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { run.grant = co_await sign_in_through_browser(std::move(request)); },
      asio::detached);
  io.run();
  // The thread exists only if `open_browser` was called, and joining one that was never started
  // throws. The join also makes `answers` complete before it is read.
  if (browser.joinable()) browser.join();
  return run;
}

TEST(LoopbackSignIn, requests_without_the_state_get_a_404_and_the_callback_with_it_ends_the_wait_with_its_code) {
  // The first request has no state and the second a wrong one beside a code; neither may end the
  // wait. The third succeeds with POST and an arbitrary path, so only the query decides.
  const SignInRun run = sign_in({"GET /favicon.ico HTTP/1.1\r\n", "GET /?state=wrong&code=x HTTP/1.1\r\n",
                           "POST /any/path?code=abc&state={state} HTTP/1.1\r\n"},
                          "localhost");
  ASSERT_TRUE(run.grant.has_value()) << run.grant.error();
  EXPECT_EQ(run.grant->code, "abc");
  EXPECT_EQ(run.grant->redirect_uri, "http://localhost:" + std::to_string(redirect_port(run.url)));
  EXPECT_EQ(run.grant->code_verifier.size(), 96u);
  ASSERT_EQ(run.answers.size(), 3u);
  // Both early requests get the same bare 404, which tells the sender nothing about what was
  // missing.
  for (int i : {0, 1}) EXPECT_EQ(run.answers[i], "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  const std::string page = callback_page("Microsoft", true);
  EXPECT_EQ(run.answers[2], "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                std::to_string(page.size()) +
                                "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + page);
  EXPECT_NE(page.find("<title>Moraven ist mit Microsoft verbunden</title>"), std::string::npos);
}

TEST(LoopbackSignIn, a_refusal_or_a_missing_code_ends_the_wait_with_the_cancelled_page) {
  struct Case {
    std::string line;
    std::string error;
  };
  // Both lines carry the right state, so they do end the wait, but without a grant. In the first,
  // the description is reported instead of the error code, with its plus sign decoded to a space.
  const std::vector<Case> cases = {
      {"GET /?state={state}&error=access_denied&error_description=Not+allowed HTTP/1.1\r\n",
       i18n::translate("core-mail.signInDenied", {{"provider", "Microsoft"}, {"error", "Not allowed"}})},
      {"GET /?state={state} HTTP/1.1\r\n", i18n::translate("core-mail.signInNoCode", {{"provider", "Microsoft"}})},
  };
  for (const auto& c : cases) {
    const SignInRun run = sign_in({c.line});
    ASSERT_FALSE(run.grant.has_value());
    EXPECT_EQ(run.grant.error(), c.error);
    ASSERT_EQ(run.answers.size(), 1u);
    EXPECT_TRUE(run.answers[0].ends_with(callback_page("Microsoft", false)));
    EXPECT_EQ(run.answers[0].find("Not allowed"), std::string::npos);  // the provider's words stay off the page
  }
}

TEST(LoopbackSignIn, the_page_is_in_the_interface_language) {
  i18n::set_interface_language(i18n::Language::en);
  const std::string page = callback_page("Google", true);
  // The language is held outside the page call, so it is put back for the tests that expect the
  // default, such as the German title above.
  i18n::reset_interface_language();
  EXPECT_EQ(page,
            "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>Moraven is connected to Google</title>"
            "<style>body{font:18px system-ui;max-width:42rem;margin:10vh auto;padding:2rem;color:#10233f}"
            "h1{font-size:1.6rem}</style><h1>Moraven is connected to Google</h1>"
            "<p>You can close this window and return to Moraven.</p>");
}

TEST(LoopbackSignIn, the_cancel_signal_ends_a_waiting_sign_in_and_a_cancel_before_the_wait_does_not) {
  asio::io_context io;
  std::optional<Result<AuthorizationGrant>> cancelled, timed_out;
  const auto request = [&](std::chrono::seconds limit, bool cancel_in_wait) {
    return LoopbackSignIn{{"Google", "https://accounts.example/auth", "id", "drive", {}, std::nullopt},
                          "127.0.0.1",
                          [&io, cancel_in_wait](const std::string&) {
                            // Before the wait is set up: this cancel concerns no one.
                            browser_sign_in_cancel().fire();
                            // `post` never runs its handler inline, so this signal fires only
                            // after the sign-in coroutine has given up the thread.
                            if (cancel_in_wait) asio::post(io, [] { browser_sign_in_cancel().fire(); });
                            return true;
                          },
                          limit};
  };
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { cancelled = co_await sign_in_through_browser(request(std::chrono::seconds(20), true)); },
      asio::detached);
  io.run();
  // A context that ran out of work stays stopped. Without the restart the second `run()` would
  // return at once and `timed_out` would stay empty.
  io.restart();
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { timed_out = co_await sign_in_through_browser(request(std::chrono::seconds(1), false)); },
      asio::detached);
  io.run();
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(cancelled->error(), i18n::translate("core-mail.signInCancelled", {{"provider", "Google"}}));
  ASSERT_TRUE(timed_out.has_value());
  // The limit of one second comes to 0 whole minutes in the message. Reaching the time limit also
  // shows that the early signal was not remembered.
  EXPECT_EQ(timed_out->error(), i18n::translate("core-mail.signInTimedOut", {{"provider", "Google"}, {"minutes", 0}}));
}

TEST(LoopbackSignIn, a_browser_that_cannot_be_opened_ends_the_sign_in) {
  asio::io_context io;
  std::optional<Result<AuthorizationGrant>> outcome;
  LoopbackSignIn request{{"Google", "https://accounts.example/auth", "id", "drive", {}, std::nullopt},
                         "127.0.0.1", [](const std::string&) { return false; }, std::chrono::seconds(20)};
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { outcome = co_await sign_in_through_browser(request); },
                 asio::detached);
  io.run();
  // The sign-in ends with its own message for a browser that did not open, not with the one for
  // the 20-second limit.
  EXPECT_EQ(outcome->error(), i18n::translate("core-mail.signInUnopenable", {{"provider", "Google"}}));
}

}  // namespace
}  // namespace moraven::browser_sign_in
