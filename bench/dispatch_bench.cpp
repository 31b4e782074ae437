// How long one command takes through the dispatcher when its body does no
// work: the synchronous path on the calling thread, a task on the runtime,
// and a task that hands its (empty) work to the blocking pool.

#include <benchmark/benchmark.h>

#include <future>

#include "app/dispatcher.hpp"

namespace {

using namespace moraven;

app::Application& application() {
  // Built once, on the first call, and not deleted, so the application and its threads last until
  // the process ends and the cases share one set of registered commands.
  static auto* instance = [] {
    auto* created = new app::Application(app::RuntimeOptions{2, 2});
    created->commands().sync("native_ocr_capability", [](app::Call&) { return app::Reply::json("false"); });
    // Both arguments are read and their values dropped, so what this case costs beyond
    // native_ocr_capability is mainly argument reading.
    created->commands().sync("set_app_theme", [](app::Call& call) -> app::Reply {
      TRY(call.arg<std::string>("theme"));
      TRY(call.arg<std::string>("background"));
      return app::Reply::null();
    });
    created->commands().task("update_status",
                             [](app::Call) -> asio::awaitable<app::Reply> { co_return app::Reply::null(); });
    created->commands().blocking("bank_overview", [](app::Call&) { return app::Reply::null(); });
    return created;
  }();
  return *instance;
}

// Nothing waits here: the answer is used as soon as dispatch_command returns. The callback holds a
// reference to a local of this iteration, so only commands that reply before the call returns may
// go through this function.
void dispatch_sync(benchmark::State& state, std::string name, std::string args) {
  auto& app = application();
  for (auto _ : state) {
    app::Reply answer;
    app::dispatch_command(
        app, app::Invocation{name, app::JsonBody{args}, [&](app::Reply r) { answer = std::move(r); }});
    benchmark::DoNotOptimize(answer);
  }
}

void dispatch_and_wait(benchmark::State& state, std::string name) {
  auto& app = application();
  for (auto _ : state) {
    // A promise can be set only once, so each iteration needs its own. Blocking on the future
    // keeps one command in flight at a time, which makes the figure a round trip and not a
    // throughput.
    std::promise<app::Reply> answer;
    auto future = answer.get_future();
    app::dispatch_command(app, app::Invocation{name, app::JsonBody{"{}"},
                                               [&](app::Reply r) { answer.set_value(std::move(r)); }});
    benchmark::DoNotOptimize(future.get());
  }
}

void BM_sync_command_without_arguments(benchmark::State& state) {
  dispatch_sync(state, "native_ocr_capability", "{}");
}
void BM_sync_command_reading_two_arguments(benchmark::State& state) {
  dispatch_sync(state, "set_app_theme", R"({"theme":"dark","background":"#1e1e1e"})");
}
void BM_task_command(benchmark::State& state) { dispatch_and_wait(state, "update_status"); }
void BM_task_command_on_the_blocking_pool(benchmark::State& state) {
  dispatch_and_wait(state, "bank_overview");
}
void BM_unknown_name(benchmark::State& state) {
  auto& app = application();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        app::dispatch_command(app, app::Invocation{"Save_receipt", app::JsonBody{"{}"}, {}}));
}

BENCHMARK(BM_sync_command_without_arguments);
BENCHMARK(BM_sync_command_reading_two_arguments);
// The calling thread mostly sleeps in future.get(), so its CPU time would miss the work done on
// other threads; wall time counts it.
BENCHMARK(BM_task_command)->UseRealTime();
BENCHMARK(BM_task_command_on_the_blocking_pool)->UseRealTime();
BENCHMARK(BM_unknown_name);

}  // namespace

BENCHMARK_MAIN();
