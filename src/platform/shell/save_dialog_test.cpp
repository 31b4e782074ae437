#include "platform/shell/save_dialog.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <future>

namespace moraven::platform::shell {
namespace {

namespace fs = std::filesystem;

// The window's thread as the dialogs see it: jobs run when the test says so.
struct WindowThread {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> jobs;
  std::vector<std::string> shown;
  SaveAnswer open;

  SaveDialogs::Post post() {
    return [this](std::function<void()> job) {
      {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
      }
      posted.notify_all();
    };
  }
  SaveDialogs::Show show() {
    return [this](const std::string& name, SaveAnswer answer) {
      shown.push_back(name);
      open = std::move(answer);
    };
  }
  // Runs the next posted job, waiting for it.
  void run_next() {
    std::unique_lock lock(mutex);
    posted.wait(lock, [&] { return !jobs.empty(); });
    auto job = std::move(jobs.front());
    jobs.pop_front();
    lock.unlock();
    job();
  }
};

TEST(SaveDialogs, the_asking_task_waits_for_the_dialog_on_the_window_thread) {
  WindowThread window;
  SaveDialogs dialogs(window.post(), window.show());
  auto chosen = std::async(std::launch::async, [&] { return dialogs.ask("moraven-sicherung.zip"); });
  window.run_next();
  EXPECT_EQ(window.shown, std::vector<std::string>{"moraven-sicherung.zip"});
  EXPECT_EQ(chosen.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  window.open(fs::path("/home/u/a.zip"));
  window.open(fs::path("/home/u/second-answer.zip"));  // a late second answer changes nothing
  EXPECT_EQ(chosen.get(), fs::path("/home/u/a.zip"));

  auto cancelled = std::async(std::launch::async, [&] { return dialogs.ask("b.zip"); });
  window.run_next();
  window.open(std::nullopt);
  EXPECT_EQ(cancelled.get(), std::nullopt);
}

TEST(SaveDialogs, closing_the_window_answers_open_and_later_requests_with_nothing) {
  WindowThread window;
  SaveDialogs dialogs(window.post(), window.show());
  // Asked on the window's own thread, it would wait for itself: nothing.
  EXPECT_EQ(dialogs.ask("a.zip"), std::nullopt);
  EXPECT_TRUE(window.jobs.empty());
  auto shown = std::async(std::launch::async, [&] { return dialogs.ask("a.zip"); });
  window.run_next();
  auto handed_over = std::async(std::launch::async, [&] { return dialogs.ask("b.zip"); });
  {
    std::unique_lock lock(window.mutex);
    window.posted.wait(lock, [&] { return !window.jobs.empty(); });
  }
  dialogs.close();
  EXPECT_EQ(shown.get(), std::nullopt);
  EXPECT_EQ(handed_over.get(), std::nullopt);
  // The request handed over before the end is not shown after it; a later one is not handed over.
  window.run_next();
  EXPECT_EQ(std::async(std::launch::async, [&] { return dialogs.ask("c.zip"); }).get(), std::nullopt);
  EXPECT_TRUE(window.jobs.empty());
  EXPECT_EQ(window.shown, std::vector<std::string>{"a.zip"});
}

}  // namespace
}  // namespace moraven::platform::shell
