/*
 * Builds the summary report as a zm element and wraps it in the ELSTER envelope. The refusals come
 * first, so no XML is assembled for a period, VAT id or quarterly sum that cannot be reported. The
 * rows are then collected, in a correction followed by zero rows for keys that have dropped out,
 * and placed behind the sender and period data.
 */
#include "elster/summary_report_xml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "elster/vat_return_xml.hpp"
#include "elster/xml_text.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster {

namespace {

// 50,000 euros in cents. A quarter at exactly this sum is still accepted, since only a larger one
// is refused.
constexpr std::int64_t kQuarterlyLimitCents = 5'000'000;

// Accepts "DE" followed by nine digits and nothing else; blanks or lower case fail. The size is
// checked first, so substr(2) stays in range.
bool is_german_vat_id(std::string_view id) {
  return id.size() == 11 && id.starts_with("DE") &&
         std::ranges::all_of(id.substr(2), [](char c) { return c >= '0' && c <= '9'; });
}

std::string report_line(std::string_view kind, std::string_view vat_id, std::string_view euros) {
  return fmt::format(R"(<zeile umsatzart="{}"><knre>{}</knre><betrag>{}</betrag></zeile>)", escape_xml_text(kind),
                     escape_xml_text(vat_id), euros);
}

}  // namespace

std::string summary_line_key(const SummaryReportLine& line) { return line.kind + ":" + line.vatId; }

Result<DeclarationData> build_summary_report(std::span<const SummaryReportLine> lines, const tax::Period& period,
                                             const Sender& sender, const TransferSettings& settings,
                                             std::span<const std::string> earlier_reported, bool announce,
                                             bool revoke) {
  if (period.kind == tax::PeriodKind::year || period.kind == tax::PeriodKind::short_fiscal_year) {
    return fail(std::string("A summary report covers a month or a quarter."));
  }
  if (!is_german_vat_id(sender.vatId)) return fail(i18n::translate("core-accounting.elsterVatIdMissing"));
  // A single line without a customer VAT id refuses the whole report, so no amount is dropped
  // silently.
  if (std::ranges::any_of(lines, [](const auto& line) { return line.vatId.empty(); })) {
    return fail(i18n::translate("core-accounting.elsterCustomerVatIdMissing"));
  }
  // Only "L" lines count towards the limit; a quarter with large "S" amounts alone passes. Monthly
  // reports skip the check.
  if (period.kind == tax::PeriodKind::quarter) {
    std::int64_t supplies = 0;
    for (const auto& line : lines) {
      if (line.kind == "L") supplies += line.baseCents;
    }
    if (supplies > kQuarterlyLimitCents) return fail(i18n::translate("core-accounting.elsterSummaryMonthly"));
  }

  std::string rows;
  std::vector<std::string> current;
  for (const auto& line : lines) {
    rows += report_line(line.kind, line.vatId, whole_euros(line.baseCents));
    // Kept in the same form as the earlier keys, so that the correction below can compare them as
    // plain strings.
    current.push_back(summary_line_key(line));
  }
  if (settings.corrected) {
    for (const auto& entry : earlier_reported) {
      // Skips keys that are still reported and entries without a colon, which cannot be split. If
      // "L:ATU12345678" was sent earlier and only "S:ATU12345678" remains, the "L" line is
      // reported again with 0.
      const auto colon = entry.find(':');
      if (colon == std::string::npos || std::ranges::find(current, entry) != current.end()) continue;
      rows += report_line(std::string_view(entry).substr(0, colon), std::string_view(entry).substr(colon + 1), "0");
    }
  }

  // Quarters keep their number and months are shifted by 20: number 3 gives 3 for a quarter and 23
  // for a month.
  const int quart = period.kind == tax::PeriodKind::quarter ? period.number : 20 + period.number;
  std::string report = fmt::format(R"(<zm xmlns="{}" version="000005"><unternehmer>)", kTransferNamespace);
  report += fmt::format("<knri>{}</knri>", escape_xml_text(sender.vatId));
  report += "<zulassNr><zulnr1>N</zulnr1><zulnr2>1111111</zulnr2></zulassNr>";
  report += fmt::format("<anschrift><name>{}</name><strasse>{}</strasse><plz>{}</plz><ort>{}</ort><staat>DE</staat></anschrift>",
                        escape_xml_text(sender.name), escape_xml_text(sender.street),
                        escape_xml_text(sender.postalCode), escape_xml_text(sender.city));
  report += fmt::format(R"(<zm-zeilen waehrung="1" meldeart="{}">)", settings.corrected ? 11 : 10);
  // fmt writes the two flags as the words true and false.
  report += fmt::format("<anzeige>{}</anzeige><widerruf>{}</widerruf>", announce, revoke);
  report += fmt::format("<mzr><quart>{}</quart><jahr>{}</jahr></mzr>", quart, period.year);
  report += rows;
  report += "</zm-zeilen></unternehmer></zm>";
  const EnvelopeHeader header{"ElsterExtern", "ZMDO", "L", "BF", std::nullopt};
  return DeclarationData{build_elster_envelope(header, sender, settings, report), "ZMDO"};
}

}  // namespace moraven::elster
