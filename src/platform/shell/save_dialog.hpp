#pragma once
// The window's save dialog. Exports run on the blocking pool, the dialog can
// only live on the window's thread: a request is handed over to that thread
// and the asking task waits until the dialog closes. When the window goes,
// every open request and every later one answers "cancelled".

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace moraven::platform::shell {

using SaveAnswer = std::function<void(std::optional<std::filesystem::path>)>;

class SaveDialogs {
 public:
  // Runs a job on the window's thread.
  using Post = std::function<void(std::function<void()>)>;
  // Shows the dialog on the window's thread; calls the answer once when it closes.
  using Show = std::function<void(const std::string& suggested_name, SaveAnswer answer)>;

  // Made on the window's thread, which never waits for a dialog itself.
  SaveDialogs(Post post, Show show);
  SaveDialogs(const SaveDialogs&) = delete;
  SaveDialogs& operator=(const SaveDialogs&) = delete;

  // Shows the dialog through the window's thread and waits for its answer.
  [[nodiscard]] std::optional<std::filesystem::path> ask(const std::string& suggested_name);
  // The window has gone: open requests and later ones answer nothing.
  void close();

 private:
  struct Request {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::optional<std::filesystem::path> chosen;
    void answer(std::optional<std::filesystem::path> path);
  };

  Post post_;
  Show show_;
  std::thread::id window_thread_;
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::weak_ptr<Request>> open_;
};

// The toolkit's save dialog, modal over the window, with the suggested name
// and one file-type filter for its extension; asks before replacing a file.
// A choice that is no local file answers nothing.
void show_save_dialog(GtkWindow* parent, const std::string& suggested_name, SaveAnswer answer);

}  // namespace moraven::platform::shell
