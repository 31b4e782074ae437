#pragma once
// A small HTTPS server on 127.0.0.1 for tests, with a certificate authority
// made fresh for each server. GET answers the file of the same path below
// its content folder (404 when there is none); "/status/CODE" answers CODE.
// POST and PUT keep the body under "posted/<path>" and answer the file
// "replies/<path>" (status 200, or the first line "status: CODE").

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.hpp"

namespace moraven::testing {

// A test server process whose first line of output is its port.
struct ServerProcess {
  pid_t pid = -1;
  int port = 0;  // 0 when it did not start
};

class LocalHttps {
 public:
  LocalHttps();
  ~LocalHttps();
  LocalHttps(const LocalHttps&) = delete;
  LocalHttps& operator=(const LocalHttps&) = delete;

  // "https://127.0.0.1:PORT"
  [[nodiscard]] std::string base() const;
  [[nodiscard]] std::filesystem::path ca() const { return dir_.path() / "ca.pem"; }
  // Where GET answers come from.
  [[nodiscard]] std::filesystem::path content() const { return dir_.path() / "content"; }
  void serve(std::string_view path, std::string_view bytes) const;
  void reply(std::string_view path, std::string_view bytes) const;
  // The body of the last POST or PUT to the path, empty when none came.
  [[nodiscard]] std::string posted(std::string_view path) const;
  // How many GET requests reached the path.
  [[nodiscard]] int hits(std::string_view path) const;
  [[nodiscard]] bool running() const { return server_.port > 0; }

 private:
  TempDir dir_;
  ServerProcess server_;
};

// Runs a shell command; its exit status.
int run_command(const std::string& command);

// A certificate authority made fresh in `folder` (ca.pem, ca.key) and a
// server certificate it signed (server.pem, server.key) for 127.0.0.1 and
// the given host names. False when openssl failed.
[[nodiscard]] bool make_test_certificates(const std::filesystem::path& folder,
                                          const std::vector<std::string>& host_names = {});

// Starts `python3 ARGUMENTS...` and reads its port up to the line's end.
[[nodiscard]] ServerProcess start_python_server(const std::vector<std::string>& arguments);
// Ends the server and waits for it.
void stop_server(ServerProcess& server);

}  // namespace moraven::testing
