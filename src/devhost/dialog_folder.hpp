#pragma once
// The developer host's stand-in for the window's file dialogs, for flows
// that save a file and open it again: a save answers a file of the
// suggested name inside one folder, an open answers the file saved last.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace moraven::devhost {

class DialogFolder {
 public:
  explicit DialogFolder(std::filesystem::path folder);

  // The suggested name's last part inside the folder; none for a name
  // without one.
  std::optional<std::filesystem::path> save(const std::string& suggested_name);
  // The file the last save answered, while it exists.
  [[nodiscard]] std::optional<std::filesystem::path> open() const;

 private:
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> last_;
};

}  // namespace moraven::devhost
