// The Google Drive sign-in against the fake Drive's token endpoint, the test
// playing the browser: it calls the redirect address the sign-in page names.

#include "cloud/google_sign_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "cloud/index.hpp"
#include "cloud/test_support.hpp"
#include "i18n/translate.hpp"
#include "platform/http/http.hpp"

namespace moraven::cloud {
namespace {

using test::Device;
using test::ok;

// The value of a query parameter of a URL, decoded.
std::string query_value(const std::string& url, const std::string& name) {
  // The separator is part of the search, so a name that is merely the tail of a longer parameter
  // name does not match. It also explains the 2 added below: one for the separator, one for the
  // equals sign.
  const auto at = url.find("&" + name + "=") != std::string::npos ? url.find("&" + name + "=") : url.find("?" + name + "=");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 2;
  const auto end = url.find('&', start);
  // Decoding comes after the cut, so an encoded ampersand inside the value does not end it early.
  // A value that can't be decoded reads as empty.
  return platform::http::percent_decoded(url.substr(start, end == std::string::npos ? std::string::npos : end - start))
      .value_or("");
}

// A browser's plain GET of a loopback address; the status line of the answer.
std::string browse(const std::string& address) {
  const auto url = platform::http::parse_url(address);
  if (!url || !url->port) return {};
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(std::stoi(*url->port)));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string status;
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
    const std::string request = "GET " + url->path + (url->query ? "?" + *url->query : "") +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    char buffer[256];
    // A single read is enough here, as only the first line is kept. A failed connection or read
    // leaves the status empty, which the test's expectation then rejects.
    const auto got = read(fd, buffer, sizeof buffer);
    if (got > 0) status.assign(buffer, static_cast<std::size_t>(got));
    status = status.substr(0, status.find("\r\n"));
  }
  close(fd);
  return status;
}

// Runs the connect command against a local fake provider, with a callback in place of the system
// browser. The callback records the opened URL and answers the redirect from another thread; tests
// set the code beforehand to choose between a granted and a refused sign-in.
class GoogleSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    CloudServices services;
    services.google_authorize_url = server.base() + "/o/oauth2/v2/auth";
    services.google_token_url = server.base() + "/token";
    services.google_drive_base = server.base() + "/drive/v3";
    services.google_upload_base = server.base() + "/upload/drive/v3";
    services.google_client_id = "client-1";
    services.google_client_secret = "secret-1";
    services.trust_anchor = server.ca();
    // The browser: a wrong state first (refused, the wait goes on), then the right one.
    services.open_browser = [this](const std::string& url) {
      opened = url;
      const std::string redirect = query_value(url, "redirect_uri");
      const std::string state = query_value(url, "state");
      // Runs on its own thread so that the callback can return and the sign-in can go on to wait
      // for these requests. The code is copied in, so the thread does not touch the fixture.
      browser = std::async(std::launch::async, [redirect, state, code = code] {
        return browse(redirect + "/?code=" + code + "&state=wrong") + " | " +
               browse(redirect + "/?code=" + code + "&state=" + state);
      });
      return true;
    };
    use_cloud_services(services);
    a = std::make_unique<Device>(server.ca(), false);
  }
  // The services are set for the whole process, so they are put back to defaults for the tests
  // that follow.
  void TearDown() override { use_cloud_services(CloudServices{}); }

  // Declared first and so destroyed last: the device goes before it, then the browser future,
  // whose destructor waits for its thread to finish.
  test::FakeProvider server{"fake_google_drive.py", {"client-1", "secret-1"}};
  std::string opened;
  std::string code = "the-code";
  std::future<std::string> browser;
  std::unique_ptr<Device> a;
};

TEST_F(GoogleSignIn, the_browser_returns_a_code_to_the_loopback_address_and_the_token_is_stored) {
  // Gives the index a cursor beforehand, so that its absence after the sign-in proves that the
  // index was emptied.
  ASSERT_TRUE(save_provider_cursor(a->storage(), "googleDrive", "17"));
  EXPECT_EQ(a->call("connect_google_drive", "{}").text(), R"({"provider":"googleDrive","connected":true})");
  // The call with a wrong state did not end the wait; the right one did.
  EXPECT_THAT(browser.get(), ::testing::EndsWith(" | HTTP/1.1 200 OK"));
  EXPECT_THAT(opened, ::testing::StartsWith(server.base() + "/o/oauth2/v2/auth?client_id=client-1&"));
  EXPECT_THAT(query_value(opened, "redirect_uri"), ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+"));
  EXPECT_EQ(query_value(opened, "scope"), "https://www.googleapis.com/auth/drive.appdata");
  EXPECT_THAT(opened, ::testing::EndsWith("&access_type=offline&prompt=consent"));
  EXPECT_EQ(query_value(opened, "code_challenge_method"), "S256");
  // A separate auth object loads the token, which shows that it was stored and not just held by
  // the device.
  auto auth = new_cloud_auth().value();
  const auto token = load_cloud_credential(*auth, CloudProvider::googleDrive).value().value();
  EXPECT_EQ(token.refreshToken, "rt-g");
  // The index starts afresh; the sign-in works for a sync.
  EXPECT_FALSE(load_provider_index(a->storage(), "googleDrive").value().cursor);
  ok(a->call("sync_cloud_provider", test::sync_args("googleDrive", true, false)));
}

TEST_F(GoogleSignIn, a_refused_code_keeps_the_earlier_sign_in) {
  auto auth = new_cloud_auth().value();
  ASSERT_TRUE(store_cloud_credential(*auth, CloudProvider::googleDrive, {"earlier", "rt-g", std::nullopt}));
  // Must be set before the command runs, because the callback copies the code when the browser is
  // opened.
  code = "wrong-code";
  EXPECT_EQ(a->call("connect_google_drive", "{}").text(),
            i18n::translate("core-mail.signInRevoked", {{"provider", "Google"}}));
  // The access token tells the two apart: the failed exchange returns before the store, so the
  // earlier one is still there.
  EXPECT_EQ(load_cloud_credential(*auth, CloudProvider::googleDrive).value().value().accessToken, "earlier");
}

TEST_F(GoogleSignIn, a_cancel_while_another_cloud_operation_works_ends_the_wait_for_the_lock) {
  // Declared outside the block so that the lock is released before this future is waited on. If
  // the cancel did not work, the command could still get the lock and finish instead of hanging
  // the test.
  std::future<std::string> answer;
  {
    std::lock_guard busy(CloudAuth::operation_lock());
    answer = std::async(std::launch::async, [this] { return a->call("connect_google_drive", "{}").text(); });
    // Gives the command time to reach its wait for the lock before the cancel is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(a->call("cancel_browser_authorization", "{}").text(), "null");
    // Checked while the lock is still held, so the command can only have ended through the cancel.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  EXPECT_EQ(answer.get(), i18n::translate("core-mail.signInCancelled", {{"provider", "Google"}}));
  // The cancel came before the sign-in proper, so no browser was opened.
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace moraven::cloud
