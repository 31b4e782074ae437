#pragma once
// The two process-wide registries of online fetches: the keys of the
// fetches running now (an account id, and for FinTS the login), and the
// FinTS dialogs that wait for a TAN, by account id. Each sits behind its
// own mutex, held only for a lookup, an insertion or a removal.

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "fints/dialog.hpp"
#include "records/bank.hpp"

namespace moraven::bank_fetch {

// The login key of a FinTS access: address, bank code and user joined by U+0000.
[[nodiscard]] std::string login_key(const records::Access& access);

// The registered keys of one fetch; releasing them is the destructor's work.
class FetchRegistration {
 public:
  explicit FetchRegistration(std::vector<std::string> keys) : keys_(std::move(keys)) {}
  FetchRegistration(FetchRegistration&& other) noexcept : keys_(std::move(other.keys_)) { other.keys_.clear(); }
  FetchRegistration(const FetchRegistration&) = delete;
  FetchRegistration& operator=(const FetchRegistration&) = delete;
  FetchRegistration& operator=(FetchRegistration&&) = delete;
  ~FetchRegistration();

 private:
  std::vector<std::string> keys_;
};

// Refused with "core-receipts.bankFetchRunning" when a key is taken already.
[[nodiscard]] Result<FetchRegistration> begin_bank_fetch(const std::string& account_id,
                                                         const records::Connection* connection);
// Loads the stored connections first (their error is the answer).
[[nodiscard]] Result<FetchRegistration> begin_account_fetch(const std::string& account_id);

// The parked dialog of an account, taken out; none when there is none.
std::optional<fints::FintsDialog> take_parked_dialog(const std::string& account_id);
// Parks the dialog, replacing one already there.
void park_dialog(const std::string& account_id, fints::FintsDialog dialog);
void drop_parked_dialog(const std::string& account_id);
// Whether a parked dialog belongs to the account or, for a FinTS access, to its login.
[[nodiscard]] bool has_parked_dialog(const std::string& account_id, const records::Connection& connection);

}  // namespace moraven::bank_fetch
