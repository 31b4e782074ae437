/*
 * Turns receipts and settlement state into open candidates and already recorded bank entries, then
 * assigns lines to them in a Matcher. Recorded entries claim lines first; the lines left over
 * gather options against the candidates, and a greedy pass accepts options so that no line and no
 * candidate is used twice. Candidates, entries and options refer to one another by index, so the
 * order built at the start must stay as it is. Unpaid instalments of one receipt stand next to
 * each other in plan order, which the eligibility and chain checks rely on.
 */
#include "bank/matching.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "bank/listing.hpp"
#include "receipts/delivery.hpp"
#include "records/money.hpp"
#include "receipts/payment_snapshot.hpp"
#include "settlements/amounts.hpp"
#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::bank {

namespace {

using records::Receipt;

struct InstalmentOf {
  std::string lender;
  std::int64_t interestCents = 0;
  std::int64_t toleranceCents = 0;
  std::uint16_t number = 0;
  std::uint16_t count = 0;
};

// Either a receipt's whole open amount or, with `instalment` set, one unpaid instalment of it. An
// instalment has no `number` and no charges, and its `name` is the lender's instead of the
// vendor's.
struct Candidate {
  std::string number;
  std::string name;
  std::vector<std::string> versions;
  std::optional<InstalmentOf> instalment;
  const Receipt* receipt = nullptr;
  tax::Date start;
  tax::Date end;
  // Signed from the receipt's side: positive while something is still owed on it, for income and
  // expense alike. signed_open turns it into the bank's sign.
  std::int64_t open = 0;
  std::int64_t charges = 0;
  tax::Date date;
  std::optional<std::string> dueText;
};

// A booked payment or repayment that a line may turn out to be. `cents` already has the bank's
// sign, so it compares directly with a line's amount.
struct RecordedEntry {
  const Receipt* receipt = nullptr;
  std::string entryId;
  std::int64_t cents = 0;
  tax::Date date;
  // The receipt's invoice number and vendor and the settlement's lender, folded for matching.
  std::string number, name, lender;
};

// One possible reading of a line. `safe` means amount and evidence agree, judged for this line
// alone; `unique` is filled in later by select_options, once the options of all lines are known.
struct Option {
  std::vector<std::size_t> candidates;
  std::vector<MatchReason> reasons;
  std::size_t line = 0;
  bool safe = false;
  bool unique = false;
  bool has(MatchReason reason) const { return std::ranges::find(reasons, reason) != reasons.end(); }
};

bool is_income(const Receipt& receipt) { return receipt.kind == "income"; }

std::int64_t days_between(tax::Date a, tax::Date b) {
  return (std::chrono::sys_days(b) - std::chrono::sys_days(a)).count();
}

int sign(std::int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Keeps receipts with line items out of the cash discount guess in options_of_line. Missing
// invoice data, or data that is not an object, counts as having none.
bool has_line_items(const Receipt& receipt) {
  if (!receipt.invoiceData || !receipt.invoiceData->is_object()) return false;
  const records::Value* lines = receipt.invoiceData->find("lines");
  return lines != nullptr && lines->is_array() && !lines->as_array().empty();
}

// The open amount of a candidate signed as the bank sees it.
std::int64_t signed_open(const Candidate& candidate) {
  return is_income(*candidate.receipt) ? candidate.open : tax::sub_saturating(0, candidate.open);
}

bool within(tax::Date date, tax::Date start, tax::Date end) { return start <= date && date <= end; }

// Collects what can still be paid, receipt by receipt: first the receipt's own open amount, then
// its unpaid instalments up to `cut_off`. The candidates point into `receipts`, which must outlive
// them.
std::vector<Candidate> build_candidates(const std::vector<Receipt>& receipts,
                                        const settlements::SettlementState& state,
                                        const std::vector<std::string>& receipt_conflicts, tax::Date cut_off) {
  // Left out are receipts in conflict and receipts cancelled by an issued invoice. The cancelling
  // invoice itself is not excluded here and may stay as a candidate of its own.
  std::set<std::string> excluded(receipt_conflicts.begin(), receipt_conflicts.end());
  for (const Receipt& receipt : receipts)
    if (tax::is_issued_invoice_with_document(receipt) && receipt.cancelsReceiptId)
      excluded.insert(*receipt.cancelsReceiptId);
  for (const auto& conflict : state.conflicts) excluded.insert(conflict.receiptIds.begin(), conflict.receiptIds.end());
  std::map<std::string_view, const settlements::ReceiptPaymentSummary*> rows;
  for (const auto& row : state.paymentSummaries) rows.emplace(row.receiptId, &row);

  std::vector<Candidate> candidates;
  for (const Receipt& receipt : receipts) {
    if (tax::is_invoice_draft(receipt) || tax::is_non_invoice_document(receipt)) continue;
    if ((receipt.kind == "expense" && receipt.status != "Abgelegt") || receipt.currency != "EUR") continue;
    if (excluded.contains(receipt.id)) continue;
    const auto invoice = tax::parse_iso_date(receipt.invoiceDate);
    if (!invoice) continue;
    const auto due_text = receipts::effective_due_date(receipt);
    // Without a readable due date the invoice date stands in, both for the window and for ranking
    // by closeness.
    const tax::Date due = (due_text ? tax::parse_iso_date(*due_text) : std::nullopt).value_or(*invoice);
    const auto found = rows.find(receipt.id);
    const settlements::ReceiptPaymentSummary* row = found == rows.end() ? nullptr : found->second;
    const std::int64_t sent = receipts::sent_reminder_charges(receipt).value_or(0);
    const std::int64_t open = row != nullptr ? row->remainingAmountCents : settlements::gross_cents(receipt);
    // Only charges not yet covered by the summary count: 500 sent with 200 in reminderCents leaves
    // 300, and a larger reminderCents leaves 0 instead of a negative charge.
    const std::int64_t charges = row != nullptr ? std::max<std::int64_t>(0, sent - row->reminderCents) : sent;
    std::vector<std::string> versions;
    if (const auto v = state.versions.find(receipt.id); v != state.versions.end()) versions = v->second;

    // A negative open amount, such as a credit, is kept. A receipt with nothing open stays only
    // while charges are due.
    if (open != 0 || charges > 0)
      candidates.push_back(Candidate{.number = normalize_for_matching(receipt.invoiceNumber),
                                     .name = normalize_for_matching(receipt.vendor),
                                     .versions = versions,
                                     .receipt = &receipt,
                                     .start = tax::add_days(*invoice, -14),
                                     .end = tax::add_days(std::max(*invoice, due), 90),
                                     .open = open,
                                     .charges = charges,
                                     .date = due,
                                     .dueText = due_text});
    if (row == nullptr || !row->instalments) continue;
    const auto& plan = *row->instalments;
    for (const auto& instalment : plan) {
      if (instalment.paidEntryId) continue;
      const auto instalment_due = tax::parse_iso_date(instalment.dueDate);
      // Stops instead of skipping, because a later instalment may only be matched after the ones
      // before it. A due date that does not read ends the plan here as well.
      if (!instalment_due || cut_off < *instalment_due) break;
      const std::string lender = row->lender.value_or("");
      candidates.push_back(Candidate{
          .name = normalize_for_matching(lender),
          .versions = versions,
          .instalment = InstalmentOf{lender, instalment.interestCents,
                                     std::max<std::int64_t>(instalment.amountCents / 100, 100), instalment.number,
                                     static_cast<std::uint16_t>(plan.size())},
          .receipt = &receipt,
          .start = tax::add_days(*instalment_due, -5),
          .end = tax::add_days(*instalment_due, 30),
          .open = instalment.amountCents,
          .date = *instalment_due,
          .dueText = tax::format_iso_date(*instalment_due)});
    }
  }
  return candidates;
}

// Signs each entry as the bank would show it: payments on income come in, payments on expenses and
// repayments go out. Cash, offset and already linked entries can't explain an open line and are
// dropped.
std::vector<RecordedEntry> recorded_entries(const std::vector<Receipt>& receipts,
                                            const settlements::SettlementState& state,
                                            const std::optional<std::string>& booking_account,
                                            const std::set<std::string>& linked) {
  std::map<std::string_view, const Receipt*> by_id;
  for (const Receipt& receipt : receipts) by_id.emplace(receipt.id, &receipt);
  std::vector<RecordedEntry> out;
  for (const auto& [receipt_id, settlement] : state.settlements) {
    const auto found = by_id.find(receipt_id);
    if (found == by_id.end()) continue;
    const Receipt& receipt = *found->second;
    for (const records::Entry& entry : settlement.entries) {
      if (entry.cash || entry.offsetReceiptId || linked.contains(entry.id)) continue;
      // An entry is dropped only when both accounts are known and differ; one without an account
      // may belong to this one.
      if (entry.bankAccount && booking_account && *entry.bankAccount != *booking_account) continue;
      std::int64_t cents = 0;
      if (entry.kind == records::EntryKind::payment) {
        if (receipt.currency == "EUR") {
          cents = tax::add_saturating(entry.amountCents, entry.reminderCents.value_or(0));
        } else if (entry.eurAmountCents) {
          // A receipt in another currency can only be compared through the euro amount noted on
          // the entry; without one the entry is skipped.
          cents = *entry.eurAmountCents;
        } else {
          continue;
        }
        if (!is_income(receipt)) cents = tax::sub_saturating(0, cents);
      } else if (entry.kind == records::EntryKind::repayment) {
        cents = tax::sub_saturating(0, tax::add_saturating(entry.amountCents, entry.interestCents));
      } else {
        continue;
      }
      const auto date = tax::parse_iso_date(entry.date);
      if (!date) continue;
      out.push_back(RecordedEntry{&receipt, entry.id, cents, *date, normalize_for_matching(receipt.invoiceNumber),
                                  normalize_for_matching(receipt.vendor), normalize_for_matching(settlement.lender)});
    }
  }
  return out;
}

std::string recorded_label(const std::vector<const RecordedEntry*>& entries) {
  std::string label;
  for (const RecordedEntry* entry : entries) {
    if (!label.empty()) label += ", ";
    label += receipt_label(entry->receipt->vendor, entry->receipt->invoiceNumber);
  }
  return label;
}

class Matcher {
 public:
  // `lines` is held by reference and must outlive the matcher. The views, proposals, recorded
  // lists and taken flags all get one slot per line, so one index serves them all.
  Matcher(const std::vector<MatchLine>& lines, std::vector<Candidate> candidates, std::vector<RecordedEntry> entries)
      : lines_(lines), candidates_(std::move(candidates)), entries_(std::move(entries)) {
    for (const MatchLine& line : lines_) views_.push_back(tokenize_for_matching(line));
    result_.proposals.assign(lines_.size(), Unmatched{});
    result_.recorded.assign(lines_.size(), {});
    line_taken_.assign(lines_.size(), false);
    entry_taken_.assign(entries_.size(), false);
  }

  // The order matters: lines explained by recorded entries are taken before options are gathered,
  // so money already booked isn't proposed again for an open receipt. The result is moved out, so
  // a matcher runs once.
  MatchResult run() {
    several_same_day_payments();
    one_payment_each();
    collect_options();
    select_options();
    open_receipts();
    return std::move(result_);
  }

 private:
  void record(std::size_t line, const std::vector<std::size_t>& entries) {
    std::vector<const RecordedEntry*> chosen;
    for (std::size_t e : entries) {
      entry_taken_[e] = true;
      chosen.push_back(&entries_[e]);
      result_.recorded[line].push_back(
          RecordedPayment{entries_[e].receipt->id, entries_[e].entryId, entries_[e].cents});
    }
    line_taken_[line] = true;
    result_.proposals[line] = RecordedProposal{recorded_label(chosen)};
  }

  // Handles one transfer that settles several booked entries. The untaken entries of the line's
  // day whose numbers it names must add up exactly, or none is taken: a line of -10000 naming
  // entries of -3000 and -7000 records both.
  void several_same_day_payments() {
    for (std::size_t l = 0; l < lines_.size(); ++l) {
      std::vector<std::size_t> named;
      std::int64_t sum = 0;
      for (std::size_t e = 0; e < entries_.size(); ++e) {
        if (entry_taken_[e] || entries_[e].date != views_[l].date) continue;
        if (!mentions_reference(views_[l], entries_[e].number)) continue;
        named.push_back(e);
        sum = tax::add_saturating(sum, entries_[e].cents);
      }
      if (named.empty() || sum != lines_[l].amountCents) continue;
      // Sorted by invoice number so that the label and the recorded list don't depend on the order
      // of the entries.
      std::ranges::stable_sort(named, {}, [&](std::size_t e) { return entries_[e].receipt->invoiceNumber; });
      record(l, named);
    }
  }

  // Instalments are left out, so only a receipt's own number or vendor counts as naming an open
  // candidate.
  bool names_a_receipt_candidate(std::size_t l) const {
    return std::ranges::any_of(candidates_, [&](const Candidate& c) {
      return !c.instalment && (mentions_reference(views_[l], c.number) || name_matches_text(views_[l], c.name));
    });
  }

  // Pairs lines and entries of equal amount at most ten days apart, ranks all pairs and then gives
  // them out greedily, so a better pair elsewhere wins before a weaker one can use up its line or
  // entry.
  void one_payment_each() {
    using Pair = std::tuple<bool, bool, std::int64_t, std::size_t, std::size_t>;
    std::vector<Pair> pairs;
    for (std::size_t l = 0; l < lines_.size(); ++l) {
      if (line_taken_[l]) continue;
      std::optional<bool> names_candidate;
      for (std::size_t e = 0; e < entries_.size(); ++e) {
        const RecordedEntry& entry = entries_[e];
        if (entry.cents != lines_[l].amountCents) continue;
        const std::int64_t days = std::abs(days_between(views_[l].date, entry.date));
        if (days > 10) continue;
        const bool named = mentions_reference(views_[l], entry.number) || name_matches_text(views_[l], entry.name) ||
                           name_matches_text(views_[l], entry.lender);
        const bool other_day = days != 0;
        // With another date and no name, only the amount links the two. That is not enough when
        // the line names an open receipt, which it more likely pays. The check runs over all
        // candidates, so its answer is kept for the line.
        if (!named && other_day) {
          if (!names_candidate) names_candidate = names_a_receipt_candidate(l);
          if (*names_candidate) continue;
        }
        pairs.emplace_back(other_day, !named, days, l, e);
      }
    }
    // False sorts before true: same-day pairs come first, then named ones, then fewer days apart.
    // An unnamed pair of the same day therefore beats a named pair one day off; line and entry
    // index settle ties.
    std::ranges::stable_sort(pairs);
    for (const auto& [other_day, unnamed, days, l, e] : pairs)
      if (!line_taken_[l] && !entry_taken_[e]) record(l, {e});
  }

  // True for the first unpaid instalment of a receipt, the one whose predecessor in the list is
  // not an instalment of the same receipt.
  bool eligible_at_start(std::size_t c) const {
    return !(c > 0 && candidates_[c - 1].instalment && candidates_[c - 1].receipt == candidates_[c].receipt);
  }

  // Adds to `options_` each candidate the line could pay, with the reasons for it. `eligible`
  // holds the instalments whose turn it is and is moved on at the end for the lines that follow.
  void options_of_line(std::size_t l, std::set<std::size_t>& eligible) {
    const LineView& view = views_[l];
    const std::int64_t amount = lines_[l].amountCents;
    std::vector<Option> options;
    std::vector<std::size_t> numbered;
    std::size_t exact_in_window = 0;
    for (std::size_t c = 0; c < candidates_.size(); ++c) {
      const Candidate& candidate = candidates_[c];
      // The amount from the receipt's side: a line of -10000 is 10000 paid on an expense, and a
      // refund comes out negative.
      const std::int64_t y = is_income(*candidate.receipt) ? amount : tax::sub_saturating(0, amount);
      const bool in_window = within(view.date, candidate.start, candidate.end);
      if (candidate.instalment) {
        if (!eligible.contains(c) || y <= 0 || !in_window) continue;
        // The tolerance is one percent of the instalment but at least 100 cents: 25000 may be off
        // by 250, 5000 by 100.
        if (tax::magnitude(tax::sub_saturating(y, candidate.open)) >
            static_cast<std::uint64_t>(candidate.instalment->toleranceCents))
          continue;
        const bool named = name_matches_text(view, candidate.name);
        if (y == candidate.open) {
          Option option{{c}, {MatchReason::exactAmount}, l, named};
          if (named) option.reasons.push_back(MatchReason::name);
          options.push_back(std::move(option));
          ++exact_in_window;
        } else if (named) {
          // An amount that is merely close needs the lender's name, and even then it is not safe.
          options.push_back(Option{{c}, {MatchReason::name}, l, false});
        }
        continue;
      }
      const std::int64_t x = tax::add_saturating(candidate.open, candidate.charges);
      if (sign(y) != sign(x)) continue;
      const bool number_found = mentions_reference(view, candidate.number);
      // Noted before the amount is checked, because a transfer for several invoices exceeds each
      // single one and would be dropped two steps further down.
      if (candidate.open != 0 && number_found) numbered.push_back(c);
      // With only charges open, the amount alone says too little, so the number is required.
      if (candidate.open == 0 && !number_found) continue;
      if (tax::magnitude(y) > tax::magnitude(x)) continue;
      // Paying the invoice without its charges counts as exact too: with 10000 open and 500
      // charges, both 10000 and 10500 fit.
      const bool exact = y == candidate.open || y == x;
      const bool named = (exact || number_found) && name_matches_text(view, candidate.name);
      Option option{{c}, {}, l, false};
      if (number_found) option.reasons.push_back(MatchReason::invoiceNumber);
      if (exact) option.reasons.push_back(MatchReason::exactAmount);
      if (named) option.reasons.push_back(MatchReason::name);
      if (exact && in_window) ++exact_in_window;
      // The number proves the link at any date; the name does so only inside the window.
      option.safe = exact && (number_found || (in_window && named));

      const std::uint64_t open_size = tax::magnitude(candidate.open);
      const std::uint64_t paid_size = tax::magnitude(y);
      if (candidate.charges == 0 && !has_line_items(*candidate.receipt) && y != 0 && paid_size < open_size) {
        const std::uint64_t rest = open_size - paid_size;
        // Up to five percent may be missing: 9600 paid on 10000 leaves 400, and 40000 <= 50000
        // holds, while 9400 gives 60000 and fails. The two bounds are tested first so that neither
        // product can wrap.
        const bool small = rest <= UINT64_MAX / 100 && (open_size > UINT64_MAX / 5 || rest * 100 <= open_size * 5);
        if (number_found && small) {
          option.reasons.push_back(MatchReason::cashDiscount);
          options.push_back(std::move(option));
          continue;
        }
        // The name is looked up again because `named` is false here: it is computed only for an
        // exact amount or a found number.
        if (!number_found && in_window && small && name_matches_text(view, candidate.name)) {
          option.reasons = {MatchReason::name, MatchReason::cashDiscount};
          options.push_back(std::move(option));
          continue;
        }
      }
      if (number_found) {
        if (paid_size < open_size) option.reasons.push_back(MatchReason::partialPayment);
        options.push_back(std::move(option));
      } else if (option.safe) {
        options.push_back(std::move(option));
      } else if (exact && in_window && !named) {
        options.push_back(Option{{c}, {MatchReason::exactAmount}, l, false});
      }
    }
    // When two or more candidates fit the amount within their windows, the amount alone can't tell
    // them apart, so options resting on nothing else go.
    if (exact_in_window >= 2)
      std::erase_if(options, [](const Option& o) { return o.reasons == std::vector{MatchReason::exactAmount}; });
    // Tries one transfer for all named invoices, but only if none of them is already settled
    // exactly by number. Open expenses of 3000 and 7000 sum to -10000 and fit a line of -10000;
    // charges are left out of this sum.
    const bool safe_numbered =
        std::ranges::any_of(options, [](const Option& o) { return o.safe && o.has(MatchReason::invoiceNumber); });
    if (!safe_numbered && numbered.size() >= 2) {
      std::int64_t sum = 0;
      for (std::size_t c : numbered) sum = tax::add_saturating(sum, signed_open(candidates_[c]));
      if (sum == amount)
        options.push_back(Option{numbered, {MatchReason::invoiceNumber, MatchReason::severalInvoices}, l, true});
    }
    // An instalment that got an option gives way to the next one of its receipt. Doing this after
    // the loop keeps one line from matching two successive instalments of the same plan.
    for (const Option& option : options)
      for (std::size_t c : option.candidates)
        if (eligible.erase(c) > 0 && c + 1 < candidates_.size() && candidates_[c + 1].instalment &&
            candidates_[c + 1].receipt == candidates_[c].receipt)
          eligible.insert(c + 1);
    for (Option& option : options) options_.push_back(std::move(option));
  }

  void collect_options() {
    std::set<std::size_t> eligible;
    for (std::size_t c = 0; c < candidates_.size(); ++c)
      if (candidates_[c].instalment && eligible_at_start(c)) eligible.insert(c);
    std::vector<std::size_t> order;
    for (std::size_t l = 0; l < lines_.size(); ++l)
      if (!line_taken_[l]) order.push_back(l);
    // Instalments become eligible one after the other, so the lines have to be visited by date,
    // not in the order given.
    std::ranges::stable_sort(order, {}, [&](std::size_t l) { return views_[l].date; });
    for (std::size_t l : order) options_of_line(l, eligible);
  }

  // Ranks the options of all lines, accepts them greedily, withdraws instalments whose predecessor
  // found no line, and writes the proposals.
  void select_options() {
    std::map<std::pair<std::size_t, int>, int> per_line;
    std::map<std::pair<std::size_t, int>, int> per_candidate;
    // Options backed by a number are counted twice, so they compete only with each other, while
    // the rest compete with every safe option. If a line fits A by number and B by name and
    // amount, A is unique and B is not.
    const auto tiers = [](const Option& o) {
      std::vector<int> t;
      if (o.safe) t.push_back(0);
      if (o.safe && o.has(MatchReason::invoiceNumber)) t.push_back(1);
      return t;
    };
    for (const Option& o : options_)
      for (int tier : tiers(o)) {
        ++per_line[{o.line, tier}];
        for (std::size_t c : o.candidates) ++per_candidate[{c, tier}];
      }
    for (Option& o : options_) {
      if (!o.safe) continue;
      const int tier = o.has(MatchReason::invoiceNumber) ? 1 : 0;
      o.unique = per_line[{o.line, tier}] == 1 &&
                 std::ranges::all_of(o.candidates, [&](std::size_t c) { return per_candidate[{c, tier}] == 1; });
    }
    std::vector<std::size_t> order(options_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto min_days = [&](const Option& o) {
      std::int64_t best = INT64_MAX;
      for (std::size_t c : o.candidates)
        best = std::min(best, std::abs(days_between(views_[o.line].date, candidates_[c].date)));
      return best;
    };
    // Unique options come first, then numbered ones, then those closest to the due date. Line and
    // candidate indices make the order complete, so equal evidence gives the same result on each
    // run.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
      const Option& x = options_[a];
      const Option& y = options_[b];
      return std::tuple(!x.unique, !x.has(MatchReason::invoiceNumber), min_days(x), x.line, x.candidates) <
             std::tuple(!y.unique, !y.has(MatchReason::invoiceNumber), min_days(y), y.line, y.candidates);
    });
    std::vector<bool> candidate_taken(candidates_.size(), false);
    std::vector<const Option*> accepted;
    for (std::size_t i : order) {
      const Option& o = options_[i];
      if (line_taken_[o.line] || std::ranges::any_of(o.candidates, [&](std::size_t c) { return candidate_taken[c]; }))
        continue;
      line_taken_[o.line] = true;
      for (std::size_t c : o.candidates) candidate_taken[c] = true;
      accepted.push_back(&o);
    }

    // For each accepted candidate, whether its option was unique; for instalments the loop below
    // lowers this along the plan.
    std::map<std::size_t, bool> flags;
    for (const Option* o : accepted)
      for (std::size_t c : o->candidates) flags[c] = o->unique;
    std::set<std::size_t> missing;
    for (std::size_t c = 0; c < candidates_.size(); ++c) {
      if (!candidates_[c].instalment) continue;
      const bool follows = c > 0 && candidates_[c - 1].instalment && candidates_[c - 1].receipt == candidates_[c].receipt;
      // One unpaid instalment without a line makes the later ones of that receipt missing too.
      // Ascending order carries this through the whole run.
      if (!flags.contains(c) || (follows && missing.contains(c - 1))) {
        missing.insert(c);
        continue;
      }
      // Doubt about one instalment passes to those after it: if the second of three is uncertain,
      // the third can't be safe either.
      if (follows && flags.contains(c - 1) && !flags[c - 1]) flags[c] = false;
    }
    for (const Option* o : accepted) {
      if (std::ranges::any_of(o->candidates, [&](std::size_t c) { return missing.contains(c); })) {
        // The line keeps the Unmatched set in the constructor; it is not offered to other options
        // again.
        line_taken_[o->line] = false;
        continue;
      }
      MatchProposal proposal;
      proposal.safe = o->unique && std::ranges::all_of(o->candidates, [&](std::size_t c) { return flags[c]; });
      proposal.reasons = o->reasons;
      for (std::size_t c : o->candidates) {
        const Candidate& candidate = candidates_[c];
        // A single candidate gets the whole line amount, which may be partial or slightly off;
        // several get their own open amounts, which were checked to add up to the line.
        const std::int64_t paid = o->candidates.size() == 1 ? lines_[o->line].amountCents : signed_open(candidate);
        const std::int64_t seen = is_income(*candidate.receipt) ? paid : tax::sub_saturating(0, paid);
        std::int64_t after = tax::sub_saturating(candidate.open, seen);
        // What goes beyond the open amount went to charges: 10500 on 10000 with 500 charges gives
        // -500 and is shown as 0. Without charges a negative rest stays, as for credits or an
        // instalment paid slightly over.
        if (after <= 0 && candidate.charges > 0) after = 0;
        std::optional<std::uint16_t> number;
        if (candidate.instalment) number = candidate.instalment->number;
        proposal.payments.push_back(ProposedPayment{candidate.receipt->id, paid, after, number});
      }
      result_.proposals[o->line] = std::move(proposal);
    }
  }

  // Lists each candidate, including those just proposed for a line, so the amounts are those
  // before any proposal is accepted.
  void open_receipts() {
    for (const Candidate& c : candidates_) {
      const Receipt& r = *c.receipt;
      const std::int64_t total = tax::add_saturating(c.open, c.charges);
      OpenReceipt open{.receiptId = r.id,
                       .vendor = r.vendor,
                       .invoiceNumber = r.invoiceNumber,
                       .invoiceDate = r.invoiceDate,
                       .dueDate = c.dueText,
                       .remainingCents = c.open,
                       .chargesCents = c.charges,
                       .incoming = (is_income(r) ? total : tax::sub_saturating(0, total)) > 0,
                       .versions = c.versions};
      if (c.instalment)
        open.instalment = OpenInstalment{c.instalment->number, c.instalment->count, c.instalment->lender,
                                         c.instalment->interestCents, c.instalment->toleranceCents};
      result_.openReceipts.push_back(std::move(open));
    }
  }

  const std::vector<MatchLine>& lines_;
  std::vector<Candidate> candidates_;
  std::vector<RecordedEntry> entries_;
  std::vector<LineView> views_;
  std::vector<bool> line_taken_;
  std::vector<bool> entry_taken_;
  std::vector<Option> options_;
  MatchResult result_;
};

}  // namespace

MatchResult match_bank_lines(const std::vector<MatchLine>& lines, const std::optional<std::string>& booking_account,
                             const std::vector<records::Receipt>& receipts,
                             const settlements::SettlementState& settlements,
                             const std::vector<std::string>& receipt_conflicts,
                             const std::set<std::string>& linked_entry_ids) {
  // The latest readable line date plus ten days bounds the instalments. Their windows open five
  // days before they are due, so none that a line could reach is cut off. With no readable date,
  // the bound stays in 1970.
  tax::Date cut_off{std::chrono::year{1970}, std::chrono::month{1}, std::chrono::day{1}};
  for (const MatchLine& line : lines)
    if (const auto date = tax::parse_iso_date(line.date)) cut_off = std::max(cut_off, tax::add_days(*date, 10));
  Matcher matcher(lines, build_candidates(receipts, settlements, receipt_conflicts, cut_off),
                  recorded_entries(receipts, settlements, booking_account, linked_entry_ids));
  return matcher.run();
}

}  // namespace moraven::bank
