/*
 * Hosts the page in a GTK window with a WebKit view and carries its calls to the program and back.
 * Requests on "ipc" are checked for their origin, then go either to the plug-in commands answered
 * here or to the command bridge; answers and deliveries return through one queue on the main
 * thread. Requests on "app" are served from the embedded assets, and navigation follows the policy
 * functions. The first command line runs the setup hook, then builds the web context and then the
 * window; later ones only hand over their links and files. A single Shell holds the state of all
 * handlers.
 */
#include "platform/shell/window.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "app/app_folders.hpp"
#include "app/file_access.hpp"
#include "app/incoming_files.hpp"
#include "app/messages.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/folder_watch.hpp"
#include "platform/shell/policy.hpp"
#include "platform/shell/save_dialog.hpp"
#include "records/json_value.hpp"
#include "storage/granted_paths.hpp"

namespace moraven::platform::shell {

namespace {

namespace fs = std::filesystem;
using records::Value;

constexpr int window_width = 1240;
constexpr int window_height = 820;
constexpr int window_min_width = 780;
constexpr int window_min_height = 620;
// Being non-zero, it also keeps run_window from calling the exit hook after a failed start.
constexpr int fatal_exit_code = 101;

// Work for the main thread, run in the order it was posted: answers of calls
// and deliveries to the page keep the order in which they were made.
class MainQueue {
 public:
  // May be called from any thread. Only the first job after a drain schedules a source; the
  // following ones join the waiting batch.
  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (scheduled_) return;
    scheduled_ = true;
    // The default priority is higher than the usual idle one, so answers do not wait until the
    // loop has nothing else to do.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }

 private:
  static gboolean drain(gpointer self) {
    auto* queue = static_cast<MainQueue*>(self);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(queue->mutex_);
      // The jobs are taken out in one swap and run without the lock, so a job may post again
      // without blocking itself. The flag is cleared in the same step, so such a post schedules a
      // new drain and runs after this batch.
      batch.swap(queue->jobs_);
      queue->scheduled_ = false;
    }
    for (auto& job : batch) job();
    return G_SOURCE_REMOVE;
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool scheduled_ = false;
};

std::string json_text(const Value& value) {
  std::string out;
  records::append_value(out, value);
  return out;
}

CallAnswer success(const Value& value) { return {200, json_text(value)}; }
// The error text is encoded as a JSON string, so the page parses failures the same way as results.
CallAnswer failure(std::string_view text) { return {400, json_text(Value(text))}; }

// A member that is null counts as missing, which spares the callers a second check.
const Value* member(const Value& args, std::string_view key) {
  const Value* found = args.find(key);
  return found != nullptr && !found->is_null() ? found : nullptr;
}

// A missing member and one of another type both give an empty text; callers test for emptiness
// where the value is required.
std::string string_member(const Value& args, std::string_view key) {
  const Value* found = member(args, key);
  return found != nullptr && found->is_string() ? found->as_string() : std::string();
}

bool bool_member(const Value& args, std::string_view key) {
  const Value* found = member(args, key);
  return found != nullptr && found->is_bool() && found->as_bool();
}

// The state that the signal handlers receive as their data pointer. Apart from the queue and the
// save dialogs, which have locks of their own, it belongs to the main thread. The window and view
// pointers are null before the window is made and again after it is destroyed.
struct Shell {
  app::Application* app = nullptr;
  ShellHooks hooks;
  GtkApplication* gtk = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  ViewIdentity identity{"main", ViewMaker::program};
  MainQueue queue;
  std::unique_ptr<CommandBridge> bridge;
  std::unique_ptr<SaveDialogs> saves;
  std::vector<std::string> launch_links;
  // The page's folder watches by their id, each with the channel its changes go to.
  struct Watch {
    std::int64_t channel = 0;
    // Counts the messages of this watch from 0, so each one carries its place in the channel's
    // sequence.
    std::uint64_t next_index = 0;
    std::unique_ptr<FolderWatch> watch;
  };
  std::map<std::int64_t, Watch> watches;
  // Ids only count up and are not reused, so a late close of an old watch cannot hit a newer one.
  std::int64_t next_watch = 1;
  // Set by the first command line this process handles; it separates the launch that builds the
  // window from those that only hand over arguments.
  bool set_up = false;
  bool automation = false;
  int exit_code = 0;
};

// --- Deliveries into the page.

void deliver_to_page(Shell& shell, const std::string& delivery) {
  // Deliveries can still be queued when the window is destroyed; they are dropped here.
  if (shell.view == nullptr) return;
  // The delivery is pasted into the script as an expression, so it must already be valid JSON text
  // and not a bare string.
  std::string script =
      "window.dispatchEvent(new CustomEvent(\"moraven:delivery\",{detail:" + delivery + "}));";
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// --- Answers of the "ipc" and "app" schemes.

void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body moves to the heap and is lent to GBytes, whose free function deletes it when the last
  // reader is done. The stream is read after this function has returned, so a local string would
  // be gone by then.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // The phrase only covers the statuses used here; any other number is sent with "Bad Request".
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                        status == 200   ? "OK"
                                        : status == 204 ? "No Content"
                                        : status == 403 ? "Forbidden"
                                                        : "Bad Request");
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  // The header list replaces the response's own, so it carries the type too.
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(soup_headers, "Content-Type", std::string(content_type).c_str());
  for (const auto& [name, value] : headers)
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's references; the request and the response hold their own for as
  // long as they need them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The page lives on "app" and calls "ipc", which is another origin to WebKit, so without these
// headers it could not read the answers. "no-store" keeps command results out of the cache.
std::vector<std::pair<std::string, std::string>> cors_headers() {
  return {{"Access-Control-Allow-Origin", std::string(asset_origin)},
          {"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", "Content-Type"},
          {"Cache-Control", "no-store"}};
}

// Releases the reference that on_command_request took, so it must run exactly once for each
// request held that way.
void answer_call(WebKitURISchemeRequest* request, CallAnswer answer) {
  finish(request, answer.status, answer.content_type, std::move(answer.body), cors_headers());
  g_object_unref(request);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  auto served = serve_asset(webkit_uri_scheme_request_get_path(request));
  if (!served) {
    // A path without an asset ends as a load error and not as a page with an HTTP status.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such interface file");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto headers = served->headers;
  // "no-cache" allows storing but demands a check before reuse; "nosniff" makes WebKit keep to the
  // declared type.
  headers.emplace_back("Cache-Control", "no-cache");
  headers.emplace_back("X-Content-Type-Options", "nosniff");
  finish(request, 200, served->mime_type,
         std::string(reinterpret_cast<const char*>(served->bytes.data()), served->bytes.size()), headers);
}

// Reads the whole body in blocking chunks. A request without a body gives an empty text, which is
// a success and not an error.
Result<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (stream == nullptr) return body;
  char chunk[65536];
  for (;;) {
    GError* error = nullptr;
    gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (got < 0) {
      std::string text = error != nullptr ? error->message : "read failed";
      if (error != nullptr) g_error_free(error);
      g_object_unref(stream);
      return fail(std::move(text));
    }
    if (got == 0) break;
    body.append(chunk, static_cast<std::size_t>(got));
    // Checked after each chunk, so at most one chunk beyond the limit is ever held before the call
    // is turned down.
    if (body.size() > max_request_body) {
      g_object_unref(stream);
      return fail(app::ipc_incomplete_text());
    }
  }
  g_object_unref(stream);
  return body;
}

// --- The shell's plug-in commands.

using PluginAnswer = std::function<void(CallAnswer)>;

// Canonical means that links and ".." are resolved on disk, so the path has to exist. Any error
// gives an empty path, which callers treat as a refusal.
fs::path canonical_or_empty(const std::string& text) {
  if (text.empty()) return {};
  std::error_code error;
  auto canonical = fs::canonical(fs::path(text), error);
  if (error) return {};
  return canonical;
}

// A path the file-system commands may touch: canonical, inside the page's
// scope and not fenced off.
std::optional<fs::path> fs_scope_path(Shell& shell, const std::string& text) {
  auto canonical = canonical_or_empty(text);
  // Both spellings are checked: the canonical one catches a harmless name that links to the
  // database, the given one catches a denied name that links elsewhere.
  if (canonical.empty() || fs_path_denied(canonical) || fs_path_denied(fs::path(text))) return std::nullopt;
  if (!storage::path_allowed_in_scope(*shell.app, canonical)) return std::nullopt;
  return canonical;
}

// Returns as soon as the dialog is shown; the answer is given later from the response handler.
// Choosing a file or folder here is also what widens the page's file access.
void open_dialog(Shell& shell, const Value& args, PluginAnswer answer) {
  static const Value no_options{records::Object{}};
  const Value* options = member(args, "options");
  // A call without options behaves like one with an empty object: a single file, no title and no
  // filters.
  if (options == nullptr) options = &no_options;
  bool directory = bool_member(*options, "directory");
  bool multiple = bool_member(*options, "multiple");
  std::string title = string_member(*options, "title");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), shell.window,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple ? TRUE : FALSE);
  if (const Value* filters = member(*options, "filters"); filters != nullptr && filters->is_array()) {
    for (const auto& entry : filters->as_array()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, string_member(entry, "name").c_str());
      if (const Value* extensions = member(entry, "extensions");
          extensions != nullptr && extensions->is_array()) {
        for (const auto& extension : extensions->as_array()) {
          if (!extension.is_string()) continue;
          std::string pattern = "*." + extension.as_string();
          gtk_file_filter_add_pattern(filter, pattern.c_str());
          std::string upper = pattern;
          for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
          // Patterns are matched with case, so "pdf" is added as "*.pdf" and as "*.PDF".
          gtk_file_filter_add_pattern(filter, upper.c_str());
        }
      }
      // The chooser takes over the new filter, which is why it is not released here.
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
  }
  if (auto start = string_member(*options, "defaultPath"); !start.empty()) {
    std::error_code error;
    // The overload with an error code returns false for a missing folder instead of throwing, and
    // the dialog then opens in its default place.
    if (fs::is_directory(start, error))
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
  }
  // What the response handler needs after this function has returned. It is owned by the handler,
  // which frees it through a unique_ptr on every way out.
  struct Pending {
    Shell* shell;
    bool directory, multiple;
    PluginAnswer answer;
  };
  auto* pending = new Pending{&shell, directory, multiple, std::move(answer)};
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                     std::vector<std::string> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       // The names and the list are separate allocations: each name is freed after
                       // copying, the list once at the end.
                       for (GSList* item = files; item != nullptr; item = item->next) {
                         chosen.emplace_back(static_cast<char*>(item->data));
                         g_free(item->data);
                       }
                       g_slist_free(files);
                     }
                     // What the user picked becomes part of the page's file access,
                     // under the name shown and under its canonical path, which is
                     // what the file code checks.
                     auto access = pending->shell->app->states().get<app::FileAccess>();
                     if (access && !chosen.empty()) {
                       for (const auto& path : chosen) {
                         auto canonical = canonical_or_empty(path);
                         // A folder is granted under both spellings, a file only under its
                         // canonical path. The list of picked files keeps the names as chosen, and
                         // picking a folder leaves that list untouched.
                         if (pending->directory) {
                           access->grant_folder(path);
                           if (!canonical.empty()) access->grant_folder(canonical);
                         } else if (!canonical.empty()) {
                           access->grant_file(canonical);
                         }
                       }
                       if (!pending->directory) access->set_picked_files({chosen.begin(), chosen.end()});
                     }
                     g_object_unref(dialog);
                     // The shape of the answer follows the request: null when nothing was chosen,
                     // one text for a single choice, and a list whenever "multiple" was set, even
                     // for one file.
                     if (chosen.empty()) return pending->answer(success(Value()));
                     if (!pending->multiple) return pending->answer(success(Value(chosen.front())));
                     records::Array list;
                     for (auto& path : chosen) list.emplace_back(std::move(path));
                     pending->answer(success(Value(std::move(list))));
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// The scope is checked before the desktop sees the address. The error text is copied before the
// error that owns it is freed.
CallAnswer open_url(Shell& shell, const Value& args) {
  std::string url = string_member(args, "url");
  if (!opener_url_allowed(url)) return failure(fmt::format("the opener does not open {}", url));
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(shell.window, url.c_str(), GDK_CURRENT_TIME, &error)) {
    std::string text = error != nullptr ? error->message : "the address could not be opened";
    if (error != nullptr) g_error_free(error);
    return failure(text);
  }
  return success(Value());
}

// Asks the desktop's file manager over D-Bus to show the items, and opens the first item's folder
// when that brings no reply. One path that is missing or outside the scope fails the whole call
// before anything is shown.
CallAnswer reveal_items(Shell& shell, const Value& args) {
  const Value* paths = member(args, "paths");
  if (paths == nullptr || !paths->is_array() || paths->as_array().empty())
    return failure("no paths to reveal");
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  std::vector<fs::path> folders;
  for (const auto& entry : paths->as_array()) {
    if (!entry.is_string()) return failure("a path to reveal is no text");
    auto canonical = canonical_or_empty(entry.as_string());
    if (canonical.empty() || !storage::path_allowed_in_scope(*shell.app, canonical))
      return failure(fmt::format("the path {} is not granted", entry.as_string()));
    gchar* uri = g_filename_to_uri(canonical.c_str(), nullptr, nullptr);
    if (uri != nullptr) {
      g_variant_builder_add(&uris, "s", uri);
      g_free(uri);
    }
    // Kept for the fallback; the list cannot be empty later because an empty "paths" was turned
    // down above.
    folders.push_back(canonical.parent_path());
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool shown = false;
  if (bus != nullptr) {
    // Blocks the main thread for at most 5000 milliseconds. Building the "(ass)" value consumes
    // the builder, so only the branch without a bus has to clear it.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    if (result != nullptr) {
      shown = true;
      g_variant_unref(result);
    }
    g_object_unref(bus);
  } else {
    g_variant_builder_clear(&uris);
  }
  if (error != nullptr) g_error_free(error);
  if (shown) return success(Value());
  // Without a file manager service the folder itself is opened.
  gchar* folder = g_filename_to_uri(folders.front().c_str(), nullptr, nullptr);
  GError* open_error = nullptr;
  bool opened =
      folder != nullptr && gtk_show_uri_on_window(shell.window, folder, GDK_CURRENT_TIME, &open_error);
  g_free(folder);
  // The text is prepared in either case but used only when opening failed.
  std::string text = open_error != nullptr ? open_error->message : "the folder could not be shown";
  if (open_error != nullptr) g_error_free(open_error);
  return opened ? success(Value()) : failure(text);
}

CallAnswer notify(Shell& shell, const Value& args) {
  const Value* options = member(args, "options");
  // The fields may stand in an "options" object or directly in the arguments.
  const Value& source = options != nullptr ? *options : args;
  std::string title = string_member(source, "title");
  GNotification* notification = g_notification_new(title.empty() ? "Moraven" : title.c_str());
  if (auto body = string_member(source, "body"); !body.empty())
    g_notification_set_body(notification, body.c_str());
  // Without an id a new notification does not replace an earlier one.
  g_application_send_notification(G_APPLICATION(shell.gtk), nullptr, notification);
  g_object_unref(notification);
  return success(Value());
}

CallAnswer read_dir(Shell& shell, const Value& args) {
  std::string text = string_member(args, "path");
  auto folder = fs_scope_path(shell, text);
  if (!folder) return failure(fmt::format("forbidden path: {}", text));
  records::Array entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(*folder, error)) {
    auto name = entry.path().filename().string();
    // Denied entries are left out silently, so a granted folder can still be listed when the
    // database lies in it.
    if (fs_path_denied(entry.path())) continue;
    records::Object item;
    item.set("name", Value(name));
    item.set("isDirectory", Value(entry.is_directory(error)));
    item.set("isFile", Value(entry.is_regular_file(error)));
    item.set("isSymlink", Value(entry.is_symlink(error)));
    entries.emplace_back(std::move(item));
  }
  if (error) return failure(error.message());
  return success(Value(std::move(entries)));
}

// A recursive watch of a folder inside the page's scope; its changes go to
// the channel the page passed as "onEvent". Answers the watch's id.
CallAnswer watch_folder(Shell& shell, const fs::path& folder, const Value& args) {
  // The channel arrives as an object such as {"__channel": 7}; its number is what the page later
  // uses to match the messages.
  const Value* channel = member(args, "onEvent");
  const Value* id = channel != nullptr && channel->is_object() ? channel->find("__channel") : nullptr;
  if (id == nullptr || !id->is_number()) return failure("a folder watch needs a channel as \"onEvent\"");
  if (!fs::is_directory(folder)) return failure(fmt::format("not a folder: {}", folder.string()));
  const std::int64_t rid = shell.next_watch++;
  // The entry and its channel are in place before the watch is made, so a change reported at once
  // already finds them.
  auto& entry = shell.watches[rid];
  entry.channel = static_cast<std::int64_t>(id->as_double());
  // The callback holds the id and not a pointer to the entry, and looks it up on each change, so
  // it does nothing once the entry is gone.
  entry.watch = std::make_unique<FolderWatch>(folder, [&shell, rid](const std::string& kind, const fs::path& path) {
    auto found = shell.watches.find(rid);
    if (found == shell.watches.end() || fs_path_denied(path)) return;
    auto& watch = found->second;
    // With channel 7 the first change is sent as {"channel":7,"index":0,"message":{...}}. The
    // doubled braces are how fmt writes a literal brace.
    deliver_to_page(shell, fmt::format(R"({{"channel":{},"index":{},"message":{}}})", watch.channel,
                                       watch.next_index++, folder_change_message(kind, path)));
  });
  return success(Value(static_cast<double>(rid)));
}

// Closing a resource the page holds: a folder watch ends; other ids are no resource of this window.
CallAnswer close_watch(Shell& shell, const Value& args) {
  // Erasing the entry destroys its FolderWatch. An unknown, repeated or missing id changes nothing
  // and still succeeds.
  const Value* rid = member(args, "rid");
  if (rid != nullptr && rid->is_number()) shell.watches.erase(static_cast<std::int64_t>(rid->as_double()));
  return success(Value());
}

// Works on the text of the paths only; nothing is looked up on disk, so no scope check is needed.
CallAnswer path_command(std::string_view name, const Value& args) {
  fs::path path(string_member(args, "path"));
  if (name == "basename") return success(Value(path.filename().string()));
  if (name == "dirname") return success(Value(path.parent_path().string()));
  // "a.tar.gz" has the extension ".gz" and gives "gz"; a name without one gives an empty text,
  // which must not go through substr(1).
  if (name == "extname") {
    auto extension = path.extension().string();
    return success(Value(extension.empty() ? extension : extension.substr(1)));
  }
  if (name == "is_absolute") return success(Value(path.is_absolute()));
  if (name == "normalize") return success(Value(path.lexically_normal().string()));
  if (name == "join" || name == "resolve") {
    // The parts "a", "b" and "../c" join to "a/b/../c" and normalize to "a/c". An absolute part
    // replaces what came before it, and parts that are no text are skipped.
    fs::path joined;
    if (const Value* parts = member(args, "paths"); parts != nullptr && parts->is_array()) {
      for (const auto& part : parts->as_array())
        if (part.is_string()) joined /= part.as_string();
    }
    return success(Value(joined.lexically_normal().string()));
  }
  return failure(fmt::format("plugin:path|{} is not available in this window", name));
}

CallAnswer window_command(Shell& shell, std::string_view name) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(shell.window, &width, &height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell.window));
  // GTK counts in logical units while the page expects device pixels: 1240 by 820 at scale 2 is
  // reported as 2480 by 1640.
  auto size = [&](int w, int h) {
    records::Object object;
    object.set("width", Value(w * scale));
    object.set("height", Value(h * scale));
    return success(Value(std::move(object)));
  };
  if (name == "title") return success(Value(gtk_window_get_title(shell.window)));
  if (name == "inner_size" || name == "outer_size") return size(width, height);
  if (name == "scale_factor") return success(Value(static_cast<double>(scale)));
  if (name == "is_maximized") return success(Value(gtk_window_is_maximized(shell.window) != FALSE));
  if (name == "is_focused") return success(Value(gtk_window_is_active(shell.window) != FALSE));
  if (name == "is_visible") return success(Value(gtk_widget_is_visible(GTK_WIDGET(shell.window)) != FALSE));
  if (name == "is_resizable") return success(Value(gtk_window_get_resizable(shell.window) != FALSE));
  if (name == "is_decorated") return success(Value(gtk_window_get_decorated(shell.window) != FALSE));
  if (name == "is_minimized") {
    // The GDK window exists only once the widget is realized; before that the window counts as not
    // minimized.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(shell.window));
    bool iconified = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return success(Value(iconified));
  }
  if (name == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(shell.window)) {
      gtk_window_unmaximize(shell.window);
    } else {
      gtk_window_maximize(shell.window);
    }
    return success(Value());
  }
  if (name == "destroy") {
    // This runs the "destroy" handler at once, which clears the window and view pointers and
    // releases waiting save dialogs. The answer is queued separately and does not need the view.
    gtk_widget_destroy(GTK_WIDGET(shell.window));
    return success(Value());
  }
  if (name == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return success(Value(dark ? "dark" : "light"));
  }
  // Some granted names have no branch above; they end here with a failure instead of an invented
  // value.
  return failure(fmt::format("plugin:window|{} is not available in this window", name));
}

// Picks the code for a granted plug-in command. Every path gives exactly one answer, at once
// except for the dialog, which takes the callback along and answers when it closes.
void plugin_call(Shell& shell, std::string_view command, const std::string& body, PluginAnswer answer) {
  // Starting from an empty object lets the member lookups work for a call without a body.
  Value args{records::Object{}};
  std::string error;
  if (!body.empty() && !records::parse_json_to(body, args, error)) return answer(failure(error));
  // No check is needed here: plugin_command_granted has already made sure of the seven-character
  // prefix and the bar.
  auto rest = command.substr(7);
  auto bar = rest.find('|');
  auto plugin = rest.substr(0, bar);
  auto name = rest.substr(bar + 1);
  if (plugin == "app") {
    if (name == "version") return answer(success(Value("2.0.0")));
    if (name == "name") return answer(success(Value("Moraven")));
    if (name == "identifier") return answer(success(Value(app::application_identifier)));
    if (name == "shell_version")
      return answer(success(Value(fmt::format("webkitgtk {}.{}.{}", webkit_get_major_version(),
                                              webkit_get_minor_version(), webkit_get_micro_version()))));
    if (name == "supports_multiple_windows") return answer(success(Value(false)));
    return answer(success(Value()));
  }
  if (plugin == "deep-link") {
    records::Array links;
    // These are the links of the launch that opened the window; links of later launches arrive as
    // an event from hand_over.
    for (const auto& link : shell.launch_links) links.emplace_back(link);
    return answer(success(Value(std::move(links))));
  }
  // "open" is the only dialog command in the grant table, so the name is not looked at again.
  if (plugin == "dialog") return open_dialog(shell, args, std::move(answer));
  if (plugin == "resources" && name == "close") return answer(close_watch(shell, args));
  // These are acknowledged without doing anything on this side. The close of a resource is handled
  // one line earlier, so the order of the two tests matters.
  if (plugin == "event" || plugin == "resources") return answer(success(Value()));
  if (plugin == "fs") {
    if (name == "read_dir") return answer(read_dir(shell, args));
    std::string path = string_member(args, "path");
    // A watch may name its folder as "path" or as the first entry of "paths"; the list counts only
    // when "path" is empty, and further entries are not used.
    if (const Value* paths = member(args, "paths"); path.empty() && paths != nullptr && paths->is_array() &&
                                                    !paths->as_array().empty() &&
                                                    paths->as_array()[0].is_string())
      path = paths->as_array()[0].as_string();
    // The scope is checked before the command name, so a forbidden path is reported as such
    // whatever was asked of it.
    auto folder = fs_scope_path(shell, path);
    if (!folder) return answer(failure(fmt::format("forbidden path: {}", path)));
    if (name == "watch") return answer(watch_folder(shell, *folder, args));
    return answer(failure(fmt::format("plugin:fs|{} is not available in this window", name)));
  }
  if (plugin == "notification") {
    if (name == "notify" || name == "show") return answer(notify(shell, args));
    // The page is never asked for permission here; the fixed answers keep it from waiting for a
    // prompt.
    if (name == "is_permission_granted") return answer(success(Value(true)));
    if (name == "request_permission" || name == "permission_state" || name == "check_permissions")
      return answer(success(Value("granted")));
    return answer(success(Value()));
  }
  if (plugin == "opener") {
    if (name == "open_url") return answer(open_url(shell, args));
    return answer(reveal_items(shell, args));
  }
  if (plugin == "path") return answer(path_command(name, args));
  if (plugin == "webview") {
    if (name == "set_webview_zoom") {
      const Value* factor = member(args, "value");
      if (factor == nullptr || !factor->is_number()) return answer(failure("the zoom factor is no number"));
      webkit_web_view_set_zoom_level(shell.view, factor->as_double());
      return answer(success(Value()));
    }
    if (name == "internal_toggle_devtools") return answer(success(Value()));
    if (name == "get_all_webviews") {
      records::Array labels;
      labels.emplace_back("main");
      return answer(success(Value(std::move(labels))));
    }
    // The view fills the window, so its size is answered with the window's inner size; other names
    // pass through unchanged.
    return answer(window_command(shell, name == "webview_size" ? "inner_size" : name));
  }
  if (plugin == "window") return answer(window_command(shell, name));
  answer(failure(fmt::format("{} is not available in this window", command)));
}

// True when the request comes from the program's own page in the window "main".
bool from_own_page(Shell& shell, WebKitURISchemeRequest* request) {
  // Pointer identity ties the request to the one view of the window; what that view currently
  // shows is checked next.
  if (webkit_uri_scheme_request_get_web_view(request) != shell.view) return false;
  const char* page = webkit_web_view_get_uri(shell.view);
  if (page == nullptr || classify_navigation(page) != NavigationClass::internal) return false;
  // "about:srcdoc" counts as internal for navigation but must not issue commands, so the address
  // itself has to be on the page's origin. The host was already compared as a whole by the
  // classification.
  if (!std::string_view(page).starts_with(asset_origin)) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // A request without an Origin header is accepted, since the page address was checked above; one
  // that is present must match exactly.
  return origin == nullptr || std::string_view(origin) == asset_origin;
}

// Receives each call on the "ipc" scheme. The order is fixed: preflight, origin check, body, then
// either the plug-in grant or the bridge, so no command code runs for a foreign page.
void on_command_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A preflight only asks whether the call may be made. It names the allowed origin and runs
  // nothing, so it is answered before the origin check.
  if (method != nullptr && std::string_view(method) == "OPTIONS") {
    finish(request, 204, "text/plain", "", cors_headers());
    return;
  }
  if (!from_own_page(shell, request)) {
    finish(request, 403, "application/json",
           json_text(Value("commands are only served to the program's own page")), {});
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The leading slash goes first, then the escapes are decoded: "/plugin%3Adialog%7Copen" becomes
  // "plugin:dialog|open". The grant check below sees the decoded name, the same one that is
  // dispatched.
  std::string command = percent_decode_path(path.starts_with('/') ? std::string_view(path).substr(1) : path);
  auto body = read_body(request);
  // The answer may come long after this handler has returned, so the request is held until
  // answer_call releases it. From here on every path has to end in answer_call.
  g_object_ref(request);
  if (!body) return answer_call(request, failure(body.error()));

  if (command.starts_with("plugin:")) {
    // The page is passed as embedded because from_own_page has already established it.
    if (!plugin_command_granted(shell.identity.label, true, command))
      return answer_call(request, failure(fmt::format("{} not allowed", command)));
    // Even an immediate answer goes through the queue, so it keeps its place behind deliveries
    // posted before it.
    return plugin_call(shell, command, *body, [&shell, request](CallAnswer answer) {
      shell.queue.post(
          [request, answer = std::move(answer)]() mutable { answer_call(request, std::move(answer)); });
    });
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers != nullptr ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  // The body is taken as JSON unless the call declares itself as raw bytes; then it is copied into
  // a byte vector.
  app::RequestBody request_body = app::JsonBody{*body};
  if (type != nullptr && std::string_view(type) == "application/octet-stream")
    request_body = app::RawBody{std::vector<std::uint8_t>(body->begin(), body->end())};
  // Whichever thread the bridge answers on, the job posted here makes WebKit see the answer only
  // on the main thread.
  shell.bridge->call(std::move(command), std::move(request_body), [&shell, request](CallAnswer answer) {
    shell.queue.post(
        [request, answer = std::move(answer)]() mutable { answer_call(request, std::move(answer)); });
  });
}

// --- Navigation.

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to the
  // default handling. Each navigation branch must therefore use or ignore the decision before it
  // returns TRUE.
  auto& shell = *static_cast<Shell*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::string_view address = uri != nullptr ? uri : "";
      // Frames of object URLs the page made itself (the preview of an
      // original document) belong to the page.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
          address.starts_with("blob:app://localhost/")) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      // The mouse button and modifier keys come from WebKit's description of the action; the
      // button is 0 when no mouse was involved.
      LinkClick click{
          type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
          webkit_navigation_action_get_mouse_button(action),
          (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0};
      // Only real link clicks qualify, so a script cannot send "http:" or "tel:" addresses out
      // this way. A Ctrl-click on an http link opens outside, while an ordinary click on it goes
      // on to the verdict and is refused.
      if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
          link_opens_in_system_program(address, click)) {
        gtk_show_uri_on_window(shell.window, std::string(address).c_str(), GDK_CURRENT_TIME, nullptr);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      NavigationVerdict verdict = guard_navigation(shell.identity, address);
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && verdict == NavigationVerdict::allow)
        verdict = NavigationVerdict::refuse;  // the page never opens a window of its own
      switch (verdict) {
        case NavigationVerdict::allow:
          webkit_policy_decision_use(decision);
          return TRUE;
        case NavigationVerdict::open_externally:
          gtk_show_uri_on_window(shell.window, std::string(address).c_str(), GDK_CURRENT_TIME, nullptr);
          webkit_policy_decision_ignore(decision);
          return TRUE;
        case NavigationVerdict::refuse:
          webkit_policy_decision_ignore(decision);
          return TRUE;
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // Responses are not judged here; the address was decided when the navigation began.
      return FALSE;
  }
  return FALSE;
}

// --- The window.

void fit_into_work_area(GtkWindow* window, int& width, int& height) {
  // Falls back to the first monitor when none is marked as primary, and leaves the size alone when
  // there is no monitor at all. On a work area 1024 wide the default width of 1240 shrinks to
  // 1024.
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  (void)window;
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width > 0) width = std::min(width, area.width);
  if (area.height > 0) height = std::min(height, area.height);
}

WebKitWebView* create_view(Shell& shell) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // These three properties can only be given at construction, so the view is made with
  // g_object_new. The context must therefore exist before the view does.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            shell.automation ? TRUE : FALSE, nullptr));
  // The view keeps its own reference to the content manager.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The page gets no developer tools, cannot open windows from scripts and gains no reach from
  // file addresses.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  return view;
}

void create_window(Shell& shell) {
  shell.window = GTK_WINDOW(gtk_application_window_new(shell.gtk));
  gtk_window_set_title(shell.window, "Moraven");
  int width = window_width;
  int height = window_height;
  // Runs before the limits are set, because they are derived from the fitted size.
  fit_into_work_area(shell.window, width, height);
  GdkGeometry limits{};
  // The minimum never exceeds the fitted size: on a work area 700 wide it drops from 780 to 700,
  // so the window can still fit the screen.
  limits.min_width = std::min(window_min_width, width);
  limits.min_height = std::min(window_min_height, height);
  gtk_window_set_geometry_hints(shell.window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(shell.window, width, height);
  gtk_window_set_position(shell.window, GTK_WIN_POS_CENTER);
  if (shell.view == nullptr) shell.view = create_view(shell);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& shell = *static_cast<Shell*>(data);
                     // The widgets are about to go, so the pointers are cleared first; later
                     // deliveries and calls of present() then do nothing.
                     shell.view = nullptr;
                     shell.window = nullptr;
                     // Tasks blocked in a save dialog are woken with no answer, as nobody can
                     // answer them any more.
                     shell.saves->close();
                   }),
                   &shell);
  // Loading starts last, when the policy handler is connected and the "destroy" handler is in
  // place.
  webkit_web_view_load_uri(shell.view, std::string(start_address).c_str());
  gtk_widget_show_all(GTK_WIDGET(shell.window));
}

void present(Shell& shell) {
  if (shell.window == nullptr) return;
  // A minimized window is restored first, then shown and raised; without a window there is nothing
  // to bring forward.
  gtk_window_deiconify(shell.window);
  gtk_widget_show(GTK_WIDGET(shell.window));
  gtk_window_present(shell.window);
}

// Must run before create_window, because the view takes its context and its schemes from here.
void setup_context(Shell& shell) {
  // The web view keeps its own data (storage of the page, caches) in a
  // folder of its own beside the program's data, never mixed into it.
  std::string data = (fs::path(g_get_user_data_dir()) / "moraven" / "webview").string();
  std::string cache = (fs::path(g_get_user_cache_dir()) / "moraven" / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  shell.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  // Registered as secure, the schemes count as a secure context for the page; registered for CORS,
  // "ipc" can be called from the "app" origin.
  for (auto scheme : {asset_scheme, command_scheme}) {
    std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(shell.context, std::string(asset_scheme).c_str(), on_asset_request,
                                         &shell, nullptr);
  webkit_web_context_register_uri_scheme(shell.context, std::string(command_scheme).c_str(),
                                         on_command_request, &shell, nullptr);
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    // The session is given the program's name when it starts, and asks for a view later through
    // its own signal; hence the nested handler.
    g_signal_connect(shell.context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "Moraven");
                       webkit_application_info_set_version(info, 2, 0, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                             auto& shell = *static_cast<Shell*>(data);
                             // Automation drives the view already in the window instead of getting
                             // a second one.
                             return shell.view;
                           }),
                           data);
                     }),
                     &shell);
  }
}

// --- Launches.

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments;
  // The texts are copied because the argument vector is freed right after.
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  g_strfreev(argv);
  return arguments;
}

// Serves a launch that reaches the running program. Links are sent as an event with a JSON list,
// files go into a queue from which they are collected after the second event.
void hand_over(Shell& shell, const std::vector<std::string>& arguments, const fs::path& working_folder) {
  // Address activations first, then the files.
  auto links = deep_links_in(arguments);
  if (!links.empty()) {
    records::Array payload;
    for (const auto& link : links) payload.emplace_back(link);
    shell.app->emit("deep-link://new-url", json_text(Value(std::move(payload))));
  }
  std::vector<std::string> paths;
  if (shell.hooks.collect_incoming)
    paths = shell.hooks.collect_incoming(*shell.app, arguments, working_folder);
  // The files are queued before "incoming-files" is emitted, so whoever reacts to the event finds
  // them there.
  if (auto incoming = shell.app->states().get<app::IncomingFiles>())
    app::queue_incoming_files(*incoming, paths);
  present(shell);
  shell.app->emit("incoming-files");
}

// GApplication calls this in the first process for its own command line and for those of later
// launches, which it forwards. The working folder is the launching process's, so relative paths
// are read from where they were typed.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  auto arguments = arguments_of(command_line);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  fs::path working_folder = cwd != nullptr ? fs::path(cwd) : fs::path();
  if (shell.set_up) {
    hand_over(shell, arguments, working_folder);
    return 0;
  }
  // Set before the hook runs, so that this counts as the process that owns the program even when
  // the start fails.
  shell.set_up = true;
  shell.launch_links = deep_links_in(arguments);
  if (shell.hooks.setup) {
    if (auto set_up = shell.hooks.setup(*shell.app, arguments, working_folder); !set_up) {
      std::fprintf(stderr, "moraven: start-up failed: %s\n", set_up.error().c_str());
      // Stored as well as returned, because run_window gives this code precedence over the status
      // of the loop.
      shell.exit_code = fatal_exit_code;
      return fatal_exit_code;
    }
  }
  setup_context(shell);
  create_window(shell);
  return 0;
}

}  // namespace

std::vector<std::string> deep_links_in(std::span<const std::string> arguments) {
  std::vector<std::string> links;
  const std::string prefix = std::string(deep_link_scheme) + ":";
  for (const auto& argument : arguments) {
    if (argument.size() > prefix.size() &&
        g_ascii_strncasecmp(argument.c_str(), prefix.c_str(), prefix.size()) == 0)
      links.push_back(argument);
  }
  return links;
}

// Wires the shell together, runs the loop until the window closes or a signal arrives, and returns
// the exit status. Bridge, save dialogs and file access are connected before the loop starts,
// since the first command line may already use them.
int run_window(app::Application& application, int argc, char** argv, ShellHooks hooks) {
  // The shell lives until the process ends: tasks that finish late may still
  // hand it an answer.
  auto* shell = new Shell;
  shell->app = &application;
  shell->hooks = std::move(hooks);
  // Read before the loop starts because both the context and the view are built with this setting.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") shell->automation = true;
  }
  shell->bridge = std::make_unique<CommandBridge>(application, [shell](std::string delivery) {
    // The delivery is only posted here, so it reaches the page on the main thread and in the order
    // it was made.
    shell->queue.post([shell, delivery = std::move(delivery)] { deliver_to_page(*shell, delivery); });
  });
  // The exports' save dialog: asked from the blocking pool, shown here.
  shell->saves =
      std::make_unique<SaveDialogs>([shell](std::function<void()> job) { shell->queue.post(std::move(job)); },
                                    [shell](const std::string& name, SaveAnswer answer) {
                                      // The window pointer is read when the job runs, not when it
                                      // was posted; if the window is gone it is null and the
                                      // dialog answers nothing.
                                      show_save_dialog(shell->window, name, std::move(answer));
                                    });
  if (auto access = application.states().get<app::FileAccess>())
    access->set_save_dialog([shell](const std::string& name) { return shell->saves->ask(name); });

  // With this flag every launch arrives through "command-line", and a second process passes its
  // arguments to the first instead of opening a window.
  shell->gtk = gtk_application_new(app::application_identifier, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(shell->gtk, "command-line", G_CALLBACK(on_command_line), shell);
  // Ending the session (or Ctrl+C in a terminal) ends the window loop as
  // closing the window does, so the exit handler still runs.
  for (int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          g_application_quit(G_APPLICATION(static_cast<Shell*>(data)->gtk));
          // The source stays installed, so a repeated signal is handled here again and does not
          // kill the process during its exit work.
          return G_SOURCE_CONTINUE;
        },
        shell);
  }
  int status = g_application_run(G_APPLICATION(shell->gtk), argc, argv);
  // Quitting by signal can end the loop without the window being destroyed; this frees tasks still
  // waiting for a dialog. Closing twice does no harm.
  shell->saves->close();
  if (shell->exit_code != 0) status = shell->exit_code;
  // False in a process that only forwarded its arguments to a running one. Such a process did no
  // setup, so the exit hook must not run in it.
  bool primary = shell->set_up;
  g_object_unref(shell->gtk);
  shell->gtk = nullptr;
  if (primary && status == 0 && shell->hooks.on_exit) shell->hooks.on_exit(application);
  return status;
}

}  // namespace moraven::platform::shell
