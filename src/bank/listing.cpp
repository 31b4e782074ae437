/*
 * Builds one page of bank lines together with the totals per state. The account and search filters
 * are put into one SQL condition that serves both the counting query and the page query, so the
 * two cannot drift apart. The rows found are then given labels for their parts, and the receipts
 * they name are looked up once for the whole page before each row is completed.
 */
#include "bank/listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "bank/lines.hpp"
#include "bank_statements/account_overview.hpp"
#include "bank_statements/bank_events.hpp"
#include "database/query.hpp"
#include "i18n/labels.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::bank {

namespace {

// Null covers both a line without a decision and one decided in another way. The pointer leads
// into the row and is valid only while its decision stays unchanged.
const records::AssignedDecision* assigned_of(const BankLineRow& row) {
  return row.decision ? std::get_if<records::AssignedDecision>(&*row.decision) : nullptr;
}

// The first pass collects what is needed, so one receipt query and at most one loading of the
// accounts serve the whole page. The second pass appends the labels, which is why partLabels must
// be empty on entry.
Status fill_part_labels(database::Connection& connection, std::vector<BankLineRow>& rows) {
  std::set<std::string> receipt_ids;
  bool transfers = false;
  for (const BankLineRow& row : rows)
    if (const auto* assigned = assigned_of(row))
      for (const records::Part& part : assigned->parts) {
        if (const auto* payment = std::get_if<records::PaymentPart>(&part)) receipt_ids.insert(payment->receiptId);
        if (std::holds_alternative<records::TransferPart>(part)) transfers = true;
      }
  std::map<std::string, std::string> labels;
  if (!receipt_ids.empty()) {
    auto statement = TRY(connection.prepare(
        "SELECT id, vendor, invoice_number FROM receipts WHERE id IN (SELECT value FROM json_each(?1))"));
    TRY(statement.bind_all({records::write_json(std::vector<std::string>(receipt_ids.begin(), receipt_ids.end()))}));
    while (TRY(statement.step()))
      labels.emplace(TRY(statement.text(0)), receipt_label(TRY(statement.text(1)), TRY(statement.text(2))));
  }
  std::map<std::string, bank_statements::Account> accounts;
  if (transfers) accounts = TRY(bank_statements::load_bank_accounts(connection));
  for (BankLineRow& row : rows) {
    const auto* assigned = assigned_of(row);
    if (assigned == nullptr) continue;
    // Each part gets a label, even an empty one, so that label i belongs to part i. A transfer to
    // "Tagesgeld" followed by a private part gives "Tagesgeld" and "".
    for (const records::Part& part : assigned->parts) {
      std::string label;
      if (const auto* payment = std::get_if<records::PaymentPart>(&part)) {
        if (const auto found = labels.find(payment->receiptId); found != labels.end()) label = found->second;
      } else if (const auto* transfer = std::get_if<records::TransferPart>(&part); transfer && transfer->accountId) {
        if (const auto found = accounts.find(*transfer->accountId); found != accounts.end())
          label = found->second.name;
      }
      row.partLabels.push_back(std::move(label));
    }
  }
  return {};
}

// Linked payments are left out because complete_bank_line_row does not wait for them either.
Result<std::set<std::string>> missing_receipts(database::Connection& connection, const std::vector<BankLineRow>& rows) {
  std::set<std::string> named;
  for (const BankLineRow& row : rows)
    if (const auto* assigned = assigned_of(row))
      for (const records::Part& part : assigned->parts)
        if (const auto* payment = std::get_if<records::PaymentPart>(&part);
            payment && payment->origin != records::PartOrigin::linked)
          named.insert(payment->receiptId);
  if (named.empty()) return named;
  const auto missing = TRY(database::query_rows(
      connection, "SELECT value FROM json_each(?1) WHERE value NOT IN (SELECT id FROM receipts)",
      {records::write_json(std::vector<std::string>(named.begin(), named.end()))}));
  return std::set<std::string>(missing.begin(), missing.end());
}

}  // namespace

// Trimming comes first, so a vendor made of spaces counts as empty. If both are empty, so is the
// label.
std::string receipt_label(std::string_view vendor, std::string_view invoice_number) {
  const std::string_view a = tax::trim_white_space(vendor);
  const std::string_view b = tax::trim_white_space(invoice_number);
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return fmt::format("{} \u00b7 {}", a, b);
}

Result<LinePage> search_bank_lines(database::Connection& connection, const PageRequest& request) {
  // Twins are hidden behind their head, and lines whose account has no account event are left out.
  std::string conditions =
      "line.same_as IS NULL AND line.account_id IN (SELECT DISTINCT subject FROM bank_events WHERE kind = 'account')";
  // Values are bound by position: each "?" added to the conditions needs its value pushed here in
  // the same order.
  database::SqlValues values;
  if (request.accountId) {
    conditions += " AND line.account_id = ?";
    values.push_back(*request.accountId);
  }
  const std::string search = i18n::lower_case(tax::trim_white_space(request.search));
  if (!search.empty()) {
    // instr takes the search literally, so "%" and "_" are ordinary characters. Two placeholders
    // need the value twice.
    conditions +=
        " AND (instr(unicode_lower(line.counterparty), ?) > 0 OR instr(unicode_lower(line.purpose), ?) > 0)";
    values.push_back(search);
    values.push_back(search);
  }

  LinePage page;
  {
    // Counted before the state filter is added, so the numbers for the other states stay visible
    // when one is chosen. totalItems is then taken from these counts without another query.
    auto statement = TRY(connection.prepare(
        fmt::format("SELECT line.state, COUNT(*) FROM bank_lines line WHERE {} GROUP BY line.state", conditions)));
    TRY(statement.bind_all(values));
    while (TRY(statement.step()))
      bank_statements::state_count_slot(page.counts, TRY(statement.text(0))) += TRY(statement.non_negative(1));
  }
  const auto& counts = page.counts;
  if (request.state) {
    switch (*request.state) {
      case LineState::open: page.totalItems = counts.open; break;
      case LineState::awaiting: page.totalItems = counts.awaiting; break;
      case LineState::assigned: page.totalItems = counts.assigned; break;
      case LineState::privateLine: page.totalItems = counts.privateLines; break;
      case LineState::ignored: page.totalItems = counts.ignored; break;
    }
  } else {
    page.totalItems = counts.open + counts.awaiting + counts.assigned + counts.privateLines + counts.ignored;
  }

  // A size of 0 becomes 1 and 500 becomes 200; never being 0, it can be used as a divisor below.
  const std::uint64_t size = std::clamp<std::uint64_t>(request.pageSize, 1, 200);
  // page * size could wrap round to a small offset and show an early page. A page that is too
  // large gets the highest offset instead, later capped at INT64_MAX to fit the signed SQL value.
  const std::uint64_t offset =
      request.page > std::numeric_limits<std::uint64_t>::max() / size ? std::numeric_limits<std::uint64_t>::max()
                                                                       : request.page * size;
  std::string sql = fmt::format("SELECT {} FROM bank_lines line WHERE {}", kLineColumns, conditions);
  // The name comes from the enum, not from request text, and takes no placeholder, so the order of
  // the values is unchanged.
  if (request.state) sql += fmt::format(" AND line.state = '{}'", line_state_name(*request.state));
  // Many lines can share a date; the seen columns order them, so that paging does not repeat or
  // skip lines of one day.
  sql += " ORDER BY line.date DESC, line.seen_revision DESC, line.seen_event DESC, line.seen_index DESC LIMIT ? OFFSET ?";
  values.push_back(static_cast<std::int64_t>(size));
  values.push_back(static_cast<std::int64_t>(std::min<std::uint64_t>(offset, INT64_MAX)));
  {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(values));
    while (TRY(statement.step())) page.items.push_back(TRY(read_bank_line_row(statement)));
  }
  TRY(fill_part_labels(connection, page.items));
  const std::set<std::string> missing = TRY(missing_receipts(connection, page.items));
  for (BankLineRow& row : page.items) TRY(complete_bank_line_row(connection, row, missing));
  return page;
}

}  // namespace moraven::bank
