#pragma once
// The operating system's credential store, reduced to what the program needs:
// one text entry per (service, user), read, told apart when missing, written.
// On this platform it is the Secret Service (libsecret); tests may use the
// in-memory store.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"

namespace moraven::platform::folders {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The entry's text; none when there is no such entry; a failure text for
  // any other problem of the store.
  [[nodiscard]] virtual Result<std::optional<std::string>> read(const std::string& service,
                                                                const std::string& user) = 0;
  [[nodiscard]] virtual Status write(const std::string& service, const std::string& user, const std::string& text) = 0;
};

// The Secret Service of the session bus. Fails when no service answers.
[[nodiscard]] Result<std::unique_ptr<SecretStore>> open_system_secret_store();

class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read(const std::string& service, const std::string& user) override;
  Status write(const std::string& service, const std::string& user, const std::string& text) override;
  void remove(const std::string& service, const std::string& user);
  // Makes every later call fail, as a locked or absent keyring would.
  void set_unavailable(bool unavailable);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  bool unavailable_ = false;
};

}  // namespace moraven::platform::folders
