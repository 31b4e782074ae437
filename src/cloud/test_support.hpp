#pragma once
// Header-only pieces of the cloud tests: real WebDAV servers on a loopback
// port over TLS with Basic authentication and a certificate made for the
// test (Debian's apache2 with mod_dav from a configuration of its own, and
// rclone's WebDAV server); and a device, one workspace with every command
// and its cloud state.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "cloud/auth.hpp"
#include "cloud/services.hpp"
#include "platform/folders/secret_store.hpp"
#include "platform/http/http.hpp"
#include "records/json.hpp"
#include "startup/setup.hpp"
#include "storage/credential_store.hpp"
#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/conflicts.hpp"

namespace moraven::cloud::test {

namespace fs = std::filesystem;

// A port nothing listens on right now.
inline int free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

inline bool accepts_connections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A WebDAV server process of the tests on a loopback port, with a
// certificate made for it and one login; ended with its process group.
class LocalWebdav {
 public:
  static constexpr const char* kUser = "anna";
  static constexpr const char* kPassword = "app-passwort-1";

  LocalWebdav() {
    const fs::path root = dir_.path();
    // A server that gives up root runs as nobody and must reach its files.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(data());
    fs::permissions(data(), fs::perms::all);
    certified_ = testing::make_test_certificates(root);
    port_ = free_loopback_port();
  }
  virtual ~LocalWebdav() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  LocalWebdav(const LocalWebdav&) = delete;
  LocalWebdav& operator=(const LocalWebdav&) = delete;

  [[nodiscard]] bool running() const { return running_; }
  [[nodiscard]] std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  [[nodiscard]] fs::path ca() const { return dir_.path() / "ca.pem"; }
  // The served folder as files.
  [[nodiscard]] fs::path data() const { return dir_.path() / "data"; }

  [[nodiscard]] std::string configuration(const std::string& folder) const {
    return R"({"endpoint":")" + endpoint() + R"(","username":")" + kUser + R"(","password":")" + kPassword +
           R"(","folder":")" + folder + R"(","nextcloud":false})";
  }

 protected:
  [[nodiscard]] const fs::path& root() const { return dir_.path(); }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] bool certified() const { return certified_; }

  // Starts the program in a process group of its own, without the signals
  // this process blocks, and waits at most 15 seconds for its port.
  void start(const std::vector<std::string>& arguments) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      std::vector<char*> argv;
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      const int quiet = ::open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      if (accepts_connections(port_)) {
        running_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  testing::TempDir dir_;
  bool certified_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
  bool running_ = false;
};

// Debian's apache2 with mod_dav and mod_dav_fs, Basic authentication and TLS.
class ApacheWebdav : public LocalWebdav {
 public:
  ApacheWebdav() {
    if (!certified()) return;
    fs::create_directories(root() / "lock");
    fs::permissions(root() / "lock", fs::perms::all);
    if (testing::run_command("htpasswd -bc '" + (root() / "users").string() + "' " + kUser + " " + kPassword +
                             " >/dev/null 2>&1") != 0)
      return;
    const std::string modules = "/usr/lib/apache2/modules/";
    std::ofstream config(root() / "httpd.conf");
    config << "ServerRoot " << root().string() << "\nServerName 127.0.0.1\nListen 127.0.0.1:" << port()
           << "\nPidFile " << (root() / "httpd.pid").string() << "\nErrorLog " << (root() / "error.log").string()
           << "\nLogLevel warn\n";
    if (geteuid() == 0) config << "User nobody\nGroup nogroup\n";
    for (const char* module : {"mpm_prefork", "authz_core", "authn_core", "authn_file", "auth_basic", "authz_user",
                               "dav", "dav_fs", "ssl"})
      config << "LoadModule " << module << "_module " << modules << "mod_" << module << ".so\n";
    config << "StartServers 2\nMinSpareServers 1\nMaxSpareServers 4\nTimeout 30\n"
           << "DavLockDB " << (root() / "lock" / "DavLock").string() << "\nSSLEngine on\nSSLCertificateFile "
           << (root() / "server.pem").string() << "\nSSLCertificateKeyFile " << (root() / "server.key").string()
           << "\nDocumentRoot " << data().string() << "\n<Directory " << data().string()
           << ">\n  Dav On\n  AuthType Basic\n  AuthName vault\n  AuthUserFile " << (root() / "users").string()
           << "\n  Require valid-user\n</Directory>\n";
    config.close();
    start({"/usr/sbin/apache2", "-f", (root() / "httpd.conf").string(), "-DFOREGROUND"});
  }
};

// Debian's rclone serving a folder over WebDAV: another server's answers
// (no folder entity tag, its own multistatus form).
class RcloneWebdav : public LocalWebdav {
 public:
  RcloneWebdav() {
    if (!certified()) return;
    start({"/usr/bin/rclone", "serve", "webdav", data().string(), "--addr", "127.0.0.1:" + std::to_string(port()),
           "--cert", (root() / "server.pem").string(), "--key", (root() / "server.key").string(), "--user", kUser,
           "--pass", kPassword, "--config", "/dev/null"});
  }
};

// A fake provider of our own (a script of testdata/) on a loopback HTTPS
// port with a certificate made for it; the arguments follow certificate and key.
class FakeProvider {
 public:
  FakeProvider(const std::string& script, const std::vector<std::string>& arguments) {
    if (!testing::make_test_certificates(dir_.path())) return;
    std::vector<std::string> command = {std::string(MORAVEN_SOURCE_DIR) + "/src/cloud/testdata/" + script,
                                        (dir_.path() / "server.pem").string(), (dir_.path() / "server.key").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    server_ = testing::start_python_server(command);
  }
  ~FakeProvider() { testing::stop_server(server_); }
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;
  [[nodiscard]] bool running() const { return server_.port > 0; }
  [[nodiscard]] std::string base() const { return "https://127.0.0.1:" + std::to_string(server_.port); }
  [[nodiscard]] fs::path ca() const { return dir_.path() / "ca.pem"; }

  // Asks the server for a fault (each server's head lists its own).
  void control(const std::string& json) const {
    auto client = platform::http::http_client_builder().trust_anchor(ca()).build().value();
    platform::http::Request request(platform::http::Method::post, base() + "/control");
    request.header("Content-Type", "application/json").body(json);
    ASSERT_EQ(client.send(request).value().status, 200);
  }
  // What the server counted: requests by kind, and its own lists.
  [[nodiscard]] records::Value stats() const {
    auto client = platform::http::http_client_builder().trust_anchor(ca()).build().value();
    auto answer = client.send(platform::http::Request(platform::http::Method::get, base() + "/control/stats"));
    return records::parse_json(answer.value().body.value()).value();
  }
  [[nodiscard]] std::uint64_t count(std::string_view kind) const {
    const auto all = stats();
    const auto* value = all.find(kind);
    return value == nullptr ? 0 : value->as_unsigned();
  }

 private:
  testing::TempDir dir_;
  testing::ServerProcess server_;
};

// The arguments of one sync_cloud_provider call without verification.
inline std::string sync_args(std::string_view provider, bool activate, bool existing) {
  return R"({"provider":")" + std::string(provider) + R"(","activate":)" + (activate ? "true" : "false") +
         R"(,"verify":false,"relist":false,"existing":)" + (existing ? "true" : "false") + R"(,"onProgress":null})";
}

// The process-wide pieces a device needs: the credential store in memory and
// the rules of the other modules, once.
inline void prepare_devices(const fs::path& config_folder) {
  static bool prepared = false;
  if (prepared) return;
  (void)storage::init_credential_store_with(config_folder, std::make_unique<platform::folders::MemorySecretStore>());
  startup::install_module_steps();
  prepared = true;
}

// The answer of a command that must succeed, as JSON.
inline records::Value ok(const app::Reply& reply) {
  EXPECT_TRUE(reply.ok()) << reply.text();
  return records::parse_json(reply.ok() ? reply.text() : "null").value_or(records::Value());
}

// One of the counts of a sync answer.
inline std::uint64_t count_of(const records::Value& answer, std::string_view key) {
  const auto* value = answer.find(key);
  return value != nullptr && value->is_number() ? value->as_unsigned() : 0;
}

// One device: a workspace of its own, every command, and its cloud state.
// Unless the test set the services itself, they are the build's with the
// server's certificate trusted.
class Device {
 public:
  explicit Device(const fs::path& trust_anchor, bool default_services = true)
      : app_(startup::build_application(app::RuntimeOptions{1, 2})) {
    prepare_devices(workspace_.folders().config);
    if (default_services) {
      CloudServices services;
      services.trust_anchor = trust_anchor;
      use_cloud_services(services);
    }
    app_->states().put(workspace_.shared());
    app_->states().put(new_cloud_auth().value());
    app_->set_channel_factory([this](const records::Value&) -> Result<app::ProgressChannel> {
      return app::ProgressChannel([this](std::string_view message) { progress_.emplace_back(message); });
    });
  }
  ~Device() {
    app_->shutdown();
    // The server and its certificate go with the test.
    use_cloud_services(CloudServices{});
  }

  app::Reply call(const std::string& name, const std::string& args) {
    return app::invoke_command(*app_, name, args);
  }
  testing::TempWorkspace& workspace() { return workspace_; }
  // The progress messages of every call so far.
  const std::vector<std::string>& progress() const { return progress_; }
  storage::Storage& storage() { return workspace_.storage(); }

 private:
  testing::TempWorkspace workspace_;
  std::unique_ptr<app::Application> app_;
  std::vector<std::string> progress_;
};

// The device holds one receipt conflict between two versions.
inline void expect_one_receipt_conflict(Device& device) {
  auto guard = device.storage().lock_connection_for_swap();
  auto conflicts = vault::list_receipt_conflicts(guard.connection());
  ASSERT_TRUE(conflicts.has_value()) << conflicts.error();
  ASSERT_EQ(conflicts->size(), 1u);
  EXPECT_EQ(conflicts->front().versions.size(), 2u);
}

}  // namespace moraven::cloud::test
