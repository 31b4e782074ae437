/*
 * Adds up, in whole millionths, what invoices bill of the lines of their source documents, and
 * sets these sums beside the source's own lines. One query serves any number of sources, and the
 * lookup for a single source goes through it too. The last two functions work only on sums already
 * loaded, so a caller fetches the sums first and passes them on.
 */
#include "sales_documents/billed_quantities.hpp"

#include <fmt/format.h>

#include "records/json.hpp"
#include "sales_documents/document_sql.hpp"
#include "sales_documents/follow_ups.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::sales_documents {

Result<std::map<std::string, BilledLines>> billed_line_quantities(database::Connection& connection,
                                                                  std::span<const std::string> source_ids,
                                                                  std::string_view excluded_invoice_id) {
  // Built once, on the first call. A receipt without a document type counts as an invoice through
  // the COALESCE.
  static const std::string billing_invoices = fmt::format(
      "kind = 'income' AND invoice_json IS NOT NULL AND {} AND COALESCE(document_type, 'invoice') = "
      "'invoice' "
      "AND id NOT IN ({})",
      kStoredDocumentSql, kIssuedCancellationsSql);
  const auto rows =
      TRY(follow_up_rows(connection, "invoice_json", billing_invoices, source_ids, excluded_invoice_id));
  std::map<std::string, BilledLines> billed;
  for (const auto& [source, invoice_json] : rows) {
    const records::Value invoice_data = TRY(records::parse_json(invoice_json));
    // Creates the entry before looking at the lines, so a source whose invoices have no line ids
    // still appears, with an empty map.
    BilledLines& lines = billed[source];
    for (const records::Value& line : tax::invoice_lines_of(invoice_data))
      if (auto id = tax::line_id_of(line)) {
        // A new id starts at 0, and repeated ids add up, within an invoice and across invoices: 3
        // and 1.5 give 4'500'000.
        Millionths& sum = lines[std::string(*id)];
        sum = add_quantities(sum, line_quantity(line));
      }
  }
  return billed;
}

Result<BilledLines> billed_lines_of(database::Connection& connection, const std::string& source_id,
                                    std::string_view excluded_invoice_id) {
  auto billed = TRY(billed_line_quantities(connection, std::span(&source_id, 1), excluded_invoice_id));
  // When no invoice follows the source, the lookup creates an empty map, which is the answer for
  // "nothing billed".
  return std::move(billed[source_id]);
}

Millionths billed_of(const BilledLines& billed, std::string_view id) {
  const auto found = billed.find(std::string(id));
  return found == billed.end() ? 0 : found->second;
}

std::vector<SourceLineBilling> source_line_billing(const records::Receipt& source, const BilledLines& billed) {
  std::vector<SourceLineBilling> lines;
  for (const records::Value& line : tax::invoice_lines_of(source)) {
    const auto id = tax::line_id_of(line);
    // Lines without a text id cannot be matched with billed ones, so the result can be shorter
    // than the source's lines and its indexes may differ from theirs.
    if (!id) continue;
    lines.push_back({std::string(*id), line_quantity(line), billed_of(billed, *id)});
  }
  return lines;
}

}  // namespace moraven::sales_documents
