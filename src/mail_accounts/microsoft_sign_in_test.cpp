/*
 * Runs `connect_mail_account` from its JSON arguments to the stored account and token, with a fake
 * Microsoft service answering and the test itself playing the browser. The fixture's opener keeps
 * the sign-in address and starts a thread that calls the loopback redirect with `code_query`, so a
 * test steers the outcome by setting that string and the fake's behaviour before it connects.
 * Results are read back through the same MailAccountLock that is registered for the commands. The
 * last test holds the mailbox lock to check that a waiting sign-in can be cancelled.
 */
#include "mail_accounts/microsoft_sign_in.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <asio/steady_timer.hpp>
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "browser_sign_in/cancel_signal.hpp"
#include "i18n/translate.hpp"
#include "mail_graph/mail_token.hpp"
#include "mail_graph/test_support.hpp"
#include "platform/folders/secret_store.hpp"
#include "storage/credential_store.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::mail_accounts {
// Has to stay outside the unnamed namespace below: declared in there it would name a different
// function with internal linkage.
void register_commands(app::CommandRegistry& registry);

namespace {

// `id_json` and `folders` are pasted in as raw JSON, so an id must bring its own quotes, while the
// bare null stands for a new account. The spaces around the label are deliberate: the first test
// expects it stored as "Büro".
std::string microsoft_configuration(const std::string& id_json = "null", bool send = true,
                                    const std::string& folders = R"(["inbox"])") {
  return R"({"configuration":{"id":)" + id_json +
         R"(,"provider":"microsoft","lookbackDays":7,"label":" Büro ","username":"anna@example.org","password":"",)"
         R"("receiveEnabled":true,"imapHost":"","imapPort":0,"folders":)" + folders +
         R"(,"unreadOnly":false,"sendEnabled":)" + (send ? "true" : "false") +
         R"(,"smtpHost":"","smtpPort":0,"smtpSecurity":"tls","fromName":"Anna","fromEmail":"",)"
         R"("separateSmtpCredentials":false,"smtpUsername":"","smtpPassword":"","defaultSender":true,)"
         R"("defaultReminderSender":false}})";
}

// The query value of `name` in the opened sign-in address.
std::string query_value(const std::string& url, const std::string& name) {
  // The leading "&" keeps a name from matching the tail of a longer one, but it also means the
  // first parameter, which follows "?", is not found and gives an empty string.
  const auto at = url.find("&" + name + "=");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 2;
  std::string value = url.substr(start, url.find('&', start) - start);
  // Must come before the percent decoding: afterwards a plus sign sent as %2B would be turned into
  // a space as well.
  std::replace(value.begin(), value.end(), '+', ' ');  // form encoding
  return platform::http::percent_decoded(value).value_or("");
}

// What a browser does with the redirect: one GET of the callback address.
void redirect(const std::string& url, const std::string& query) {
  const std::string uri = query_value(url, "redirect_uri");
  // The port is chosen at run time, so it is read from behind the last colon of the redirect
  // address; stoi stops at a slash that may follow.
  const int port = std::stoi(uri.substr(uri.rfind(':') + 1));
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
  // The state goes back as it came, which is how OAuth ties a redirect to the sign-in that asked
  // for it.
  const std::string request = "GET /?" + query + "&state=" + query_value(url, "state") + " HTTP/1.1\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::string answer;
  std::error_code ignored;
  // Reads until the other side closes. That end arrives as an error code, so the error is expected
  // and dropped.
  asio::read(socket, asio::dynamic_buffer(answer), ignored);
}

// Inside this unnamed namespace the fixture hides the header's struct of the same name.
class MicrosoftSignIn : public mail_graph::test::WithFakeMicrosoft {
 protected:
  void SetUp() override {
    WithFakeMicrosoft::SetUp();
    (void)storage::delete_credential(std::string(kStoreService), std::string(kStoreAccount));
    lock = std::make_shared<MailAccountLock>(smtp::SmtpTransportOptions{}, fake.client());
    register_commands(app.commands());
    app.states().put(workspace.shared());
    app.states().put(lock);
    // The test plays the browser: it answers the sign-in page with a redirect.
    fake.use([this](const std::string& url) {
      opened = url;
      // Assigning to a std::thread that is still joinable ends the process, so the previous
      // redirect is joined first.
      if (browser.joinable()) browser.join();
      // redirect() blocks until it is answered, so it runs beside the sign-in instead of holding
      // up the opener. The url and the query are copied because the thread outlives this call. An
      // empty `code_query` leaves the sign-in without a redirect.
      if (!code_query.empty()) browser = std::thread([url, query = code_query] { redirect(url, query); });
      return true;
    });
  }
  void TearDown() override {
    // The thread has to be joined before the fixture is destroyed, for the same reason as in the
    // opener.
    if (browser.joinable()) browser.join();
    app.shutdown();
  }
  app::Reply connect(const std::string& arguments) { return app::invoke_command(app, "connect_mail_account", arguments); }
  MailAccountStore stored() { return lock->load().value(); }

  moraven::testing::TempWorkspace workspace;
  app::Application app{app::RuntimeOptions{2, 4}};
  std::shared_ptr<MailAccountLock> lock;
  std::string code_query = "code=good-code";
  std::string opened;
  std::thread browser;
};

TEST_F(MicrosoftSignIn, a_new_account_is_connected_through_the_browser_with_its_token_stored_and_its_folders_listed) {
  const auto reply = connect(microsoft_configuration());
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(query_value(opened, "login_hint"), "anna@example.org");
  EXPECT_EQ(query_value(opened, "scope"), "offline_access openid profile email User.Read Mail.Read Mail.Send");
  EXPECT_EQ(query_value(opened, "prompt"), "select_account");
  EXPECT_TRUE(query_value(opened, "redirect_uri").starts_with("http://localhost:"));
  const auto stats = fake.stats();
  EXPECT_NE(stats.find(R"("grant_type": "authorization_code")"), std::string::npos) << stats;
  // A copy of the store, so `account` below still shows the old credential id after the second
  // sign-in has replaced it.
  const auto store = stored();
  ASSERT_EQ(store.accounts.size(), 1u);
  const StoredMailAccount& account = store.accounts[0];
  EXPECT_EQ(account.label, "Büro");
  EXPECT_EQ(account.username, "anna@example.org");
  EXPECT_TRUE(account.oauthSendEnabled && account.defaultSender);
  ASSERT_TRUE(account.incoming.has_value());
  EXPECT_EQ(account.incoming->folders, std::vector<std::string>{"inbox"});
  const auto token = mail_graph::read_mail_token(account.oauthCredentialId.value()).value();
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->refreshToken, "rt-1");
  EXPECT_TRUE(token->canSend);

  // The folders of the account come from Graph: the inbox first, the whole mailbox last.
  const auto folders = app::invoke_command(
      app, "inspect_mailbox", microsoft_configuration("\"" + account.id + "\"", true));
  ASSERT_TRUE(folders.ok()) << folders.text();
  // The expected order ignores case: "archiv" stands before "Posteingang / Belege", though in byte
  // order small letters come after capitals. A subfolder carries its parent's name in front.
  EXPECT_EQ(folders.text(),
            R"({"folders":[{"id":"inbox","name":"Posteingang"},{"id":"AAArchiv","name":"archiv"},)"
            R"({"id":"Sub/1","name":"Posteingang / Belege"},{"id":"AARechnungen","name":"Rechnungen"},)"
            R"({"id":"__all__","name":")" + i18n::translate("core-mail.allMailboxes") + R"("}]})");

  // A second sign-in of the same mailbox is refused; a new sign-in of the stored account replaces its token.
  EXPECT_EQ(connect(microsoft_configuration()).text(),
            i18n::translate("core-mail.alreadyConnected", {{"provider", "Microsoft"}}));
  // Sending is switched off in this configuration on purpose; the last check of the test shows
  // that the request still includes it.
  const auto again = connect(microsoft_configuration("\"" + account.id + "\"", false));
  ASSERT_TRUE(again.ok()) << again.text();
  const std::string renewed_id = stored().accounts[0].oauthCredentialId.value();
  EXPECT_NE(renewed_id, *account.oauthCredentialId);
  // The old token must be gone from the credential store, not merely unreferenced by the account.
  EXPECT_FALSE(mail_graph::read_mail_token(*account.oauthCredentialId).value().has_value());
  // The stored account asks again for what it had, whatever the configuration says.
  EXPECT_TRUE(query_value(opened, "scope").ends_with(" Mail.Send"));
}

TEST_F(MicrosoftSignIn, failures_before_and_after_the_browser_store_nothing) {
  struct Case {
    std::string setup;  // the fake's behaviour
    std::string code_query;
    std::string error;
  };
  // Each case stops at a different step: an exchange that yields no refresh token, a profile with
  // a blank mail and no principal name, and a redirect that carries an error instead of a code.
  // The second names a refresh token so that only the address is lacking.
  const std::vector<Case> cases = {
      {R"({"refresh": null})", "code=good-code", i18n::translate("core-mail.microsoftNoRefresh")},
      {R"({"refresh": "rt-1", "profile": {"mail": " ", "userPrincipalName": null}})", "code=good-code",
       i18n::translate("core-mail.microsoftNoAddress")},
      {R"({"profile": {"mail": "anna@example.org"}})", "error=access_denied",
       i18n::translate("core-mail.signInDenied", {{"provider", "Microsoft"}, {"error", "access_denied"}})},
  };
  for (const auto& c : cases) {
    fake.control(c.setup);
    code_query = c.code_query;
    EXPECT_EQ(connect(microsoft_configuration()).text(), c.error);
    EXPECT_TRUE(stored().accounts.empty());
  }
  // An IMAP account is not signed in here, and opens no browser.
  opened.clear();
  std::string imap = microsoft_configuration();
  // The 11 characters are the nine letters of the provider value and its two quotes.
  imap.replace(imap.find("\"microsoft\""), 11, "\"imap\"");
  EXPECT_EQ(connect(imap).text(), i18n::translate("core-mail.oauthUnconfigured", {{"provider", "IMAP"}}));
  EXPECT_EQ(connect(microsoft_configuration("\"gone\"")).text(), i18n::translate("core-mail.accountRemoved"));
  // Covers both refusals above, since `opened` was cleared before them.
  EXPECT_TRUE(opened.empty());
}

TEST_F(MicrosoftSignIn, a_cancel_while_another_mailbox_operation_holds_the_lock_ends_the_wait) {
  std::promise<void> held, done;
  std::atomic<bool> release{false};
  asio::co_spawn(app.task_executor(), [&]() -> asio::awaitable<void> {
    auto hold = co_await lock->mailbox_lock().lock();
    held.set_value();
    // Waits on a timer rather than blocking, so the executor's thread stays free for the command
    // under test.
    while (!release) {
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(10));
      co_await pause.async_wait(asio::use_awaitable);
    }
    done.set_value();
  }, asio::detached);
  held.get_future().wait();
  auto answer = std::async(std::launch::async, [&] { return connect(microsoft_configuration()); });
  // The test can't see when the command reaches its wait for the lock, so it fires the cancel
  // every 20 ms until an answer is there.
  while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    browser_sign_in::browser_sign_in_cancel().fire();
  // The lock is let go only after the answer is ready, which proves that the cancel ended the wait
  // and not the lock becoming free.
  release = true;
  // The coroutine uses this function's locals by reference, so the test waits for it before they
  // go out of scope.
  done.get_future().wait();
  EXPECT_EQ(answer.get().text(), i18n::translate("core-mail.signInCancelled", {{"provider", "Microsoft"}}));
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace moraven::mail_accounts
