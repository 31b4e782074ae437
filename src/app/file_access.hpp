#pragma once
// The page's file access: the files and folders it may read (files the user
// picked in a dialog, files handed over on the command line, the workspace
// folders), and the answers of the file dialogs. Without a window the
// answers are given up front (moraven-invoke --grant PATH, --save-as PATH).

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace moraven::app {

class FileAccess {
 public:
  // Allows one file.
  void grant_file(const std::filesystem::path& path);
  // Allows a folder and everything below it.
  void grant_folder(const std::filesystem::path& path);
  // True when the path is a granted file or lies inside a granted folder
  // (compared after lexical normalisation; a path that climbs out with ".."
  // lies outside).
  [[nodiscard]] bool allows(const std::filesystem::path& path) const;

  // The answer of the next open dialog: files the user picked, each granted.
  void set_picked_files(std::vector<std::filesystem::path> paths);
  [[nodiscard]] std::vector<std::filesystem::path> picked_files() const;

  // The answer of the next save dialog, or nothing when the user cancels.
  void set_save_target(std::optional<std::filesystem::path> path);
  [[nodiscard]] std::optional<std::filesystem::path> save_target() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> picked_;
  std::optional<std::filesystem::path> save_target_;
};

}  // namespace moraven::app
