// The workspace commands: thin wrappers that read the arguments, check the
// paths the page sends, run the work on the blocking pool and afterwards
// bring the page's file access in line with a newly opened workspace.

#include <asio/awaitable.hpp>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "database/query.hpp"
#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "storage/granted_paths.hpp"
#include "storage/opening.hpp"
#include "storage/storage.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::workspace {

namespace {

namespace fs = std::filesystem;

// For errors from the storage work. Errors from reading arguments or checking granted paths bypass
// this and reach the page unchanged.
app::Reply storage_failure(const std::string& text) { return app::Reply::failure(database::replace_disk_full_text(text)); }

template <class T>
app::Reply answer(const Result<T>& result) {
  if (!result) return storage_failure(result.error());
  return app::Reply::from(result);
}

// The text is already finished JSON, so it goes out as it is; encoding it as a string value would
// quote it a second time.
app::Reply answer_json(const Result<std::string>& json) {
  if (!json) return storage_failure(json.error());
  return app::Reply::json(*json);
}

asio::awaitable<app::Reply> bootstrap(app::Call call) {
  auto storage = call.state<storage::Storage>("app");
  if (!storage) co_return app::Reply::failure(storage.error());
  const auto diagnostics = call.app().states().get<diagnostics::Diagnostics>();
  // Stays empty when no diagnostics are registered; the command then runs the same way without a
  // record.
  std::optional<diagnostics::OperationContext> operation;
  if (diagnostics) operation = diagnostics::start_operation(*diagnostics, "app", "bootstrap", std::nullopt);
  // Each exit after the operation has started passes its reply through here, so success and
  // failure are both recorded. A new early return that skips it would leave the operation without
  // a result.
  const auto finish = [&](app::Reply reply) {
    if (operation) {
      if (reply.ok()) {
        (void)operation->record(diagnostics::DiagnosticLevel::success, i18n::translate("core-storage.workspaceLoaded"));
      } else {
        (void)operation->record(diagnostics::DiagnosticLevel::error, reply.text());
      }
    }
    return reply;
  };
  auto opened = co_await app::run_blocking(call, [&] { return storage::reopen_workspace(**storage); });
  if (!opened) co_return finish(storage_failure(opened.error()));
  // Success can still mean that nothing was opened. In that case no file access is granted, and
  // the overview below decides the reply.
  if (*opened) storage::grant_workspace_scope(call.app(), **storage);
  // Runs after the grant, so the page already has access to the workspace's files when the
  // snapshot reaches it.
  auto snapshot = co_await app::run_blocking(call, [&] { return read_workspace_overview(**storage); });
  co_return finish(answer_json(snapshot));
}

asio::awaitable<app::Reply> create_first_workspace(app::Call call) {
  auto local = call.arg<bool>("local");
  if (!local) co_return app::Reply::failure(local.error());
  // There are two layers: the outer result tells whether the argument could be read, the inner
  // optional whether a folder was picked at all.
  auto folder_text = call.arg<std::optional<std::string>>("folder");
  if (!folder_text) co_return app::Reply::failure(folder_text.error());
  auto storage = call.state<storage::Storage>("app");
  if (!storage) co_return app::Reply::failure(storage.error());
  std::optional<fs::path> folder;
  if (*folder_text) {
    auto granted = storage::granted_path_from_arg(call.app(), **folder_text);
    if (!granted) co_return app::Reply::failure(granted.error());
    folder = *granted;
  }
  auto done =
      co_await app::run_blocking(call, [&] { return set_up_first_workspace(**storage, *local, folder); });
  if (!done) co_return storage_failure(done.error());
  // Reached only after a successful set-up, so a failed one leaves the page's file access as it
  // was.
  storage::grant_workspace_scope(call.app(), **storage);
  co_return app::Reply::null();
}

// The state and the granted path argument of a command that works on a folder.
struct FolderCall {
  // Shared ownership keeps the storage alive while the command is suspended.
  std::shared_ptr<storage::Storage> storage;
  fs::path path;
};

// An ordinary function, so TRY can leave it with a plain return. The coroutines may only use
// co_return, which is why they spell out their error checks.
Result<FolderCall> folder_call(const app::Call& call) {
  const std::string text = TRY(call.arg<std::string>("path"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  fs::path path = TRY(storage::granted_path_from_arg(call.app(), text));
  return FolderCall{std::move(storage), std::move(path)};
}

asio::awaitable<app::Reply> locate_workspace(app::Call call) {
  auto target = folder_call(call);
  if (!target) co_return app::Reply::failure(target.error());
  auto done = co_await app::run_blocking(call, [&] { return open_existing_workspace(*target->storage, target->path); });
  if (!done) co_return storage_failure(done.error());
  storage::grant_workspace_scope(call.app(), *target->storage);
  co_return app::Reply::null();
}

asio::awaitable<app::Reply> set_storage_root(app::Call call) {
  auto target = folder_call(call);
  if (!target) co_return app::Reply::failure(target.error());
  auto moved = co_await app::run_blocking(call, [&] { return move_workspace_root(*target->storage, target->path); });
  if (!moved) co_return storage_failure(moved.error());
  // The root has changed by now, so access is renewed before the page receives a snapshot that
  // refers to the new folder.
  storage::grant_workspace_scope(call.app(), *target->storage);
  // The snapshot is spliced in unquoted because it is JSON text, giving for example
  // {"snapshot":{...},"backupsLeft":false}.
  co_return app::Reply::json("{\"snapshot\":" + moved->snapshot +
                             ",\"backupsLeft\":" + (moved->backupsLeft ? "true" : "false") + "}");
}

}  // namespace

// Coroutines are registered as tasks and send their own work to the blocking pool. The lambdas
// registered as blocking call the storage directly and do not suspend.
void register_commands(app::CommandRegistry& registry) {
  registry.task("bootstrap", bootstrap);
  registry.blocking("workspace_choice", [](app::Call& call) -> app::Reply {
    auto storage = TRY(call.state<storage::Storage>("app"));
    return app::Reply::value(workspace_choice_state(*storage));
  });
  registry.task("create_first_workspace", create_first_workspace);
  registry.task("locate_workspace", locate_workspace);
  registry.task("set_storage_root", set_storage_root);
  registry.blocking("set_theme", [](app::Call& call) -> app::Reply {
    // Only the root and the theme are filled in. The change then takes the same route as
    // update_settings, including the comparison of storageRoot with the open workspace.
    AppSettingsPatch patch;
    patch.storageRoot = TRY(call.arg<std::string>("storageRoot"));
    patch.theme = TRY(call.arg<std::string>("theme"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer_json(apply_settings_change(*storage, patch));
  });
  registry.blocking("update_settings", [](app::Call& call) -> app::Reply {
    auto patch = TRY(call.arg<AppSettingsPatch>("settings"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer_json(apply_settings_change(*storage, patch));
  });
}

}  // namespace moraven::workspace
