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

#include "testing/temp_dir.hpp"

namespace moraven::testing {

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
  [[nodiscard]] bool running() const { return port_ > 0; }

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Runs a shell command; its exit status.
int run_command(const std::string& command);

}  // namespace moraven::testing
