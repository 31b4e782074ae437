/*
 * Finds the address of an outside service, from a stored setting or a fallback, and prepares HTTP
 * clients that also accept an extra certificate authority when one was set.
 */
#include "master_data/network.hpp"

#include "core/installed.hpp"
#include "database/settings.hpp"

namespace moraven::master_data {

namespace {
core::Installed<std::optional<std::filesystem::path>> authority;
}  // namespace

Result<std::string> service_address(database::Connection& connection, std::string_view setting,
                                    std::string_view fallback) {
  auto stored = TRY(database::read_setting(connection, setting));
  if (!stored || stored->empty()) return std::string(fallback);
  return *stored;
}

// Never reports an error: without storage, workspace or connection, or when the read fails, the
// fallback is used. The guard and the connection are held until the setting has been read.
std::string service_address(storage::Storage* storage, std::string_view setting, std::string_view fallback) {
  if (storage == nullptr) return std::string(fallback);
  auto guard = storage->read_workspace();
  if (!guard) return std::string(fallback);
  auto connection = storage->lock_workspace_connection();
  if (!connection) return std::string(fallback);
  return service_address(connection->connection(), setting, fallback).value_or(std::string(fallback));
}

platform::http::ClientBuilder master_client_builder() {
  auto builder = platform::http::http_client_builder();
  // Looked up on each call, so a change applies to builders made afterwards.
  if (const auto pem = authority.get()) builder.trust_anchor(*pem);
  return builder;
}

void trust_test_authority(std::optional<std::filesystem::path> pem) {
  authority.set(std::move(pem));
}

}  // namespace moraven::master_data
