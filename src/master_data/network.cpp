#include "master_data/network.hpp"

#include <mutex>

#include "database/settings.hpp"

namespace moraven::master_data {

namespace {
std::mutex authority_mutex;
std::optional<std::filesystem::path>& authority() {
  static std::optional<std::filesystem::path> pem;
  return pem;
}
}  // namespace

Result<std::string> service_address(database::Connection& connection, std::string_view setting,
                                    std::string_view fallback) {
  auto stored = TRY(database::read_setting(connection, setting));
  if (!stored || stored->empty()) return std::string(fallback);
  return *stored;
}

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
  std::lock_guard lock(authority_mutex);
  if (authority()) builder.trust_anchor(*authority());
  return builder;
}

void trust_test_authority(std::optional<std::filesystem::path> pem) {
  std::lock_guard lock(authority_mutex);
  authority() = std::move(pem);
}

}  // namespace moraven::master_data
