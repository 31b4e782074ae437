#pragma once
// The page's file access: the files and folders it may read (files the user
// picked in a dialog, files handed over on the command line, the workspace
// folders), and the answers of the file dialogs. Without a window the
// answers are given up front (moraven-invoke --grant PATH, --save-as PATH);
// the window installs its own save dialog.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::app {

// A save dialog: shown with the suggested file name, it answers the chosen
// local file, or nothing when the user cancelled. It blocks its caller until
// it closes.
using SaveDialog = std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)>;

// The one file-type filter of a save dialog: the text after the last dot of
// the suggested name; empty when the name has no extension.
std::string save_filter_extension(std::string_view suggested_name);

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

  // The window's save dialog; without one the answer given up front serves.
  void set_save_dialog(SaveDialog dialog);
  // Asks where to save: the window's dialog (waiting until it closes) or the
  // answer given up front. Nothing when the user cancelled or the choice is
  // no absolute local path. Never called on the window's own thread.
  [[nodiscard]] std::optional<std::filesystem::path> choose_save_path(
      const std::string& suggested_name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> picked_;
  std::optional<std::filesystem::path> save_target_;
  SaveDialog save_dialog_;
};

}  // namespace moraven::app
