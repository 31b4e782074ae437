// The update commands: a check against the signed feed, the status the
// interface polls, the installation of a checked release and the store page.

#include <asio/awaitable.hpp>
#include <memory>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "diagnostics/crash.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "storage/storage.hpp"
#include "updates/check.hpp"

namespace moraven::updates {
namespace {

using app::Call;
using app::Reply;

// Settings registered with the application win; otherwise they are built anew for this call. The
// shared pointer also keeps them alive, because the coroutines called with them hold only a
// reference while they wait.
std::shared_ptr<UpdateSettings> settings_of(const Call& call) {
  if (auto settings = call.app().states().get<UpdateSettings>()) return settings;
  return std::make_shared<UpdateSettings>(build_update_settings());
}

asio::awaitable<Reply> check(Call call) {
  auto published = call.state<PublishedUpdate>("published");
  if (!published) co_return Reply::failure(published.error());
  auto pending = call.state<PendingUpdate>("pending");
  if (!pending) co_return Reply::failure(pending.error());
  auto settings = settings_of(call);
  auto found = co_await check_app_update(*settings, **pending, **published, call.app().blocking_executor());
  co_return Reply::from(found);
}

asio::awaitable<Reply> status(Call call) {
  auto published = call.state<PublishedUpdate>("published");
  if (!published) co_return Reply::failure(published.error());
  auto settings = settings_of(call);
  auto storage = call.app().states().get<storage::Storage>();
  // Without a storage the flag is false, and the refresh below returns at once.
  bool vault_flag = storage && storage->vault_needs_update.load();
  // Runs before the answer is filled, so that vaultUpdate already reflects its result. When a
  // check is due, this status call therefore waits for the network.
  co_await refresh_published_update(*settings, **published, vault_flag, call.app().blocking_executor());
  records::UpdateStatusOf<formats::RequiredUpdate> answer;
  answer.version = settings->program_version;
  answer.channel = settings->channel;
  answer.configured = update_configured(*settings);
  answer.vaultUpdate = vault_update_state(storage.get(), published->get());
  if (storage) {
    // The query runs on the blocking executor. The lambda may refer to local variables, since this
    // coroutine is suspended until it has finished.
    auto required = co_await app::run_blocking(
        call, [&]() -> Result<std::optional<formats::RequiredUpdate>> { return storage->required_update(); });
    if (!required) co_return Reply::failure(required.error());
    answer.required = *required;
  }
  co_return Reply::value(answer);
}

asio::awaitable<Reply> install(Call call) {
  auto expected = call.arg<std::string>("expectedVersion");
  if (!expected) co_return Reply::failure(expected.error());
  auto pending = call.state<PendingUpdate>("pending");
  if (!pending) co_return Reply::failure(pending.error());
  auto settings = settings_of(call);
  // Updater, storage and crash state may each be absent. The installation is given null for the
  // first two and reports a missing updater itself.
  auto updater = call.app().states().get<Updater>();
  auto storage = call.app().states().get<storage::Storage>();
  auto crashes = call.app().states().get<diagnostics::Crashes>();
  // The parts hold only references and raw pointers. The shared pointers above stay in this
  // coroutine until the installation is done and keep the objects alive.
  InstallParts parts{
      *settings, **pending, updater.get(), storage.get(), {}, {}, call.app().blocking_executor()};
  // Without a crash state both callbacks stay empty, which the installation tests before each
  // call. Otherwise each captures its own shared pointer.
  if (crashes) {
    parts.clear_session_marker = [crashes] { diagnostics::clear_session_marker(*crashes); };
    parts.start_session_marker = [crashes] { diagnostics::start_session_marker(*crashes); };
  }
  auto installed = co_await install_app_update(std::move(parts), std::move(*expected));
  co_return Reply::from(installed);
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.task("check_app_update", check);
  registry.task("update_status", status);
  registry.task("install_app_update", install);
  registry.sync("open_update_store", [](Call& call) -> Reply {
    auto settings = settings_of(call);
    // On a channel without a store page this leaves with the error, and no browser is opened.
    auto page = TRY(store_page_address(*settings));
    return Reply::from(open_url_in_browser(page.text, i18n::translate("core-storage.storeNotOpened")));
  });
}

}  // namespace moraven::updates
