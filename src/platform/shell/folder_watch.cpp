/*
 * Watches a folder tree through one GIO monitor per directory and reports changes to a callback as
 * create, remove or modify. Monitor signals arrive in a free function that forwards them to
 * take_event, which also keeps the map of monitors in step with folders that appear and vanish.
 * The monitors hold a plain pointer to the watch, so they must be disconnected before it is gone.
 */
#include "platform/shell/folder_watch.hpp"

#include <gio/gio.h>

#include <system_error>

#include "records/json.hpp"
#include "records/json_value.hpp"

namespace moraven::platform::shell {

namespace fs = std::filesystem;

struct FolderWatch::Monitor {
  GFileMonitor* monitor = nullptr;
  gulong handler = 0;

  ~Monitor() {
    if (monitor == nullptr) return;
    // Disconnected first, so that nothing can reach the watch through this handler during the
    // cancel.
    g_signal_handler_disconnect(monitor, handler);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
};

namespace {

void on_monitor_event(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
  char* path = g_file_get_path(file);
  if (path == nullptr) return;
  fs::path changed(path);
  g_free(path);
  static_cast<FolderWatch*>(data)->take_event(changed, static_cast<int>(event));
}

}  // namespace

FolderWatch::FolderWatch(const fs::path& root, FolderChange on_change) : on_change_(std::move(on_change)) {
  watch_tree(root);
}

// Defaulted here because destroying the map needs the complete Monitor type, which the header only
// declares.
FolderWatch::~FolderWatch() = default;

void FolderWatch::watch_tree(const fs::path& folder) {
  watch_one(folder);
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    // is_directory follows symbolic links, so the second test is needed to keep linked folders
    // out.
    if (it->is_directory(error) && !it->is_symlink(error)) watch_one(it->path());
  }
}

void FolderWatch::watch_one(const fs::path& folder) {
  // A folder can be reached twice, by the walk and by its own event; a second monitor would report
  // its changes twice.
  if (monitors_.contains(folder)) return;
  GFile* file = g_file_new_for_path(folder.c_str());
  GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  // A folder that cannot be monitored is left out without an error.
  if (monitor == nullptr) return;
  auto entry = std::make_unique<Monitor>();
  entry->monitor = monitor;
  entry->handler = g_signal_connect(monitor, "changed", G_CALLBACK(on_monitor_event), this);
  monitors_.emplace(folder, std::move(entry));
}

void FolderWatch::take_event(const fs::path& path, int event) {
  switch (static_cast<GFileMonitorEvent>(event)) {
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_MOVED_IN: {
      std::error_code error;
      // A folder can arrive with subfolders already in it, so the whole tree is walked; the
      // callback still gets just one "create".
      if (fs::is_directory(path, error) && !fs::is_symlink(path, error)) watch_tree(path);
      on_change_("create", path);
      return;
    }
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
      // A plain file has no entry, and erasing it does nothing.
      monitors_.erase(path);
      on_change_("remove", path);
      return;
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_RENAMED:
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
      on_change_("modify", path);
      return;
    // Plain "changed" events end here; a write is reported once, by its CHANGES_DONE_HINT.
    default:
      return;
  }
}

// For "create" and "/a/b" the message holds type {"create": {"kind": "any"}}, paths ["/a/b"] and
// empty attrs.
std::string folder_change_message(const std::string& kind, const fs::path& path) {
  using records::Value;
  records::Object detail;
  detail.set("kind", Value("any"));
  records::Object type;
  type.set(kind, Value(std::move(detail)));
  records::Array paths;
  paths.emplace_back(path.string());
  records::Object message;
  message.set("type", Value(std::move(type)));
  message.set("paths", Value(std::move(paths)));
  message.set("attrs", Value(records::Object{}));
  return records::write_value(Value(std::move(message)));
}

}  // namespace moraven::platform::shell
