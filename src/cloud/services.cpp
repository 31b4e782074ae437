/*
 * Keeps one CloudServices value for the whole process behind a mutex, handing out copies and
 * replacing it as a whole.
 */
#include "cloud/services.hpp"

#include <mutex>

#include "updates/check.hpp"

namespace moraven::cloud {

namespace {

std::mutex& services_lock() {
  static std::mutex lock;
  return lock;
}

CloudServices& current() {
  static CloudServices services;
  return services;
}

}  // namespace

bool open_in_system_browser(const std::string& url) { return updates::open_url_in_browser(url, "").has_value(); }

CloudServices cloud_services() {
  std::lock_guard hold(services_lock());
  // The copy is made while the lock is held, so a caller keeps consistent settings even if they
  // are replaced later.
  return current();
}

void use_cloud_services(CloudServices services) {
  std::lock_guard hold(services_lock());
  current() = std::move(services);
}

}  // namespace moraven::cloud
