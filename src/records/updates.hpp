#pragma once
// What the interface learns about program updates. Neither record is read
// back. The stored-data requirement is the storage module's record; it is a
// template parameter here.

#include <optional>
#include <string>

#include "records/form_helpers.hpp"
#include "records/json.hpp"

namespace moraven::records {

enum class UpdateChannel { development, website, download, package, appStore, playStore };

enum class VaultUpdate { required, pending };

template <class Required>
struct UpdateStatusOf {
  std::string version;
  UpdateChannel channel = UpdateChannel::development;
  bool configured = false;
  std::optional<Required> required;
  std::optional<VaultUpdate> vaultUpdate;
};

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_codes<UpdateChannel> =
    codes("development", "website", "download", "package", "app-store", "play-store");
template <>
inline constexpr auto json_codes<VaultUpdate> = codes("required", "pending");

template <class R>
inline constexpr auto json_form<UpdateStatusOf<R>> = record("UpdateStatus", Strict,
    always("version", &UpdateStatusOf<R>::version),
    always("channel", &UpdateStatusOf<R>::channel),
    always("configured", &UpdateStatusOf<R>::configured),
    optional("required", &UpdateStatusOf<R>::required),
    unless_absent("vaultUpdate", &UpdateStatusOf<R>::vaultUpdate));

template <>
inline constexpr auto json_form<AvailableUpdate> = record("AvailableUpdate", Strict,
    always("version", &AvailableUpdate::version),
    optional("notes", &AvailableUpdate::notes));

// clang-format on

}  // namespace moraven::records
