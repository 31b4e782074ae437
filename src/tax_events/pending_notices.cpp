/*
 * Keeps the whole list as one JSON text under a single setting key, so a save writes the full
 * list, not one entry. Each function holds the connection until it returns, and a caller that adds
 * a notice loads, extends and saves with the connection released in between.
 */
#include "tax_events/pending_notices.hpp"

#include "database/settings.hpp"
#include "i18n/translate.hpp"

namespace moraven::tax_events {

namespace {
constexpr std::string_view kSetting = "pending_notices";
}  // namespace

Result<std::vector<FetchedNotice>> load_pending_notices(storage::Storage& storage) {
  auto guard = TRY(storage.lock_workspace_connection());
  const auto stored = TRY(database::read_setting(guard.connection(), kSetting));
  if (!stored) return std::vector<FetchedNotice>();
  auto notices = records::read_json<std::vector<FetchedNotice>>(*stored);
  // A value that does not parse is an error with the parser's message, so a caller can tell it
  // from an absent setting.
  if (!notices)
    return fail(
        i18n::translate("core-storage.settingUnreadable", {{"key", kSetting}, {"error", notices.error()}}));
  return std::move(*notices);
}

Status save_pending_notices(storage::Storage& storage, const std::vector<FetchedNotice>& notices) {
  auto guard = TRY(storage.lock_workspace_connection());
  return database::write_setting(guard.connection(), kSetting, records::write_json(notices));
}

}  // namespace moraven::tax_events
