#include "app/application.hpp"

#include <algorithm>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <mutex>
#include <thread>

namespace moraven::app {

struct Application::Runtime {
  Runtime(unsigned task_threads, unsigned blocking_threads)
      : tasks(task_threads), blocking(blocking_threads) {}
  asio::thread_pool tasks;
  asio::thread_pool blocking;
  std::once_flag stopped;
};

namespace {

unsigned task_thread_count(unsigned asked) {
  if (asked != 0) return asked;
  return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

Application::Application(RuntimeOptions options)
    : runtime_(std::make_unique<Runtime>(task_thread_count(options.task_threads),
                                         std::max(1u, options.blocking_threads))) {}

Application::~Application() { shutdown(); }

void Application::set_event_sink(EventSink sink) { events_ = std::move(sink); }

void Application::emit(std::string_view event, std::string_view payload_json) const {
  if (events_) events_(event, payload_json);
}

void Application::set_channel_factory(ChannelFactory factory) { channels_ = std::move(factory); }

Result<ProgressChannel> Application::make_channel(const records::Value& argument) const {
  if (!channels_) return fail("no progress channel can be made here");
  return channels_(argument);
}

asio::any_io_executor Application::task_executor() { return runtime_->tasks.get_executor(); }
asio::any_io_executor Application::blocking_executor() { return runtime_->blocking.get_executor(); }

void Application::shutdown() {
  stopping_ = true;
  std::call_once(runtime_->stopped, [this] {
    // Tasks first: a task waiting for blocking work keeps its pool busy until it has its answer.
    runtime_->tasks.join();
    runtime_->blocking.join();
  });
}

namespace detail {

namespace {

// The job with the handler that resumes the waiting task. Whatever becomes of
// the job, the task is resumed exactly once: with true after a normal end,
// with false after an exception or when the pool drops the job unrun.
template <class Handler, class Home>
class BlockingJob {
 public:
  BlockingJob(Handler handler, Home home, std::function<void()> job)
      : handler_(std::move(handler)), home_(std::move(home)), job_(std::move(job)) {}
  BlockingJob(BlockingJob&& other) noexcept
      : handler_(std::move(other.handler_)),
        home_(std::move(other.home_)),
        job_(std::move(other.job_)),
        pending_(std::exchange(other.pending_, false)) {}
  BlockingJob& operator=(BlockingJob&&) = delete;
  ~BlockingJob() {
    if (pending_) finish(false);
  }

  void operator()() {
    bool normal = true;
    try {
      job_();
    } catch (...) {
      normal = false;
    }
    finish(normal);
  }

 private:
  void finish(bool normal) {
    pending_ = false;
    asio::post(home_, [handler = std::move(handler_), normal]() mutable { std::move(handler)(normal); });
  }

  Handler handler_;
  Home home_;
  std::function<void()> job_;
  bool pending_ = true;
};

}  // namespace

asio::awaitable<bool> run_on_blocking_pool(Application& app, std::function<void()> job) {
  auto home = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
      [&app, home](auto handler, std::function<void()> work) {
        // The task's pool must not finish while its task waits here.
        auto tracked = asio::prefer(home, asio::execution::outstanding_work.tracked);
        asio::post(app.blocking_executor(),
                   BlockingJob(std::move(handler), std::move(tracked), std::move(work)));
      },
      asio::use_awaitable, std::move(job));
}

}  // namespace detail

}  // namespace moraven::app
