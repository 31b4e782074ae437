#pragma once
// How master data reaches its outside services: the service addresses are
// workspace settings with the real services as defaults; every request goes
// through the program's one HTTP client set-up.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "platform/http/http.hpp"
#include "storage/storage.hpp"

namespace moraven::master_data {

inline constexpr std::string_view kEcbServiceSetting = "ecb_data_service_url";
inline constexpr std::string_view kEcbServiceDefault = "https://data-api.ecb.europa.eu";
inline constexpr std::string_view kVatServiceSetting = "vat_confirmation_service_url";
inline constexpr std::string_view kVatServiceDefault = "https://api.evatr.vies.bzst.de";

// The stored address, or the default when none is stored.
[[nodiscard]] Result<std::string> service_address(database::Connection& connection, std::string_view setting,
                                                  std::string_view fallback);
// The same through the workspace state; the default while no workspace is open.
[[nodiscard]] std::string service_address(storage::Storage* storage, std::string_view setting,
                                          std::string_view fallback);

// The common client builder plus, in tests only, the test authority.
[[nodiscard]] platform::http::ClientBuilder master_client_builder();
// Tests trust their own local authority through this; nothing a user can
// reach sets it.
void trust_test_authority(std::optional<std::filesystem::path> pem);

}  // namespace moraven::master_data
