#pragma once
// Installing a checked installer on Linux: the tar is unpacked into a new
// folder beside the installation folder, its VERSION must be the feed's
// version, and the two folders are swapped by renames.

#include <asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "updates/check.hpp"
#include "updates/config.hpp"

namespace moraven::updates {

// Unpacks an uncompressed ustar archive into the empty folder `into`.
// Only regular files and folders with relative names inside `into` are
// accepted; anything else fails with a short reason (for the log).
[[nodiscard]] Status unpack_installer(std::string_view archive, const std::filesystem::path& into);

// The folder the running program was installed into (that of /proc/self/exe).
[[nodiscard]] std::optional<std::filesystem::path> running_installation();

// Replaces the process by the program `binary` with the arguments of this one.
void restart_into(const std::filesystem::path& binary);

using RenameFolder = std::function<int(const std::filesystem::path&, const std::filesystem::path&)>;

// Unpacks the installer beside `installation`, checks that its VERSION is
// `version` and that it holds the executable `program`, and swaps the folders
// (both renames through `rename`).
// Every failure leaves `installation` as it was.
[[nodiscard]] Status install_folder(std::string_view installer, std::string_view version,
                                    std::string_view program, const std::filesystem::path& installation,
                                    const RenameFolder& rename);

class FolderUpdater final : public Updater {
 public:
  struct Options {
    std::filesystem::path installation;  // the folder that is replaced
    std::string program = "moraven";     // the binary inside it that is started again
    // Renames a folder; a parameter so that tests can make one fail.
    RenameFolder rename;
    std::function<void(const std::filesystem::path&)> exec = restart_into;
  };
  FolderUpdater(std::shared_ptr<const UpdateSettings> settings, asio::any_io_executor blocking,
                Options options);
  // The updater of the running program: its own folder and binary name.
  static std::shared_ptr<FolderUpdater> for_running_program(std::shared_ptr<const UpdateSettings> settings,
                                                            asio::any_io_executor blocking);

  bool set_endpoint(const Address& feed) override;
  Status build(std::string_view running, std::chrono::seconds limit) override;
  asio::awaitable<Result<bool>> prepare() override;
  Status install(std::string_view installer) override;
  void restart() override;

  // The version the feed announced to the last successful `prepare`.
  [[nodiscard]] const std::optional<std::string>& prepared_version() const { return prepared_; }

 private:
  std::shared_ptr<const UpdateSettings> settings_;
  asio::any_io_executor blocking_;
  Options options_;
  std::optional<Address> endpoint_;
  std::optional<std::string> running_;
  std::optional<std::string> prepared_;
};

}  // namespace moraven::updates
