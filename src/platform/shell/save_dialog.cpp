/*
 * Lets a task on another thread ask for a file name and sleep until the window's thread has an
 * answer. ask() registers a request, posts a job that shows the dialog and waits on the request's
 * own condition; the dialog's answer or close() wakes it. One mutex guards the list of open
 * requests and the closed flag, another the state of each request. The GTK dialog at the end is
 * what the window passes in as the way to show it.
 */
#include "platform/shell/save_dialog.hpp"

#include <gtk/gtk.h>

#include "app/file_access.hpp"

namespace moraven::platform::shell {

namespace fs = std::filesystem;

// The first answer wins and later ones are dropped, so the dialog and close() may both answer the
// same request in either order.
void SaveDialogs::Request::answer(std::optional<fs::path> path) {
  {
    std::lock_guard lock(mutex);
    if (done) return;
    done = true;
    chosen = std::move(path);
  }
  answered.notify_all();
}

SaveDialogs::SaveDialogs(Post post, Show show)
    : post_(std::move(post)), show_(std::move(show)), window_thread_(std::this_thread::get_id()) {}

std::optional<fs::path> SaveDialogs::ask(const std::string& suggested_name) {
  // The window's thread would wait for itself.
  if (std::this_thread::get_id() == window_thread_) return std::nullopt;
  // Shared by the waiting task, the posted job and the dialog's callback, so a late answer still
  // finds a living request after ask() has returned.
  auto request = std::make_shared<Request>();
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insertion: a request is either in the list when close()
    // reads it or sees the closed flag here, and never waits unnoticed.
    if (closed_) return std::nullopt;
    std::erase_if(open_, [](const auto& weak) { return weak.expired(); });
    open_.push_back(request);
  }
  post_([this, request, suggested_name] {
    {
      std::lock_guard lock(mutex_);
      // The window may have closed between posting and running; then no dialog is shown.
      if (closed_) return request->answer(std::nullopt);
    }
    show_(suggested_name, [request](std::optional<fs::path> chosen) { request->answer(std::move(chosen)); });
  });
  std::unique_lock lock(request->mutex);
  // The predicate covers spurious wake-ups and an answer given before the wait began.
  request->answered.wait(lock, [&] { return request->done; });
  return request->chosen;
}

void SaveDialogs::close() {
  // Strong references are collected under the lock and answered after it is released, so the two
  // mutexes are not held together.
  std::vector<std::shared_ptr<Request>> open;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& weak : open_)
      if (auto request = weak.lock()) open.push_back(std::move(request));
    open_.clear();
  }
  for (const auto& request : open) request->answer(std::nullopt);
}

void show_save_dialog(GtkWindow* parent, const std::string& suggested_name, SaveAnswer answer) {
  if (parent == nullptr) return answer(std::nullopt);
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  gtk_file_chooser_set_current_name(files, suggested_name.c_str());
  // One filter named by the extension and showing files of it; a name
  // without an extension gives an empty one.
  const std::string extension = app::save_filter_extension(suggested_name);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, extension.c_str());
  if (!extension.empty()) gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
  gtk_file_chooser_add_filter(files, filter);
  // The callback outlives this function, so it moves to the heap; the response handler takes it
  // back into a unique_ptr and frees it.
  auto* pending = new SaveAnswer(std::move(answer));
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<SaveAnswer> answer(static_cast<SaveAnswer*>(data));
                     std::optional<fs::path> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // Null for a location that is no local file.
                       if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         chosen = fs::path(path);
                         g_free(path);
                       }
                     }
                     g_object_unref(dialog);
                     (*answer)(std::move(chosen));
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace moraven::platform::shell
