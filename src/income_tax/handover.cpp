/*
 * Turns the year's facts into an ordered list of rows for the tax form. The activity picks the
 * annex, whose first three rows are description, tax number and profit; a trade adds its trade-tax
 * rows, and the prepayments come last. For trade tax a recorded notice of the year wins over a
 * computed figure, and the source of each row tells which was used. Amounts are whole cents, and
 * nothing here reports an error: values that are not known are left out or flagged.
 */
#include "income_tax/handover.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "i18n/translate.hpp"
#include "tax/cents.hpp"

namespace moraven::income_tax {

namespace {

enum class BusinessKind : std::uint8_t { trade, profession, other_self_employed };

// An absent activity compares unequal to both texts, so it counts as a profession, as does any
// text not listed here.
BusinessKind kind_of(const std::optional<std::string>& activity) {
  if (activity == "trade") return BusinessKind::trade;
  if (activity == "self-employed") return BusinessKind::other_self_employed;
  return BusinessKind::profession;
}

// How the first three rows of the annex read for a kind of business.
struct AnnexStart {
  std::string_view form;
  // In the order description, tax number, profit; income_tax_handover_lines reads them by index.
  std::array<std::string_view, 3> lines;
  std::string_view description_key;
  std::string_view profit_key;
  std::string_view profit_code;
  std::string_view profit_code_b;
};

// The views point at string literals, so the result may outlive the call.
AnnexStart annex_start(BusinessKind kind) {
  switch (kind) {
    case BusinessKind::trade:
      return {"Anlage G",
              {"4", "5", "6"},
              "core-accounting.handoverTradeDescription",
              "core-accounting.handoverTradeProfit",
              "10",
              "11"};
    case BusinessKind::profession:
      return {"Anlage S",
              {"4", "5", "6"},
              "core-accounting.handoverProfessionDescription",
              "core-accounting.handoverProfessionProfit",
              "100",
              "300"};
    case BusinessKind::other_self_employed:
      return {"Anlage S",
              {"18", "19", "20"},
              "core-accounting.handoverProfessionDescription",
              "core-accounting.handoverOtherProfit",
              "140",
              "340"};
  }
  // Reached only for a value outside the enumerators, which kind_of does not produce.
  return {};
}

// An amount of Anlage G without codes.
HandoverRow trade_row(std::string_view line, std::string_view label_key, std::optional<std::int64_t> cents,
                      HandoverSource source) {
  return {.form = "Anlage G",
          .line = std::string(line),
          .field = i18n::translate(label_key),
          .cents = cents,
          .source = source};
}

// The first match in list order wins: with two notices of 30,000 and 40,000 for the same tax and
// year, 30,000 is used. The pointer refers into facts and is valid only as long as that list is
// unchanged; null means no notice.
const tax_events::Assessment* assessment_of(const HandoverFacts& facts, std::string_view tax) {
  const auto found = std::ranges::find_if(facts.assessments, [&](const tax_events::Assessment& assessment) {
    return assessment.tax == tax && assessment.year == facts.year;
  });
  return found == facts.assessments.end() ? nullptr : &*found;
}

// The shortest plain decimal that reads back as the rate, with a decimal comma.
std::string rate_text(double rate) {
  // Fixed notation of a double can run to over 300 characters, for the largest values as for the
  // smallest, so 400 leaves room and the error code needs no look.
  std::array<char, 400> buffer{};
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), rate, std::chars_format::fixed);
  std::string text(buffer.data(), written.ptr);
  std::ranges::replace(text, '.', ',');
  return text;
}

// Appends the rows in form order: earnings and allowance, measure, rate, tax. The tests read rows
// by index, so the order matters.
void add_trade_tax_rows(std::vector<HandoverRow>& rows, const HandoverFacts& facts, std::int64_t profit) {
  std::int64_t measure = 0;
  HandoverSource measure_source = HandoverSource::notice;
  // A notice settles the measure, so the earnings and allowance rows that explain an estimate are
  // dropped.
  if (const tax_events::Assessment* notice = assessment_of(facts, "trade-measure")) {
    measure = notice->assessedCents;
  } else {
    // The year's own computation comes before the estimate from profit. From a profit of 3,000,000
    // the estimate has earnings of 3,000,000 and, after the allowance of 2,450,000, a measure of
    // 19,200.
    const std::int64_t earnings =
        facts.tradeTax ? facts.tradeTax->earningsCents : country::de::trade_earnings_of(profit);
    measure = facts.tradeTax ? facts.tradeTax->measureCents : country::de::trade_tax_measure_of(earnings);
    measure_source = HandoverSource::estimate;
    rows.push_back(trade_row("51", "core-accounting.handoverEarnings", earnings, HandoverSource::estimate));
    rows.push_back(trade_row("51", "core-accounting.handoverAllowance",
                             country::de::trade_tax_allowance_cents, HandoverSource::books));
  }
  HandoverRow measure_row = trade_row("51", "core-accounting.handoverMeasure", measure, measure_source);
  measure_row.code = "64";
  measure_row.codeB = "65";
  rows.push_back(std::move(measure_row));
  if (facts.rate) {
    HandoverRow rate_row =
        trade_row("52", "core-accounting.handoverRate", std::nullopt, HandoverSource::books);
    // The rate is a percentage and goes in as text; cents stays empty.
    rate_row.text = rate_text(*facts.rate);
    rows.push_back(std::move(rate_row));
  }
  std::optional<HandoverRow> tax_row;
  // Looked up apart from the measure, so either notice may exist without the other. Lacking one,
  // the tax is worked out from the measure above, noticed or estimated: 19,200 at a rate of 400
  // gives 76,800.
  if (const tax_events::Assessment* notice = assessment_of(facts, "trade")) {
    tax_row =
        trade_row("52", "core-accounting.handoverTradeTax", notice->assessedCents, HandoverSource::notice);
  } else if (facts.rate) {
    tax_row = trade_row("52", "core-accounting.handoverTradeTax",
                        country::de::trade_tax_at_rate(measure, *facts.rate), HandoverSource::estimate);
  }
  // With neither a notice nor a rate there is no tax to show, so the row is omitted rather than
  // filled with zero.
  if (!tax_row) return;
  tax_row->code = "66";
  tax_row->codeB = "67";
  rows.push_back(std::move(*tax_row));
}

}  // namespace

IncomeTaxHandover income_tax_handover_lines(const HandoverFacts& facts) {
  IncomeTaxHandover handover;
  handover.year = facts.year;
  handover.euerSent = facts.euerSent;
  std::int64_t profit = 0;
  // Open periods add nothing but mark the result as provisional. The sum stops at the limits of
  // the type instead of overflowing, and an empty list gives a profit of 0 that is not marked
  // open.
  for (const std::optional<std::int64_t>& period_profit : facts.periodProfits) {
    if (period_profit)
      profit = tax::add_saturating(profit, *period_profit);
    else
      handover.profitOpen = true;
  }

  const BusinessKind kind = kind_of(facts.activity);
  const AnnexStart start = annex_start(kind);
  const std::string form(start.form);
  handover.rows.push_back({.form = form,
                           .line = std::string(start.lines[0]),
                           .field = i18n::translate(start.description_key),
                           .text = facts.description});
  handover.rows.push_back({.form = form,
                           .line = std::string(start.lines[1]),
                           .field = i18n::translate("core-accounting.handoverTaxNumber"),
                           .text = facts.taxNumber});
  handover.rows.push_back({.form = form,
                           .line = std::string(start.lines[2]),
                           .code = std::string(start.profit_code),
                           .codeB = std::string(start.profit_code_b),
                           .field = i18n::translate(start.profit_key),
                           .cents = profit});
  if (kind == BusinessKind::trade) add_trade_tax_rows(handover.rows, facts, profit);
  // Having no form makes this a row for checking only.
  handover.rows.push_back({.field = i18n::translate("core-accounting.handoverPrepayments"),
                           .cents = facts.prepaymentsCents,
                           .source = HandoverSource::payments});
  return handover;
}

}  // namespace moraven::income_tax
