/*
 * Holds the process-wide online banking settings and builds from them what a fetch needs. Readers
 * get a copy made under the lock, so a later use_bank_services does not change the values they
 * already hold.
 */
#include "bank_fetch/services.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "bank_fetch/build_settings.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank_fetch {

namespace {

std::mutex& services_lock() {
  static std::mutex lock;
  return lock;
}

// Call this only with services_lock held, since it hands out the shared object itself. The
// initializer leaves out request_limit, which keeps its default of 60 seconds.
BankServices& current() {
  static BankServices services{std::string(kFintsProductId), std::string(kFintsBridgeUrl),
                               std::string(kPaypalBase), std::string(kQontoBase), std::nullopt};
  return services;
}

}  // namespace

BankServices bank_services() {
  std::lock_guard hold(services_lock());
  return current();
}

void use_bank_services(BankServices services) {
  std::lock_guard hold(services_lock());
  current() = std::move(services);
}

Result<std::string> fints_product_id() {
  auto id = bank_services().fints_product_id;
  // The cast is needed because std::isalnum is undefined for negative char values.
  if (id.size() != 25 || !std::ranges::all_of(id, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return fail(i18n::translate("core-receipts.fintsNotRegistered"));
  return id;
}

Result<platform::http::Client> bank_http_client() {
  // One snapshot supplies both the time limit and the trust anchor, so they come from the same
  // settings.
  const auto services = bank_services();
  auto builder = platform::http::http_client_builder().whole_timeout(services.request_limit);
  if (services.trust_anchor) builder.trust_anchor(*services.trust_anchor);
  return builder.build();
}

}  // namespace moraven::bank_fetch
