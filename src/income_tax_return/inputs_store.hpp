#pragma once
// The income-tax inputs of each calendar year as one JSON row, the proposal
// of a new year's inputs from the year before, the pre-filled tax documents
// fetched from the tax administration and the requests for a partner's
// documents.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/query.hpp"
#include "database/sqlite.hpp"
#include "elster_filing/data_retrieval.hpp"
#include "records/income_tax.hpp"
#include "records/json_form.hpp"
#include "storage/storage.hpp"

namespace moraven::income_tax_return {

// A command's failure text, with a full disk or database told as such.
template <class T>
[[nodiscard]] Result<T> with_disk_text(Result<T> result) {
  if (!result) return fail(database::replace_disk_full_text(result.error()));
  return result;
}

// None when the year has no row; the JSON reader's text when the row does not read.
[[nodiscard]] Result<std::optional<records::IncomeTaxInputs>> load_income_tax_inputs_row(
    database::Connection& connection, std::int32_t year);
// Without inputs the year's row is deleted.
[[nodiscard]] Status save_income_tax_inputs_row(database::Connection& connection, std::int32_t year,
                                                const std::optional<records::IncomeTaxInputs>& inputs);

// The same under the workspace connection lock, for this one statement.
[[nodiscard]] Result<std::optional<records::IncomeTaxInputs>> load_income_tax_inputs(
    storage::Storage& storage, std::int32_t year);
[[nodiscard]] Status store_income_tax_inputs(storage::Storage& storage, std::int32_t year,
                                             const std::optional<records::IncomeTaxInputs>& inputs);

// Who and where stay; every amount of the old year goes.
[[nodiscard]] records::IncomeTaxInputs carry_over_income_tax_inputs(const records::IncomeTaxInputs& previous,
                                                                    std::int32_t year);

struct TaxDocumentSummary {
  std::string person;
  std::string kind;
  std::string fetchedAt;
  friend bool operator==(const TaxDocumentSummary&, const TaxDocumentSummary&) = default;
};

// Replaces the stored documents of the year and person as a whole, in one transaction.
[[nodiscard]] Status store_tax_documents(storage::Storage& storage, std::int32_t year,
                                         std::string_view person,
                                         const std::vector<elster_filing::FetchedDocument>& documents);
// The document texts, ordered by id and part.
[[nodiscard]] Result<std::vector<std::string>> load_tax_documents(storage::Storage& storage,
                                                                  std::int32_t year, std::string_view person);
[[nodiscard]] Result<std::vector<TaxDocumentSummary>> list_tax_documents(database::Connection& connection,
                                                                         std::int32_t year);

[[nodiscard]] Status save_partner_request(storage::Storage& storage, std::string_view id_number,
                                          std::string_view request_id);
// The newest request of the identification number.
[[nodiscard]] Result<std::optional<std::string>> latest_partner_request(database::Connection& connection,
                                                                        std::string_view id_number);

constexpr auto record_form(records::FormOf<TaxDocumentSummary>) {
  return records::record("TaxDocumentSummary", records::Strict,
                         records::always("person", &TaxDocumentSummary::person),
                         records::always("kind", &TaxDocumentSummary::kind),
                         records::always("fetchedAt", &TaxDocumentSummary::fetchedAt));
}

}  // namespace moraven::income_tax_return
