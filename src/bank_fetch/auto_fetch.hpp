#pragma once
// Fetching every connected account that is due, without the user: one
// account after the other, questions put aside for a fetch with the user,
// and one message per login the bank refused.

#include "bank_fetch/fetch.hpp"

namespace moraven::bank_fetch {

[[nodiscard]] Result<records::AutoFetchOutcome> auto_fetch_bank_lines(bool qonto, bool paypal,
                                                                      const FetchContext& context);

}  // namespace moraven::bank_fetch
