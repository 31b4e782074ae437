#pragma once
// A recursive watch of one folder for the page ("plugin:fs|watch"): one
// GIO monitor per directory, new subdirectories watched as they appear.
// Changes are reported on the thread that runs GLib's default main context.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace moraven::platform::shell {

// What changed, in the page's terms: "create", "modify" or "remove".
using FolderChange = std::function<void(const std::string& kind, const std::filesystem::path& path)>;

class FolderWatch {
 public:
  FolderWatch(const std::filesystem::path& root, FolderChange on_change);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The number of directories watched now.
  std::size_t watched() const { return monitors_.size(); }

  // One event of a directory monitor (a GFileMonitorEvent).
  void take_event(const std::filesystem::path& path, int event);

 private:
  struct Monitor;
  void watch_tree(const std::filesystem::path& folder);
  void watch_one(const std::filesystem::path& folder);

  FolderChange on_change_;
  std::map<std::filesystem::path, std::unique_ptr<Monitor>> monitors_;
};

// The JSON message the page receives for one change.
std::string folder_change_message(const std::string& kind, const std::filesystem::path& path);

}  // namespace moraven::platform::shell
