/*
 * Keeps one text per pair of service and user, either in the Secret Service through libsecret or
 * in a map in memory. Both stores answer a read in three ways: a text, an empty optional for a
 * missing entry, or a failure. The libsecret store is created only after the service was reached,
 * so an absent service shows when opening and not at the first read.
 */
#include "platform/folders/secret_store.hpp"

#include <libsecret/secret.h>

namespace moraven::platform::folders {

namespace {

// The attribute names must match those passed in read and write, since libsecret finds an entry by
// them. The null name ends the list.
const SecretSchema* moraven_schema() {
  static const SecretSchema schema = {
      "de.moraven.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes over the error and frees it, so the message is copied first. A null error gives a general
// text.
std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "secret service error";
  if (error != nullptr) g_error_free(error);
  return text;
}

class LibsecretStore final : public SecretStore {
 public:
  // Takes over the caller's reference to the service, which the destructor gives back.
  explicit LibsecretStore(SecretService* service) : service_(service) {}
  ~LibsecretStore() override { g_object_unref(service_); }

  Result<std::optional<std::string>> read(const std::string& service, const std::string& user) override {
    GError* error = nullptr;
    // The attributes are a variable argument list of names and values, which the last null ends.
    gchar* secret = secret_password_lookup_sync(moraven_schema(), nullptr, &error, "service", service.c_str(), "user",
                                                user.c_str(), nullptr);
    if (error != nullptr) return fail(take_error(error));
    // Null without an error means that no entry matches, which is a successful read.
    if (secret == nullptr) return std::optional<std::string>{};
    std::string text(secret);
    // libsecret allocated the text, so its own function must free it, which also wipes the memory.
    // The copy above has to come first.
    secret_password_free(secret);
    return std::optional<std::string>(std::move(text));
  }

  // An entry with the same attributes is replaced. The label is only what a keyring program
  // displays and plays no part in the lookup.
  Status write(const std::string& service, const std::string& user, const std::string& text) override {
    GError* error = nullptr;
    const std::string label = service + " (" + user + ")";
    const gboolean stored =
        secret_password_store_sync(moraven_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr,
                                   &error, "service", service.c_str(), "user", user.c_str(), nullptr);
    if (error != nullptr) return fail(take_error(error));
    if (!stored) return fail(std::string("secret service refused the entry"));
    return {};
  }

 private:
  SecretService* service_;
};

}  // namespace

Result<std::unique_ptr<SecretStore>> open_system_secret_store() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error != nullptr) return fail(take_error(error));
  if (service == nullptr) return fail(std::string("no secret service"));
  return std::unique_ptr<SecretStore>(new LibsecretStore(service));
}

// The map and the flag share one mutex, which each method holds for its whole run.
Result<std::optional<std::string>> MemorySecretStore::read(const std::string& service, const std::string& user) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return fail(std::string("keyring unavailable"));
  auto it = entries_.find({service, user});
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Status MemorySecretStore::write(const std::string& service, const std::string& user, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return fail(std::string("keyring unavailable"));
  entries_[{service, user}] = text;
  return {};
}

// Works while the store is unavailable too, as the flag is not consulted. A missing entry is no
// error.
void MemorySecretStore::remove(const std::string& service, const std::string& user) {
  std::lock_guard lock(mutex_);
  entries_.erase({service, user});
}

// The entries stay untouched, so they can be read again once the flag is cleared.
void MemorySecretStore::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

}  // namespace moraven::platform::folders
