/*
 * Checks for program updates, finds the store page and installs a release that an earlier check
 * has found. A feed check downloads the feed and its signature, verifies both and leaves the
 * release in the pending slot; the installation takes it from there and refuses to run when the
 * slot is empty. One holder at a time, check or installation, owns that slot. The status path runs
 * its own throttled check beside it, which records only whether something was found and never
 * fills the slot.
 */
#include "updates/check.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include "i18n/translate.hpp"
#include "platform/http/http.hpp"
#include "storage/storage.hpp"
#include "updates/signature.hpp"

namespace moraven::updates {

namespace http = platform::http;
using namespace std::chrono_literals;

// Swaps the flag from false to true in one atomic step and gives up at once when it is already
// set, so a second command is told to come back instead of waiting. The returned hold clears the
// flag when it is destroyed; a moved-from hold has no owner and clears nothing.
std::optional<PendingUpdate::Hold> PendingUpdate::try_hold() {
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) return std::nullopt;
  return Hold(this);
}

bool PublishedUpdate::guard_update_check_due() {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  if (last_) {
    // A clock that reads earlier than the last check counts as not due.
    if (now < *last_) return false;
    // The cast drops fractions of a second: after 14399.9 seconds the result is 14399 and the
    // check is not due, from 14400 on it is.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - *last_) < kCheckInterval) return false;
  }
  // Recorded before the check has run and under the lock, so of two callers arriving together only
  // one starts it. A check that then fails uses up the interval as well.
  last_ = now;
  return true;
}

// A check started by the user comes through here too, and so postpones the next one of the status
// command. The flag is atomic and set outside the lock because its reader does not take the mutex.
void PublishedUpdate::mark_update_checked(bool found) {
  {
    std::lock_guard lock(mutex_);
    last_ = clock_();
  }
  found_.store(found);
}

// The settings are held by reference across suspensions, so the caller has to keep them alive
// until the coroutine is done.
asio::awaitable<Result<std::string>> request_update_server(const UpdateSettings& settings,
                                                           std::optional<std::chrono::milliseconds> whole,
                                                           std::string address, std::uint64_t limit,
                                                           asio::any_io_executor blocking) {
  auto builder = http::http_client_builder();
  // Small answers get one limit for the whole exchange. A large download has no total limit, only
  // one for connecting and one for reading, so a slow transfer that still makes progress is not
  // cut off.
  if (whole) {
    builder.whole_timeout(*whole);
  } else {
    builder.connect_timeout(15s).read_timeout(60s);
  }
  if (settings.trust_anchor) builder.trust_anchor(*settings.trust_anchor);
  auto client = builder.build();
  if (!client) co_return fail(client.error());
  auto answer =
      co_await http::send_with_retry_async(*client, http::RepeatableRequest::get(address).limit(limit),
                                           i18n::translate("core-storage.updateServer"), blocking);
  if (!answer) co_return fail(answer.error());
  // Without this check the page sent along with a 404, for example, would be handed on as if it
  // were the feed or the installer.
  if (answer->status < 200 || answer->status > 299)
    co_return fail(i18n::translate("core-storage.updateServerStatus", {{"status", answer->status}}));
  auto body = http::read_body_limited(std::move(*answer), limit);
  if (!body)
    co_return fail(i18n::translate("core-storage.updateServerError", {{"error", body.error().text}}));
  co_return std::move(*body);
}

asio::awaitable<Result<std::optional<VerifiedRelease>>> fetch_update_feed(const UpdateSettings& settings,
                                                                          asio::any_io_executor blocking) {
  // Address, key and program version are checked first, so a program without a usable
  // configuration fails before it sends a request.
  auto feed = check_update_address(settings.feed_address);
  if (!feed) co_return fail(feed.error());
  auto key = signing_key(settings);
  if (!key) co_return fail(i18n::translate("core-storage.updateKeyMissing"));
  auto program = parse_version(settings.program_version);
  if (!program) co_return fail(i18n::translate("core-storage.buildVersionInvalid"));
  auto failed = [](const std::string& error) {
    return fail(i18n::translate("core-storage.updateCheckFailed", {{"error", error}}));
  };
  // Time and size limits apply to each request separately, so the two downloads together may take
  // up to a minute. Transport errors are wrapped as a failed check, whereas errors of the
  // verification below are passed on as they are.
  auto body = co_await request_update_server(settings, 30s, feed->text, 65536, blocking);
  if (!body) co_return failed(body.error());
  auto signature = co_await request_update_server(settings, 30s, signature_address(*feed), 4096, blocking);
  if (!signature) co_return failed(signature.error());
  // A floor that cannot be read leaves the check without one.
  std::optional<Version> floor;
  if (auto loaded = load_update_floor(*feed)) floor = *loaded;
  auto release = verify_update_feed(*body, *signature, *key, *feed, settings.target, *program, floor);
  // An empty release is no error: the feed was verified but offers nothing for this program, and
  // the callers tell the two apart.
  if (!release) co_return fail(release.error());
  // The floor only rises, and only after every check passed; failing to store it is not the check's failure.
  if (auto announced = records::read_json<Feed>(*body)) {
    // The version is read from the feed body rather than from the release, because the release is
    // empty when the feed offers nothing, and the floor should follow the announced version even
    // then.
    if (auto version = parse_version(announced->version)) (void)store_update_floor(*feed, *version);
  }
  co_return std::move(*release);
}

// Unreadable JSON, a missing results list and an answer without a fitting entry all give the same
// empty result, which the lookup reports as no update and not as an error.
std::optional<records::AvailableUpdate> parse_store_lookup(std::string_view body, std::string_view kind,
                                                           std::string_view program_version) {
  auto parsed = records::parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const records::Value* results = parsed->as_object().find("results");
  if (results == nullptr || !results->is_array()) return std::nullopt;
  for (const records::Value& entry : results->as_array()) {
    if (!entry.is_object()) continue;
    const auto& object = entry.as_object();
    const records::Value* bundle = object.find("bundleId");
    const records::Value* entry_kind = object.find("kind");
    // Entries of other applications or kinds are skipped, and the search goes on.
    if (!bundle || !bundle->is_string() || bundle->as_string() != kApplicationId) continue;
    if (!entry_kind || !entry_kind->is_string() || entry_kind->as_string() != kind) continue;
    const records::Value* version = object.find("version");
    // The first fitting entry decides. If its version is missing, not a text or turned down by the
    // comparison, later entries are not tried.
    if (!version || !version->is_string() || !compare_versions(program_version, version->as_string()))
      return std::nullopt;
    const records::Value* notes = object.find("releaseNotes");
    // Notes that are missing or not a text are left out; the update still counts.
    return records::AvailableUpdate{
        version->as_string(), notes && notes->is_string() ? std::optional(notes->as_string()) : std::nullopt};
  }
  return std::nullopt;
}

asio::awaitable<Result<std::optional<records::AvailableUpdate>>> app_store_lookup(
    const UpdateSettings& settings, asio::any_io_executor blocking) {
  if (!parse_address(settings.app_store_lookup))
    co_return fail(i18n::translate("core-storage.appStoreLookupInvalid"));
  auto body = co_await request_update_server(settings, 15s, settings.app_store_lookup, 262144, blocking);
  if (!body) co_return fail(i18n::translate("core-storage.updateCheckFailed", {{"error", body.error()}}));
  co_return parse_store_lookup(*body, "mac-software", settings.program_version);
}

// Each channel with a page brings its own pair of page and expected host. The development and
// website channels have none and fail before any address is looked at.
Result<Address> store_page_address(const UpdateSettings& settings) {
  std::string_view page, host;
  switch (settings.channel) {
    case records::UpdateChannel::development:
    case records::UpdateChannel::website:
      return fail(i18n::translate("core-storage.noStoreUpdates"));
    case records::UpdateChannel::download:
    case records::UpdateChannel::package:
      page = settings.website_page, host = settings.website_host;
      break;
    case records::UpdateChannel::appStore:
      page = settings.app_store_page, host = settings.app_store_host;
      break;
    case records::UpdateChannel::playStore:
      page = settings.play_store_page, host = settings.play_store_host;
      break;
  }
  auto address = TRY(check_update_address(page));
  // The address must also lie on the host configured for the channel, so a page setting that
  // points elsewhere is refused although it is well formed.
  if (address.host != host) return fail(i18n::translate("core-storage.storeAddressInvalid"));
  return address;
}

Status open_url_in_browser(const std::string& address, const std::string& failure) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    // GLib hands over ownership of the error, so it is freed here. Its text is dropped in favour
    // of the message the caller chose.
    if (error) g_error_free(error);
    return fail(failure);
  }
  return {};
}

bool update_configured(const UpdateSettings& settings) {
  switch (settings.channel) {
    case records::UpdateChannel::development:
      return false;
    case records::UpdateChannel::website:
      // The same address and key conditions that the feed check starts with, tested here without
      // any request.
      return check_update_address(settings.feed_address).has_value() && signing_key(settings).has_value();
    case records::UpdateChannel::download:
    case records::UpdateChannel::package:
    case records::UpdateChannel::appStore:
    case records::UpdateChannel::playStore:
      return store_page_address(settings).has_value();
  }
  return false;
}

namespace {
records::AvailableUpdate available(const VerifiedRelease& release) {
  // The normal form matters: the installation compares the version it is given with the same form,
  // so another spelling would be refused as changed.
  return {normal_form(release.version), release.notes};
}
}  // namespace

asio::awaitable<Result<std::optional<records::AvailableUpdate>>> check_app_update(
    const UpdateSettings& settings, PendingUpdate& pending, PublishedUpdate& published,
    asio::any_io_executor blocking) {
  // The hold lives in the coroutine and therefore spans the waiting below; until this check ends,
  // other checks and installations are answered as busy.
  auto hold = pending.try_hold();
  if (!hold) co_return fail(i18n::translate("core-storage.updateBusy"));
  // The earlier release is forgotten before anything is requested, so a check that fails leaves
  // nothing to install.
  hold->release().reset();
  if (settings.channel == records::UpdateChannel::appStore) {
    auto found = co_await app_store_lookup(settings, blocking);
    if (!found) co_return fail(found.error());
    // The slot stays empty on this channel, so a later installation would ask for a check first.
    published.mark_update_checked(found->has_value());
    co_return std::move(*found);
  }
  auto release = co_await fetch_update_feed(settings, blocking);
  if (!release) co_return fail(release.error());
  published.mark_update_checked(release->has_value());
  // Copied rather than moved, because the answer below is still built from it.
  hold->release() = *release;
  if (!*release) co_return std::optional<records::AvailableUpdate>{};
  co_return std::optional(available(**release));
}

asio::awaitable<void> refresh_published_update(const UpdateSettings& settings, PublishedUpdate& published,
                                               bool vault_needs_update, asio::any_io_executor blocking) {
  // The order of the two tests matters: asking whether a check is due records the moment, so it
  // must not happen while the vault needs no update, or the interval would be used up for nothing.
  if (!vault_needs_update || !published.guard_update_check_due()) co_return;
  bool found = false;
  switch (settings.channel) {
    case records::UpdateChannel::website: {
      auto release = co_await fetch_update_feed(settings, blocking);
      // An error counts as nothing found; the status command does not report it.
      found = release && release->has_value();
      break;
    }
    case records::UpdateChannel::appStore: {
      auto lookup = co_await app_store_lookup(settings, blocking);
      found = lookup && lookup->has_value();
      break;
    }
    case records::UpdateChannel::download:
    case records::UpdateChannel::package:
      // These channels have no feed or lookup to ask here, so a newer version is taken for
      // granted.
      found = true;
      break;
    case records::UpdateChannel::development:
    case records::UpdateChannel::playStore:
      found = false;
      break;
  }
  // Sets the moment again, so the interval runs from the end of the check and not from its start.
  published.mark_update_checked(found);
}

// Empty when there is no storage or the vault needs no newer program. Otherwise the flag of the
// last check decides between required, when a newer version was found, and pending.
std::optional<records::VaultUpdate> vault_update_state(const storage::Storage* storage,
                                                       const PublishedUpdate* published) {
  if (storage == nullptr || !storage->vault_needs_update.load()) return std::nullopt;
  return published != nullptr && published->found() ? records::VaultUpdate::required
                                                    : records::VaultUpdate::pending;
}

asio::awaitable<Status> install_app_update(InstallParts parts, std::string expected_version) {
  auto hold = parts.pending.try_hold();
  if (!hold) co_return fail(i18n::translate("core-storage.updateBusy"));
  if (!hold->release()) co_return fail(i18n::translate("core-storage.checkUpdatesFirst"));
  const VerifiedRelease release = *hold->release();
  // The caller names the version it was shown. If another check has since put 1.5.0 in the slot
  // while the caller expects 1.4.0, the installation stops here.
  if (normal_form(release.version) != expected_version)
    co_return fail(i18n::translate("core-storage.updateChanged"));
  auto feed = check_update_address(parts.settings.feed_address);
  if (!feed) co_return fail(feed.error());
  auto key = signing_key(parts.settings);
  if (!key) co_return fail(i18n::translate("core-storage.updateKeyMissing"));

  // No total time limit, but at most 512 MiB, all of it held in memory.
  auto installer = co_await request_update_server(parts.settings, std::nullopt, release.package.text,
                                                  536870912, parts.blocking);
  if (!installer)
    co_return fail(i18n::translate("core-storage.updateNotDownloaded", {{"error", installer.error()}}));
  // The archive is verified before the updater is involved, and the very same bytes are passed to
  // the installation below, so nothing is downloaded a second time.
  if (auto checked = verify_update_archive(*installer, release, *key); !checked)
    co_return fail(checked.error());

  // The null test comes first, since the second half calls the updater; the message then depends
  // on which half failed.
  if (parts.updater == nullptr || !parts.updater->set_endpoint(*feed))
    co_return fail(i18n::translate(parts.updater == nullptr ? "core-storage.updaterNotInitialized"
                                                            : "core-storage.updateEndpointInvalid"));
  if (!parts.updater->build(parts.settings.program_version, 30s))
    co_return fail(i18n::translate("core-storage.updaterNotInitialized"));
  auto prepared = co_await parts.updater->prepare();
  // A failed preparation and one that finds no update for this platform are answered alike.
  if (!prepared || !*prepared) co_return fail(i18n::translate("core-storage.installNotPrepared"));

  // Declared outside the block so that the write guard lasts through the installation. Writing is
  // stopped only now, after the download, the verification and the preparation, so that failures
  // there leave the workspace usable.
  std::optional<storage::WorkspaceWriteGuard> frozen;
  if (parts.storage != nullptr) {
    auto guard = storage::checkpoint_for_update(*parts.storage);
    if (!guard) co_return fail(guard.error());
    frozen.emplace(std::move(*guard));
  }
  // Has to come before the installation, because that call may not return when it succeeds.
  if (parts.clear_session_marker) parts.clear_session_marker();
  if (auto installed = parts.updater->install(*installer); !installed) {
    // The program keeps running after a failure, so the steps are undone: the session marker
    // returns, the guard is released and the updating flag is cleared.
    if (parts.start_session_marker) parts.start_session_marker();
    frozen.reset();
    if (parts.storage != nullptr) parts.storage->app_updating.store(false);
    co_return fail(i18n::translate("core-storage.updateNotInstalled"));
  }
  // The installed release leaves the slot before the restart, so it cannot be installed again from
  // there.
  hold->release().reset();
  parts.updater->restart();
  co_return Status{};
}

}  // namespace moraven::updates
