#pragma once
// Which lines of one account and amount are the same booking: the user's
// answers first, then lines of one day from different statement families,
// the most similar first. Every group's head is its earliest-seen line.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank_statements {

struct CandidateLine {
  std::string id;
  std::string date;
  std::string family;
  std::optional<std::string> reference;
  std::string counterpartyKey;
  std::string purposeKey;
  std::optional<std::string> sameAs;
};

// 4 equal references, 3 equal texts, 2 equal counterparty, 1 one purpose
// inside the other, 0 otherwise.
int line_similarity(const CandidateLine& a, const CandidateLine& b);

// Rewrites `same_as` of the account's lines of that amount; answers the
// lines whose group may have changed, in id order.
[[nodiscard]] Result<std::set<std::string>> mark_duplicate_lines(database::Connection& connection,
                                                                 const std::string& account_id,
                                                                 std::int64_t amount_cents);

}  // namespace moraven::bank_statements
