#include "platform/http/http.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ssl/context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <fstream>
#include <memory>

#include "i18n/translate.hpp"
#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::platform::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A small HTTPS server on 127.0.0.1 with scripted answers; it counts the
// requests per key so that tests see how often a request went out.
constexpr std::string_view server_script = R"PY(
import http.server, os, ssl, sys, threading, time, urllib.parse
counts = {}
lock = threading.Lock()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        length = int(self.headers.get("Content-Length") or 0)
        sent = self.rfile.read(length) if length else b""
        if self.headers.get("Transfer-Encoding") == "chunked":
            while True:
                size = int(self.rfile.readline().strip(), 16)
                sent += self.rfile.read(size)
                self.rfile.readline()
                if size == 0:
                    break
        if url.path == "/count":
            with lock:
                self.answer(200, str(counts.get(q["key"], 0)).encode())
            return
        key = q.get("key", url.path)
        with lock:
            counts[key] = counts.get(key, 0) + 1
            seen = counts[key]
        if url.path == "/status":
            headers = [("Retry-After", q["retry"])] if "retry" in q else []
            self.answer(int(q["code"]), b"status", headers)
        elif url.path == "/flaky":
            if seen <= int(q["fail"]):
                headers = [("Retry-After", q["retry"])] if "retry" in q else []
                self.answer(int(q["code"]), b"busy", headers)
            else:
                self.answer(200, b"ok")
        elif url.path == "/bytes":
            n = int(q["n"])
            if q.get("announce") == "1":
                self.answer(200, b"x" * n)
            else:
                pieces = int(q.get("pieces", "1"))
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                size = n // pieces
                for i in range(pieces):
                    part = size if i < pieces - 1 else n - size * (pieces - 1)
                    self.wfile.write(b"x" * part)
                    self.wfile.flush()
                    time.sleep(0.05)
        elif url.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"x")
            self.wfile.flush()
            time.sleep(float(q["after"]))
            self.wfile.write(b"y" * 9)
        elif url.path == "/hang":
            time.sleep(float(q["after"]))
            self.answer(200, b"late")
        elif url.path == "/redirect":
            self.answer(302, b"", [("Location", "/status?code=200")])
        elif url.path == "/unauthorized":
            self.answer(401, b"no", [("WWW-Authenticate", "Bearer")])
        elif url.path == "/echo":
            lines = [self.command] + ["%s: %s" % (k, v) for k, v in self.headers.items()]
            self.answer(200, ("\n".join(lines) + "\n\n").encode() + sent)
        else:
            self.answer(404, b"missing")
    do_PUT = do_DELETE = do_POST = do_HEAD = do_OPTIONS = do_PATCH = do_GET
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
# One write, so the test never reads half of the line.
os.write(1, b"%d\n" % server.server_address[1])
server.serve_forever()
)PY";

class LocalServer : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<testing::TempDir>();
    const fs::path& d = dir_->path();
    std::ofstream(d / "server.py") << server_script;
    // A certificate authority of the test's own, made fresh each run, and a
    // stranger's certificate the client must not trust.
    ASSERT_TRUE(testing::make_test_certificates(d));
    ASSERT_EQ(testing::run_command("cd '" + d.string() +
                  "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout other.key "
                  "-out other.pem -days 1 -subj /CN=Stranger >/dev/null 2>&1"),
              0);
    server_ = testing::start_python_server(
        {(d / "server.py").string(), (d / "server.pem").string(), (d / "server.key").string()});
    ASSERT_GT(server_.port, 0) << "the test server did not start";
    port_ = server_.port;
  }
  void TearDown() override {
    testing::stop_server(server_);
    dir_.reset();
  }

  static std::string base() { return fmt::format("https://127.0.0.1:{}", port_); }
  static fs::path ca() { return dir_->path() / "ca.pem"; }
  static fs::path stranger() { return dir_->path() / "other.pem"; }

 private:
  static inline std::unique_ptr<testing::TempDir> dir_;
  static inline int port_ = 0;
  testing::ServerProcess server_;
};

[[maybe_unused]] auto* const server = ::testing::AddGlobalTestEnvironment(new LocalServer);

Client local_client(ClientBuilder builder = http_client_builder()) {
  return builder.trust_anchor(LocalServer::ca()).base_address(LocalServer::base()).build().value();
}

std::string key_of(std::string_view test) {
  return fmt::format("{}-{}", test, ::testing::UnitTest::GetInstance()->random_seed());
}

int hits(const Client& client, const std::string& key) {
  auto answer = client.send(RepeatableRequest::get("/count?key=" + key)).value();
  return std::stoi(answer.body.value());
}

struct Recorded {
  std::vector<std::chrono::seconds> waits;
  RetryWait wait() {
    return [this](std::chrono::seconds s) { waits.push_back(s); };
  }
};

TEST(HttpClient, reaches_the_local_server_through_its_trust_anchor_only) {
  auto answer = local_client().send(RepeatableRequest::get("/status?code=200"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body.value(), "status");

  // The system store alone does not know the test authority, nor does a stranger's certificate.
  auto plain = http_client_builder().build().value().send(
      RepeatableRequest::get(LocalServer::base() + "/status?code=200"));
  EXPECT_FALSE(plain);
  auto stranger = http_client_builder().trust_anchor(LocalServer::stranger()).build().value();
  EXPECT_FALSE(stranger.send(RepeatableRequest::get(LocalServer::base() + "/status?code=200")));
  EXPECT_FALSE(http_client_builder().trust_anchor("/nonexistent/ca.pem").build());
}

TEST(HttpClient, connects_only_to_addresses_its_peer_filter_allows) {
  std::vector<std::string> asked;
  auto refusing = local_client(http_client_builder().peer_filter([&](std::string_view address) {
    asked.emplace_back(address);
    return false;
  }));
  EXPECT_FALSE(refusing.send(RepeatableRequest::get("/status?code=200")));
  EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1"});

  auto allowing = local_client(
      http_client_builder().peer_filter([](std::string_view address) { return address == "127.0.0.1"; }));
  auto answer = allowing.send(RepeatableRequest::get("/status?code=200"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
}

TEST(HttpClient, sends_no_header_of_its_own_and_carries_the_callers) {
  auto answer = local_client().send(RepeatableRequest::get("/echo").header("X-Probe", "1")).value();
  auto text = answer.body.value();
  EXPECT_EQ(text.find("User-Agent"), std::string::npos) << text;
  EXPECT_NE(text.find("X-Probe: 1"), std::string::npos) << text;
}

TEST(HttpClient, hands_redirects_and_refusals_to_the_caller_unchanged) {
  auto client = local_client();
  auto redirect = client.send(RepeatableRequest::get("/redirect")).value();
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.header("location"), std::string("/status?code=200"));
  Recorded recorded;
  auto key = key_of("unauthorized");
  auto refused =
      send_with_retry(client, RepeatableRequest::get("/unauthorized?key=" + key), "Test", recorded.wait());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(hits(client, key), 1);
  EXPECT_TRUE(recorded.waits.empty());
}

TEST(HttpRetry, five_busy_answers_come_back_as_the_fifth_after_growing_waits) {
  auto client = local_client();
  auto key = key_of("busy");
  Recorded recorded;
  auto answer =
      send_with_retry(client, RepeatableRequest::get("/status?code=503&key=" + key), "Test", recorded.wait());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(recorded.waits, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s}));
  EXPECT_EQ(hits(client, key), 5);
}

TEST(HttpRetry, too_many_requests_with_retry_after_zero_is_repeated_at_once) {
  auto client = local_client();
  auto key = key_of("throttled");
  Recorded recorded;
  auto answer = send_with_retry(client, RepeatableRequest::get("/flaky?fail=1&code=429&retry=0&key=" + key),
                                "Test", recorded.wait());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(recorded.waits.empty());
  EXPECT_EQ(hits(client, key), 2);

  auto later = key_of("throttled-later");
  recorded.waits.clear();
  answer = send_with_retry(client, RepeatableRequest::get("/flaky?fail=2&code=503&retry=120&key=" + later),
                           "Test", recorded.wait());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(recorded.waits, (std::vector<std::chrono::seconds>{60s, 60s}));
}

TEST(HttpRetry, a_task_repeats_a_busy_answer_after_a_timer_and_the_transfer_runs_on_the_pool) {
  auto client = local_client();
  auto key = key_of("task");
  asio::io_context tasks;
  asio::thread_pool blocking(2);
  auto future = asio::co_spawn(
      tasks,
      send_with_retry_async(client, RepeatableRequest::get("/flaky?fail=1&code=503&retry=1&key=" + key),
                            "Test", blocking.get_executor()),
      asio::use_future);
  tasks.run();
  auto answer = future.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(hits(client, key), 2);

  auto once_key = key_of("task-once");
  auto once = asio::co_spawn(
      tasks,
      send_async(client, Request(Method::post, "/status?code=503&key=" + once_key), blocking.get_executor()),
      asio::use_future);
  tasks.restart();
  tasks.run();
  EXPECT_EQ(once.get()->status, 503);
  EXPECT_EQ(hits(client, once_key), 1);
  blocking.join();
}

TEST(HttpRetry, statuses_that_are_not_repeated_come_back_at_once) {
  auto client = local_client();
  for (int code : {501, 404, 400, 200, 204}) {
    auto key = key_of(fmt::format("once-{}", code));
    Recorded recorded;
    auto answer =
        send_with_retry(client, RepeatableRequest::get(fmt::format("/status?code={}&key={}", code, key)),
                        "Test", recorded.wait());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, code);
    EXPECT_EQ(hits(client, key), 1) << code;
  }
}

TEST(HttpRetry, a_plain_http_address_fails_every_attempt_without_showing_the_address) {
  Recorded recorded;
  std::string address = "http://127.0.0.1:9/secret/path?token=abc";
  auto failed =
      send_with_retry(local_client(), RepeatableRequest::get(address), "Update-Server", recorded.wait());
  ASSERT_FALSE(failed);
  EXPECT_EQ(recorded.waits, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s}));
  EXPECT_TRUE(failed.error().starts_with("Update-Server: ")) << failed.error();
  EXPECT_NE(failed.error().find("http"), std::string::npos) << failed.error();
  EXPECT_EQ(failed.error().find("secret/path"), std::string::npos) << failed.error();
}

// Whether a request may go out twice is decided by its type: a POST (a
// mail, an upload) is a Request and cannot be handed to send_with_retry.
template <class R>
concept retryable = requires(const Client& c, const R& r) {
  send_with_retry(c, r, "x");
};
static_assert(retryable<RepeatableRequest>);
static_assert(!retryable<Request>);
static_assert(!std::is_constructible_v<RepeatableRequest, Request>);

TEST(HttpRetry, a_request_that_must_not_repeat_is_sent_exactly_once) {
  auto client = local_client();
  auto key = key_of("post");
  auto answer = client.send(Request(Method::post, "/status?code=503&key=" + key).body("mail"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(hits(client, key), 1);

  int pieces = 0;
  auto streamed =
      client.send(Request(Method::post, "/echo").body_stream([&](std::span<char> buffer) -> std::size_t {
        if (pieces++ == 2) return 0;
        buffer[0] = 'a';
        return 1;
      }));
  ASSERT_TRUE(streamed);
  EXPECT_TRUE(streamed->body.value().ends_with("\n\naa")) << streamed->body.value();
  auto put = client.send(RepeatableRequest::put("/echo", "content")).value();
  EXPECT_TRUE(put.body.value().starts_with("PUT\n"));
  EXPECT_TRUE(put.body.value().ends_with("\n\ncontent"));
}

TEST(HttpRetry, retry_after_counts_only_as_plain_whole_seconds) {
  const std::pair<std::optional<std::string>, std::chrono::seconds> cases[] = {
      {"120", 60s},
      {"0", 0s},
      {"+5", 5s},
      {"5.5", 4s},
      {"-3", 4s},
      {"+", 4s},
      {"", 4s},
      {" 5", 4s},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 4s},
      {"99999999999999999999", 4s},
      {std::nullopt, 4s},
  };
  for (const auto& [value, wait] : cases) {
    Answer answer;
    answer.status = 503;
    if (value) answer.headers.push_back({"Retry-After", *value});
    EXPECT_EQ(retry_delay(answer, 2), wait) << value.value_or("(none)");
  }
  Answer none;
  EXPECT_EQ(retry_delay(none, 0), 1s);
  EXPECT_EQ(retry_delay(none, 7), 16s);
}

TEST(HttpBody, an_announced_length_is_checked_before_reading) {
  auto client = local_client();
  auto exact = client.send(RepeatableRequest::get("/bytes?n=1000&announce=1").limit(1000)).value();
  EXPECT_EQ(read_body_limited(std::move(exact), 1000).value().size(), 1000u);
  auto over = client.send(RepeatableRequest::get("/bytes?n=1001&announce=1").limit(1000)).value();
  EXPECT_EQ(over.status, 200);
  auto refused = read_body_limited(std::move(over), 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, BodyReadError::Kind::TooLarge);
  EXPECT_EQ(refused.error().text, i18n::translate("core-storage.answerTooLarge"));
}

TEST(HttpBody, a_streamed_body_is_cut_as_soon_as_it_passes_the_limit) {
  auto client = local_client();
  auto whole = client.send(RepeatableRequest::get("/bytes?n=3000&pieces=3").limit(3000)).value();
  EXPECT_EQ(read_body_limited(std::move(whole), 3000).value().size(), 3000u);
  auto grown = client.send(RepeatableRequest::get("/bytes?n=3001&pieces=3").limit(3000)).value();
  EXPECT_EQ(read_body_limited(std::move(grown), 3000).error().kind, BodyReadError::Kind::TooLarge);
  // A smaller limit at reading than at sending still holds.
  auto smaller = client.send(RepeatableRequest::get("/bytes?n=100&announce=1")).value();
  EXPECT_EQ(read_body_limited(std::move(smaller), 99).error().kind, BodyReadError::Kind::TooLarge);
}

TEST(HttpBody, a_body_that_stalls_longer_than_the_idle_limit_is_a_transport_failure) {
  auto client = local_client(http_client_builder().read_timeout(1s));
  auto answer = client.send(RepeatableRequest::get("/slow?after=3"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  auto body = read_body_limited(std::move(*answer), 100);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, BodyReadError::Kind::Transport);
  EXPECT_EQ(body.error().text.find("127.0.0.1:"), std::string::npos) << body.error().text;
}

TEST(HttpBody, the_whole_request_limit_ends_a_server_that_never_answers) {
  auto client = local_client(http_client_builder().whole_timeout(1s).connect_timeout(1s));
  auto answer = client.send(RepeatableRequest::get("/hang?after=3"));
  EXPECT_FALSE(answer);
}

TEST(HttpBody, json_is_read_whole_with_only_white_space_around_it) {
  auto with = [](std::string body) {
    Answer answer;
    answer.status = 200;
    answer.body = std::move(body);
    return answer;
  };
  EXPECT_TRUE(read_json_limited<TokenError>(with(" {\"error\":\"x\"}\n"), 100));
  EXPECT_EQ(read_json_limited<TokenError>(with("{\"error\":\"x\"} trailing"), 100).error().kind,
            BodyReadError::Kind::InvalidJson);
  EXPECT_EQ(read_json_limited<TokenError>(with(std::string(200, ' ')), 100).error().kind,
            BodyReadError::Kind::TooLarge);
}

Answer token_answer(long status, std::string body) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

TEST(OAuthToken, token_answers_are_read_and_their_failures_named) {
  struct Case {
    long status;
    std::string body;
    std::string_view key;  // empty: a token
  };
  const Case cases[] = {
      {200, R"({"access_token":" a ","refresh_token":"r","expires_in":0})", ""},
      {200, R"({"access_token":"a","expires_in":-5,"scope":"x"})", ""},
      {200, R"({"access_token":"a","expires_in":null})", ""},
      {200, R"({"access_token":" \u00a0\t"})", "core-mail.tokenMissing"},
      {200, R"({"access_token":"a","expires_in":9223372036854776})", "core-mail.tokenExpiryInvalid"},
      {200, R"({"refresh_token":"r"})", "core-mail.tokenResponseInvalid"},
      {200, R"({"access_token":"a","pad":")" + std::string(70000, 'x') + R"("})",
       "core-mail.tokenResponseInvalid"},
      {400, R"({"error":"invalid_grant"})", "core-mail.signInRevoked"},
      {400, R"({"error":"invalid_client"})", "core-mail.signInFailed"},
      {400, "not json", "core-mail.signInFailed"},
      {401, R"({"error":"invalid_grant"})", "core-mail.signInFailed"},
  };
  for (const auto& c : cases) {
    auto token = request_oauth_token(token_answer(c.status, c.body), "Dropbox");
    if (c.key.empty()) {
      ASSERT_TRUE(token) << c.body << ": " << token.error();
      EXPECT_EQ(token->expiresAt, std::nullopt);
    } else {
      ASSERT_FALSE(token) << c.body;
      EXPECT_EQ(token.error(), i18n::translate(c.key, {{"provider", "Dropbox"}, {"status", c.status}}))
          << c.body;
    }
  }
  auto kept =
      request_oauth_token(token_answer(200, R"({"access_token":" a ","refresh_token":"r"})"), "X").value();
  EXPECT_EQ(kept.accessToken, " a ");
  EXPECT_EQ(kept.refreshToken, std::string("r"));
}

TEST(OAuthToken, a_positive_lifetime_gives_an_expiry_in_utc) {
  auto before = std::chrono::system_clock::now() + 3600s;
  auto token =
      request_oauth_token(token_answer(200, R"({"access_token":"a","expires_in":3600})"), "X").value();
  ASSERT_TRUE(token.expiresAt);
  EXPECT_TRUE(token.expiresAt->ends_with("+00:00")) << *token.expiresAt;
  auto year = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(before)).year();
  EXPECT_TRUE(token.expiresAt->starts_with(fmt::format("{:04}-", static_cast<int>(year))))
      << *token.expiresAt;
}

TEST(HttpAddresses, a_plain_address_has_a_host_and_no_user_password_or_fragment) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.org/feed.json", true},
      {"https://example.org:8443/x?query=1", true},
      {"https://user@example.org/", false},
      {"https://user:pass@example.org/", false},
      {"https://example.org/#part", false},
      {"mailto:someone@example.org", false},
      {"not an address", false},
  };
  for (const auto& [address, plain] : cases) EXPECT_EQ(url_is_plain(address), plain) << address;
}

TEST(HttpAddresses, client_errors_lose_the_request_address) {
  EXPECT_EQ(http_error_text("Could not resolve https://a.example/x?token=1 now\nmore",
                            "https://a.example/x?token=1"),
            "Could not resolve  now");
}

TEST(MailTls, the_mail_configuration_checks_servers_against_the_system_store) {
  auto context = mail_tls_config();
  ASSERT_TRUE(context) << context.error();
  SSL_CTX* native = (*context)->native_handle();
  EXPECT_EQ(SSL_CTX_get_min_proto_version(native), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_max_proto_version(native), TLS1_3_VERSION);
  EXPECT_NE(SSL_CTX_get_verify_mode(native) & SSL_VERIFY_PEER, 0);
  EXPECT_TRUE(mail_tls_config(LocalServer::ca()));
  EXPECT_FALSE(mail_tls_config(fs::path("/nonexistent.pem")));
}

}  // namespace
}  // namespace moraven::platform::http
