#pragma once
// Checking for and installing program updates: the one check or installation
// at a time, the throttle of the status command, the store channels.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/updates.hpp"
#include "updates/config.hpp"
#include "updates/feed.hpp"

namespace moraven::app {
class Application;
}
namespace moraven::storage {
class Storage;
}

namespace moraven::updates {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The release found by the last successful check, behind a lock that is
// only ever tried.
class PendingUpdate {
 public:
  class Hold {
   public:
    explicit Hold(PendingUpdate* owner) : owner_(owner) {}
    Hold(Hold&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (owner_) owner_->busy_.store(false);
    }
    std::optional<VerifiedRelease>& release() { return owner_->release_; }

   private:
    PendingUpdate* owner_;
  };
  // The lock, or none when a check or installation holds it.
  [[nodiscard]] std::optional<Hold> try_hold();

 private:
  std::atomic<bool> busy_{false};
  std::optional<VerifiedRelease> release_;
};

// The moment of the last completed check and whether it found a newer version.
class PublishedUpdate {
 public:
  explicit PublishedUpdate(SteadyClock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}
  // True (and the moment recorded) when four hours have passed since the last check.
  [[nodiscard]] bool guard_update_check_due();
  void mark_update_checked(bool found);
  [[nodiscard]] bool found() const { return found_.load(); }

 private:
  SteadyClock clock_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::atomic<bool> found_{false};
};

inline constexpr std::chrono::seconds kCheckInterval{14400};

// What installs a checked installer on this platform: it takes the feed
// address as its one endpoint, reads the feed itself and installs the bytes.
class Updater {
 public:
  virtual ~Updater() = default;
  // Takes the endpoint; false when it refuses it.
  [[nodiscard]] virtual bool set_endpoint(const Address& feed) = 0;
  // Sets up the updater: any feed version other than `running` counts, within `limit`.
  [[nodiscard]] virtual Status build(std::string_view running, std::chrono::seconds limit) = 0;
  // Reads the feed at the endpoint; true when it yields an update for this platform.
  [[nodiscard]] virtual asio::awaitable<Result<bool>> prepare() = 0;
  // Installs the bytes; returns only when it failed or the program may restart.
  [[nodiscard]] virtual Status install(std::string_view installer) = 0;
  virtual void restart() = 0;
};

// The body of a GET to the update server within the limits.
[[nodiscard]] asio::awaitable<Result<std::string>> request_update_server(
    const UpdateSettings& settings, std::optional<std::chrono::milliseconds> whole, std::string address,
    std::uint64_t limit, asio::any_io_executor blocking);

[[nodiscard]] asio::awaitable<Result<std::optional<VerifiedRelease>>> fetch_update_feed(
    const UpdateSettings& settings, asio::any_io_executor blocking);

// The store's lookup answer: the first entry of this application and kind,
// when its version is newer than the program's.
[[nodiscard]] std::optional<records::AvailableUpdate> parse_store_lookup(std::string_view body,
                                                                         std::string_view kind,
                                                                         std::string_view program_version);
[[nodiscard]] asio::awaitable<Result<std::optional<records::AvailableUpdate>>> app_store_lookup(
    const UpdateSettings& settings, asio::any_io_executor blocking);

[[nodiscard]] Result<Address> store_page_address(const UpdateSettings& settings);
// Opens the address with the desktop's browser; `failure` is the answer when that fails.
[[nodiscard]] Status open_url_in_browser(const std::string& address, const std::string& failure);
[[nodiscard]] bool update_configured(const UpdateSettings& settings);

// The command bodies.
[[nodiscard]] asio::awaitable<Result<std::optional<records::AvailableUpdate>>> check_app_update(
    const UpdateSettings& settings, PendingUpdate& pending, PublishedUpdate& published,
    asio::any_io_executor blocking);
// Refreshes the found flag when the vault needs a newer program and a check is due.
[[nodiscard]] asio::awaitable<void> refresh_published_update(const UpdateSettings& settings,
                                                             PublishedUpdate& published,
                                                             bool vault_needs_update,
                                                             asio::any_io_executor blocking);
[[nodiscard]] std::optional<records::VaultUpdate> vault_update_state(const storage::Storage* storage,
                                                                     const PublishedUpdate* published);

struct InstallParts {
  const UpdateSettings& settings;
  PendingUpdate& pending;
  Updater* updater;           // none when the platform has no updater
  storage::Storage* storage;  // none without a workspace state
  std::function<void()> clear_session_marker, start_session_marker;
  asio::any_io_executor blocking;
};
[[nodiscard]] asio::awaitable<Status> install_app_update(InstallParts parts, std::string expected_version);

}  // namespace moraven::updates
