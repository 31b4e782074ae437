#pragma once
// The tests' stand-in for the Microsoft identity platform and Graph: a fake
// of our own on a loopback HTTPS port with a certificate made for the test
// (valid for 127.0.0.1 and "localhost", which counts as another origin), the
// settings pointed at it, and a client that trusts its certificate.

#include <gtest/gtest.h>

#include <string>

#include "mail_graph/mail_services.hpp"
#include "platform/folders/secret_store.hpp"
#include "platform/http/http.hpp"
#include "storage/credential_store.hpp"
#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::mail_graph::test {

inline constexpr const char* kClientId = "client-1";

class FakeMicrosoft {
 public:
  FakeMicrosoft() {
    if (!moraven::testing::make_test_certificates(dir_.path(), {"localhost"})) return;
    server_ = moraven::testing::start_python_server(
        {std::string(MORAVEN_SOURCE_DIR) + "/src/mail_graph/testdata/fake_graph.py", (dir_.path() / "server.pem").string(),
         (dir_.path() / "server.key").string(), kClientId});
    if (server_.port > 0)
      client_ = platform::http::http_client_builder()
                    .trust_anchor(dir_.path() / "ca.pem")
                    .connect_timeout(std::chrono::seconds(5))
                    .read_timeout(std::chrono::seconds(10))
                    .build()
                    .value();
  }
  ~FakeMicrosoft() {
    use_mail_services(MailServices{});
    moraven::testing::stop_server(server_);
  }
  [[nodiscard]] bool running() const { return client_.has_value(); }
  [[nodiscard]] std::string base() const { return "https://127.0.0.1:" + std::to_string(server_.port); }
  [[nodiscard]] const platform::http::Client& client() const { return *client_; }
  // The settings pointed at the fake, with a browser of the test's choice.
  void use(std::function<bool(const std::string&)> browser = {}) const {
    use_mail_services(MailServices{base(), base() + "/v1.0", kClientId, {}, std::move(browser)});
  }
  void control(const std::string& json) const {
    platform::http::Request request(platform::http::Method::post, base() + "/control");
    ASSERT_TRUE(client_->send(request.header("Content-Type", "application/json").body(json)).has_value());
  }
  [[nodiscard]] std::string stats() const {
    auto answer = client_->send(platform::http::Request(platform::http::Method::get, base() + "/stats"));
    return answer && answer->body ? *answer->body : std::string();
  }

 private:
  moraven::testing::TempDir dir_;
  moraven::testing::ServerProcess server_;
  std::optional<platform::http::Client> client_;
};

// A test with a credential store in memory and the fake, the settings pointed at it.
class WithFakeMicrosoft : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = std::make_unique<moraven::testing::TempDir>();
    (void)storage::init_credential_store_with(config_->path(), std::make_unique<platform::folders::MemorySecretStore>());
  }
  void SetUp() override {
    ASSERT_TRUE(fake.running());
    fake.use();
  }

  static inline std::unique_ptr<moraven::testing::TempDir> config_;
  FakeMicrosoft fake;
};

}  // namespace moraven::mail_graph::test
