#pragma once
// The FinTS access a user typed, checked and made into a new stored access.

#include "core/result.hpp"
#include "records/bank.hpp"

namespace moraven::bank_fetch {

// "core-receipts.bankAccessInvalid" unless the address is a plain https
// address, the bank code eight digits, the user not blank, the PIN not
// empty, and user, customer and PIN within ISO 8859-1. The address is
// stored in its normalised form, bank code, user and customer trimmed, the
// PIN as typed, a blank customer as none.
[[nodiscard]] Result<records::Access> access_from_draft(const records::AccessDraft& draft);

}  // namespace moraven::bank_fetch
