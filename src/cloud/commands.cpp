/*
 * Connects the application's command names to the cloud operations. A typical handler reads its
 * arguments and shared states, takes the one lock that CloudAuth offers for operations, opens a
 * diagnostics operation, runs the work and closes the operation with the outcome before it builds
 * the reply. Because arguments and states come first, a call that fails on them neither waits for
 * the lock nor leaves an operation behind. Reading the capabilities and the failed sync snapshot
 * takes no lock here.
 */
#include "app/command_registry.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "app/application.hpp"
#include "cloud/auth.hpp"
#include "cloud/google_sign_in.hpp"
#include "cloud/operations.hpp"
#include "cloud/providers.hpp"
#include "cloud/services.hpp"
#include "cloud/sign_in.hpp"
#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"
#include "vault/folder_vault.hpp"
#include "vault/sync_summary.hpp"

namespace moraven::cloud {

namespace {

// The reply of the commands that connect a provider; the provider is the name written out in the
// handler, connected is the value the sign-in or connection returned.
struct CloudConnection {
  std::string provider;
  bool connected = false;
};

constexpr auto record_form(records::FormOf<CloudConnection>) {
  return records::record("CloudConnection", records::Strict, records::always("provider", &CloudConnection::provider),
                         records::always("connected", &CloudConnection::connected));
}

Result<CloudProvider> provider_argument(app::Call& call) {
  const auto id = TRY(call.arg<std::string>("provider"));
  auto provider = parse_cloud_provider(id);
  // The parser's error is wrapped with the command and argument name, so the caller learns which
  // argument was refused.
  if (!provider)
    return fail(records::invalid_args_text(call.command(), "provider", provider.error()));
  return provider;
}

// Yields nothing when no Diagnostics state is registered; the commands then run the same way, just
// without events. With started false the operation comes from new_operation instead of
// start_operation, which only the sync command asks for.
std::optional<diagnostics::OperationContext> operation_of(app::Call& call, std::string_view action,
                                                          std::optional<std::string_view> provider, bool started) {
  const auto log = call.app().states().get<diagnostics::Diagnostics>();
  if (!log) return std::nullopt;
  if (started) return diagnostics::start_operation(*log, "cloud", action, provider);
  return diagnostics::new_operation(*log, "cloud", action, provider);
}

// Writes the operation's closing event: the failure, or the success text.
template <class T>
void close_operation(const std::optional<diagnostics::OperationContext>& operation, const Result<T>& result,
                     std::string_view success_key) {
  if (!operation) return;
  // The result of writing the event is dropped on purpose: a log that cannot be written must not
  // change the command's own reply.
  if (!result) (void)operation->record(diagnostics::DiagnosticLevel::error, result.error());
  else (void)operation->record(diagnostics::DiagnosticLevel::success, i18n::translate(success_key));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  // What this build offers; the sign-in state plays no part.
  registry.sync("cloud_capabilities", [](app::Call&) { return app::Reply::value(cloud_capabilities()); });

  registry.blocking("begin_dropbox_authorization", [](app::Call& call) -> app::Reply {
    auto auth = TRY(call.state<CloudAuth>("cloud"));
    std::lock_guard lock(CloudAuth::operation_lock());
    const auto operation = operation_of(call, "authorize", "dropbox", true);
    // The steps run in a lambda called on the spot, so that a failing TRY ends only the lambda. In
    // the handler itself it would return at once and skip the closing event below.
    const auto opened = [&]() -> Result<bool> {
      const std::string url = TRY(begin_dropbox_sign_in(*auth));
      const auto open = cloud_services().open_browser;
      // An unset browser hook and one that returns false give the same failure.
      if (!open || !open(url)) return fail(i18n::translate("core-storage.dropboxSignInUnopened"));
      return true;
    }();
    close_operation(operation, opened, "core-storage.cloudSignInPrepared");
    if (!opened) return app::Reply::failure(opened.error());
    return app::Reply::null();
  });

  registry.blocking("complete_cloud_callback", [](app::Call& call) -> app::Reply {
    const auto url = TRY(call.arg<std::string>("callbackUrl"));
    auto storage = TRY(call.state<storage::Storage>("storage"));
    auto auth = TRY(call.state<CloudAuth>("cloud"));
    std::lock_guard lock(CloudAuth::operation_lock());
    // The operation starts without a provider, and "dropbox" is filled in only after the callback
    // was completed. A failed callback is therefore logged with no provider.
    auto operation = operation_of(call, "oauth-callback", std::nullopt, true);
    auto connected = complete_dropbox_callback(*storage, *auth, url);
    if (operation && connected) operation->provider = "dropbox";
    close_operation(operation, connected, "core-storage.cloudSignInCompleted");
    if (!connected) return app::Reply::failure(connected.error());
    return app::Reply::value(CloudConnection{"dropbox", *connected});
  });

  registry.blocking("sync_cloud_provider", [](app::Call& call) -> app::Reply {
    CloudSyncRequest request;
    request.provider = TRY(provider_argument(call));
    request.activate = TRY(call.arg<bool>("activate"));
    request.verify = TRY(call.arg<bool>("verify"));
    request.relist = TRY(call.arg<bool>("relist"));
    request.existing = TRY(call.arg<bool>("existing"));
    auto channel = TRY(call.channel("onProgress"));
    auto storage = TRY(call.state<storage::Storage>("storage"));
    auto auth = TRY(call.state<CloudAuth>("cloud"));
    std::lock_guard lock(CloudAuth::operation_lock());
    // Opened with started false and closed by finish_sync_operation rather than close_operation,
    // since the end of a sync also reports counts.
    const auto operation = operation_of(call, "sync", provider_id(request.provider), false);
    // The progress callback refers to the handler's local channel, so it must not be called after
    // this handler has returned.
    auto outcome = sync_cloud_provider_body(*storage, auth, request,
                                            [&channel](std::string_view message) { channel.send(message); });
    // Both counts are given as 0 on failure, because there is no outcome to read them from.
    if (operation)
      vault::finish_sync_operation(*operation, outcome ? Status{} : Status(fail(outcome.error())),
                                   outcome ? outcome->importedEvents : 0, outcome ? outcome->uploadedEntries : 0);
    if (!outcome) return app::Reply::failure(outcome.error());
    return app::Reply::json(vault::folder_sync_outcome_json(*outcome));
  });

  registry.blocking("connect_webdav", [](app::Call& call) -> app::Reply {
    const auto configuration = TRY(call.arg<Configuration>("configuration"));
    const bool create = TRY(call.arg<bool>("create"));
    auto storage = TRY(call.state<storage::Storage>("storage"));
    auto auth = TRY(call.state<CloudAuth>("cloud"));
    std::lock_guard lock(CloudAuth::operation_lock());
    const auto operation = operation_of(call, "connect", "webdav", true);
    // The body gets the auth handle itself, not a reference to what it points to as the Dropbox
    // sign-in does.
    auto connected = connect_webdav_body(*storage, auth, configuration, create);
    close_operation(operation, connected, "core-storage.webdavConnected");
    if (!connected) return app::Reply::failure(connected.error());
    return app::Reply::value(CloudConnection{"webdav", *connected});
  });

  // The browser sign-in of Google Drive; the wait for the lock and the wait
  // for the browser both end with the browser sign-in cancel signal.
  registry.task("connect_google_drive", [](app::Call call) -> asio::awaitable<app::Reply> {
    // The states are checked by hand and left with co_return, since a coroutine may not use a
    // plain return. The Results stay in the coroutine's frame, so what they hold outlives the
    // suspensions below; hence the double dereference in the sign-in call.
    auto storage = call.state<storage::Storage>("storage");
    if (!storage) co_return app::Reply::failure(storage.error());
    auto auth = call.state<CloudAuth>("cloud");
    if (!auth) co_return app::Reply::failure(auth.error());
    // On false the wait was cancelled and the lock is not held, so this leaves before the guard
    // below exists. No operation has been opened yet either.
    if (!co_await take_operation_lock_unless_cancelled())
      co_return app::Reply::failure(i18n::translate("core-mail.signInCancelled", {{"provider", "Google"}}));
    // The lock was already taken by the awaited call. adopt_lock makes the guard only release it
    // at the end of the coroutine; locking again here would wait for itself.
    std::lock_guard held(CloudAuth::operation_lock(), std::adopt_lock);
    const auto operation = operation_of(call, "connect", "googleDrive", true);
    auto connected = co_await sign_in_to_google_drive(call, **storage, **auth);
    close_operation(operation, connected, "core-storage.googleDriveConnected");
    if (!connected) co_return app::Reply::failure(connected.error());
    co_return app::Reply::value(CloudConnection{"googleDrive", *connected});
  });

  registry.blocking("disconnect_cloud_provider", [](app::Call& call) -> app::Reply {
    const CloudProvider provider = TRY(provider_argument(call));
    auto storage = TRY(call.state<storage::Storage>("storage"));
    auto auth = TRY(call.state<CloudAuth>("cloud"));
    std::lock_guard lock(CloudAuth::operation_lock());
    const auto operation = operation_of(call, "disconnect", provider_id(provider), true);
    // The operation is also handed to the body, so it has to be opened before this call and closed
    // after it.
    auto snapshot = disconnect_cloud_provider_body(*storage, *auth, provider, operation);
    close_operation(operation, snapshot, "core-storage.cloudProviderDisconnected");
    if (!snapshot) return app::Reply::failure(snapshot.error());
    return app::Reply::json(*snapshot);
  });

  registry.blocking("failed_sync_snapshot", [](app::Call& call) -> app::Reply {
    auto storage = TRY(call.state<storage::Storage>("storage"));
    auto snapshot = TRY(take_failed_sync_snapshot(*storage));
    // Having no snapshot is not a failure: TRY has already dealt with errors, and the empty case
    // becomes a null reply.
    if (!snapshot) return app::Reply::null();
    return app::Reply::json(*snapshot);
  });
}

}  // namespace moraven::cloud
