#pragma once
// The developer host: the embedded interface and the real dispatcher on
// 127.0.0.1, so that a browser can drive the real interface against the
// real backend. Every request must carry the run's random token (header
// "X-Moraven-Token", the query "token=" or the cookie the first page load
// sets); events and progress messages reach the page as server-sent events
// from "/events".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/application.hpp"
#include "core/result.hpp"

namespace moraven::devhost {

struct DevHostOptions {
  std::uint16_t port = 0;  // 0: a free port chosen by the system
  // When set, the file dialogs answer inside this folder (DialogFolder);
  // without it the page's file dialogs are not available.
  std::optional<std::filesystem::path> dialog_folder;
};

class DevHost {
 public:
  // Binds 127.0.0.1, makes the token, installs the bridge and starts serving.
  static Result<std::unique_ptr<DevHost>> start(app::Application& app, DevHostOptions options = {});
  ~DevHost();
  DevHost(const DevHost&) = delete;
  DevHost& operator=(const DevHost&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] const std::string& token() const;
  // "http://127.0.0.1:PORT/?token=TOKEN"
  [[nodiscard]] std::string start_address() const;
  // Stops accepting and closes the event streams.
  void stop();

  struct Impl;

 private:
  explicit DevHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace moraven::devhost
