/*
 * Answers a list request with one page of rows. build_receipt_page checks the request, turns it
 * into a filter and reads the years, then follows one of two ways: plain_page counts and cuts the
 * page in SQL, while snapshot_page works on all matching rows in memory to get totals and tasks as
 * well. Both find their first row with page_start and make their rows with list_views. The first
 * step that fails ends the request with its error.
 */
#include "listing/page.hpp"

#include <algorithm>

#include "database/query.hpp"
#include "listing/filter.hpp"
#include "listing/quote_states.hpp"
#include "listing/selection.hpp"
#include "listing/summaries.hpp"
#include "listing/view.hpp"
#include "receipts/context.hpp"
#include "receipts/list_request.hpp"

namespace moraven::listing {

namespace {

using records::ReceiptPage;
using records::ReceiptPageRequest;

// The id as the last key makes the order total. Without it, rows with equal dates could change
// places between two queries, and a receipt could show up on two pages or on none.
constexpr std::string_view kListOrder = " ORDER BY invoice_date DESC, created_at DESC, id DESC";

// The distinct values of an expression over the rows of a condition.
Result<std::vector<std::string>> distinct_values(const database::ReadCacheParts& cache,
                                                 database::Connection& connection,
                                                 std::string_view expression, std::string_view order,
                                                 const std::vector<std::string>& clauses,
                                                 const database::SqlValues& parameters) {
  // `ORDER BY 1` sorts by the selected expression itself, and `order` adds " DESC" or nothing. The
  // expression becomes part of the SQL text, so it has to be a fixed text as in the calls below;
  // request values belong in the parameters. The clauses must not be empty, or WHERE would stand
  // without a condition.
  const std::string sql = "SELECT DISTINCT " + std::string(expression) + " FROM receipts WHERE " +
                          join_clauses(clauses) + " ORDER BY 1" + std::string(order);
  return database::memoized_query_rows(cache, connection, sql, parameters);
}

Result<std::uint64_t> count_rows(database::Connection& connection, const ReceiptFilter& filter) {
  auto statement = TRY(connection.prepare("SELECT COUNT(*) FROM receipts WHERE " + filter.where));
  TRY(statement.bind_all(filter.parameters));
  TRY(statement.step());
  return static_cast<std::uint64_t>(TRY(statement.integer(0)));
}

// The first row of the page, none when it lies past the end (or past what
// the numbers can say).
std::optional<std::uint64_t> page_start(const ReceiptPageRequest& request, std::uint64_t total) {
  // Pages count from zero: with 5 rows and a size of 2, page 2 starts at row 4 and page 3 at row
  // 6, past the end. A product too large for 64 bits would wrap around to an unrelated row, so it
  // counts as past the end too.
  std::uint64_t start = 0;
  if (__builtin_mul_overflow(request.page, request.pageSize, &start) || start >= total) return std::nullopt;
  return start;
}

std::vector<records::ReceiptListRow> list_views(std::vector<records::Receipt> receipts,
                                                const ReceiptSnapshot& snapshot, const std::string& today) {
  std::vector<records::ReceiptListRow> views;
  views.reserve(receipts.size());
  for (auto& receipt : receipts) {
    // The view is derived from the full receipt first and trimmed afterwards, so it can still use
    // fields that the list does not carry.
    views.push_back(build_receipt_view(std::move(receipt), snapshot, today));
    trim_receipt_for_listing(views.back());
  }
  return views;
}

Result<ReceiptPage> plain_page(database::Connection& connection, const ReceiptPageRequest& request,
                               const ReceiptFilter& filter, const std::string& today) {
  const ReceiptSnapshot light = TRY(light_receipt_snapshot(connection));
  ReceiptPage page;
  // Set before the early return, so a page past the end still reports the total.
  page.totalItems = TRY(count_rows(connection, filter));
  const auto start = page_start(request, page.totalItems);
  if (!start) return page;
  database::SqlValues parameters = filter.parameters;
  // A bare `?` takes the number after the highest one used so far, so size and offset must follow
  // the filter's parameters in exactly this order. The casts keep the values: the size was checked
  // with the request, and the start lies below a count that came from a signed integer.
  parameters.emplace_back(static_cast<std::int64_t>(request.pageSize));
  parameters.emplace_back(static_cast<std::int64_t>(*start));
  const auto ids = TRY(database::query_rows(
      connection,
      "SELECT id FROM receipts WHERE " + filter.where + std::string(kListOrder) + " LIMIT ? OFFSET ?",
      parameters));
  page.items = list_views(TRY(receipts::load_receipts_in_order(connection, ids)), light, today);
  TRY(fill_quote_states(connection, page.items));
  return page;
}

Result<ReceiptPage> snapshot_page(database::Connection& connection, const ReceiptPageRequest& request,
                                  const ReceiptFilter& filter, std::vector<std::string> base,
                                  const database::ReadCacheParts& cache, tax::Date today) {
  const auto snapshot = TRY(cached_receipt_snapshot(cache, connection));
  ReceiptPage page;
  // The month and currency lists follow the year range but not the other filters, so they get
  // parameters of their own instead of those of the filter.
  database::SqlValues year_parameters;
  add_year_range_clauses(base, year_parameters, request);
  page.months =
      TRY(distinct_values(cache, connection, "substr(invoice_date, 1, 7)", " DESC", base, year_parameters));
  page.currencies = TRY(distinct_values(cache, connection, "currency", "", base, year_parameters));

  const std::string today_text = tax::format_iso_date(today);
  const auto rows = TRY(apply_payment_status_filter(connection, request, filter, *snapshot, today));
  // Taken from all rows before the page is cut, so the totals are the same on every page.
  page.summaries = currency_summaries(rows);
  page.hasSettledAdvances =
      std::ranges::any_of(rows, [](const ListingRow& row) { return row.payment.settledAdvance; });
  if (request.countTasks) page.inbox = inbox_summary(rows, *request.countTasks, *snapshot, today_text);
  page.totalItems = rows.size();
  const auto start = page_start(request, rows.size());
  if (!start) return page;
  // The rest is compared before adding, so the end cannot pass the last row: 5 rows, start 4 and
  // size 2 give min(2, 1) = 1 and an end of 5.
  const std::size_t end = *start + std::min<std::uint64_t>(request.pageSize, rows.size() - *start);
  std::vector<std::string> ids;
  for (std::size_t i = *start; i < end; ++i) ids.push_back(rows[i].receiptId);
  page.items = list_views(TRY(receipts::load_receipts_in_order(connection, ids)), *snapshot, today_text);
  // Pairs rows and items by position, which relies on the receipts coming back in the order of
  // `ids`, one for each.
  for (std::size_t i = *start; i < end; ++i) page.items[i - *start].tasks = rows[i].tasks;
  TRY(fill_quote_states(connection, page.items));
  return page;
}

}  // namespace

Result<ReceiptPage> build_receipt_page(database::Connection& connection, const ReceiptPageRequest& request,
                                       const database::ReadCacheParts& cache, tax::Date today) {
  // Comes first because the page size is used further down without another check.
  TRY(receipts::check_receipt_page_request(request));
  const ReceiptFilter filter = TRY(receipt_filter_sql(request));
  std::vector<std::string> base = TRY(base_clauses(request));
  // Read without the year range, so a chosen range does not hide the other years. It must also run
  // before `base` is moved into snapshot_page.
  const auto years = TRY(distinct_values(cache, connection, "substr(invoice_date, 1, 4)", " DESC", base, {}));
  ReceiptPage page = takes_snapshot_way(request)
                         ? TRY(snapshot_page(connection, request, filter, std::move(base), cache, today))
                         : TRY(plain_page(connection, request, filter, tax::format_iso_date(today)));
  page.years = years;
  return page;
}

}  // namespace moraven::listing
