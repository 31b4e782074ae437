/*
 * Maps the Kennzahl lines of a year's VAT statement onto the elements of the annual form and
 * computes the form's totals. Values are first collected in a map by element path while the taxes
 * are summed per group. The totals and the sender's data join the same map, so the order of
 * assignment does not matter. A final pass over kOrder brings the values into form order for
 * render_field_tree. Any line without a place on the form refuses the whole return.
 */
#include "elster/vat_annual_xml.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "csv_transfer/cells.hpp"
#include "elster/field_tree.hpp"
#include "elster/vat_return_xml.hpp"
#include "i18n/translate.hpp"
#include "records/money.hpp"
#include "tax/dates.hpp"

namespace moraven::elster {

namespace {

// The subtotal a line's tax is added to. Fields with `none` have no tax path, so they never reach
// a subtotal.
enum class Total { none, output, acquisition, reverse_charge, input };

// An empty path means the form has no element for that side of the line: Kz 87 has only a base, Kz
// 66 only a tax.
struct AnnualField {
  std::string_view kz;
  std::string_view base;
  std::string_view tax;
  Total total;
};

// Each path here must also stand in kOrder, otherwise its value is collected but never written.
constexpr std::array<AnnualField, 17> kFields{{
    {"81", "Umsaetze/Tabelle/Ums_allg/E3003303", "Umsaetze/Tabelle/Ums_allg/E3003304", Total::output},
    {"86", "Umsaetze/Tabelle/Ums_erm/E3004401", "Umsaetze/Tabelle/Ums_erm/E3004402", Total::output},
    {"87", "Umsaetze/Tabelle/Ums_erm0/E3002801", "", Total::none},
    {"35", "Umsaetze/Tabelle/Ums_and/E3005001", "Umsaetze/Tabelle/Ums_and/E3005002", Total::output},
    {"41", "Ums_stfrei/Tabelle/Mit_VoSt_Abz/Ig_Lfg/E3103301", "", Total::none},
    {"44", "Ums_stfrei/Tabelle/Mit_VoSt_Abz/Ig_Lfg/E3103401", "", Total::none},
    {"89", "Ig_Erw/Tabelle/Stpfl/E3100902", "Ig_Erw/Tabelle/Stpfl/E3100903", Total::acquisition},
    {"93", "Ig_Erw/Tabelle/Stpfl/E3101301", "Ig_Erw/Tabelle/Stpfl/E3101302", Total::acquisition},
    {"46", "Ums_13b/Tabelle/E3102205", "Ums_13b/Tabelle/E3102206", Total::reverse_charge},
    {"84", "Ums_13b/Tabelle/E3102503", "Ums_13b/Tabelle/E3102504", Total::reverse_charge},
    {"60", "Erg_Ang_Ums/Tabelle/E3105301", "", Total::none},
    {"21", "Erg_Ang_Ums/Tabelle/E3105702", "", Total::none},
    {"45", "Erg_Ang_Ums/Tabelle/E3105801", "", Total::none},
    {"66", "", "Abz_VoSt/Tabelle/E3006201", Total::input},
    {"61", "", "Abz_VoSt/Tabelle/E3006301", Total::input},
    {"62", "", "Abz_VoSt/Tabelle/E3006401", Total::input},
    {"67", "", "Abz_VoSt/Tabelle/E3006502", Total::input},
}};

// The order in which elements are written. Paths with a common parent stand next to each other,
// because the renderer shares only the parents that are still open; a new path belongs beside its
// siblings.
constexpr std::array<std::string_view, 48> kOrder{
    "Ber_Erkl/E3000601",
    "Allg/Unternehmen/E3000901",
    "Allg/Unternehmen/Adr/E3001101",
    "Allg/Unternehmen/Adr/E3001206",
    "Allg/Unternehmen/Adr/E3001207",
    "Allg/Kleinunternehmer/E3001601",
    "Allg/Best_Art/E3002203",
    "Umsaetze/Tabelle/Ums_allg/E3003303",
    "Umsaetze/Tabelle/Ums_allg/E3003304",
    "Umsaetze/Tabelle/Ums_allg/Unent_Wertabgaben/E3003505",
    "Umsaetze/Tabelle/Ums_allg/Unent_Wertabgaben/E3003506",
    "Umsaetze/Tabelle/Ums_erm/E3004401",
    "Umsaetze/Tabelle/Ums_erm/E3004402",
    "Umsaetze/Tabelle/Ums_erm0/E3002801",
    "Umsaetze/Tabelle/Ums_and/E3005001",
    "Umsaetze/Tabelle/Ums_and/E3005002",
    "Umsaetze/Tabelle/Ums_Sum/E3006001",
    "Ums_stfrei/Tabelle/Mit_VoSt_Abz/Ig_Lfg/E3103301",
    "Ums_stfrei/Tabelle/Mit_VoSt_Abz/Ig_Lfg/E3103401",
    "Ums_stfrei/Tabelle/Ohne_VoSt_Abz/Ges_Ums/E3104701",
    "Ig_Erw/Tabelle/Stpfl/E3100902",
    "Ig_Erw/Tabelle/Stpfl/E3100903",
    "Ig_Erw/Tabelle/Stpfl/E3101301",
    "Ig_Erw/Tabelle/Stpfl/E3101302",
    "Ig_Erw/Tabelle/Ig_Erw_Sum/E3101501",
    "Ums_13b/Tabelle/E3102205",
    "Ums_13b/Tabelle/E3102206",
    "Ums_13b/Tabelle/E3102503",
    "Ums_13b/Tabelle/E3102504",
    "Ums_13b/Tabelle/Ums_13b_Sum/E3102601",
    "Erg_Ang_Ums/Tabelle/E3105301",
    "Erg_Ang_Ums/Tabelle/E3105702",
    "Erg_Ang_Ums/Tabelle/E3105801",
    "Abz_VoSt/Tabelle/E3006201",
    "Abz_VoSt/Tabelle/E3006301",
    "Abz_VoSt/Tabelle/E3006401",
    "Abz_VoSt/Tabelle/E3006502",
    "Abz_VoSt/Tabelle/Abz_VoSt_Sum/E3006901",
    "Berech_USt/Tabelle/E3009201",
    "Berech_USt/Tabelle/E3009401",
    "Berech_USt/Tabelle/E3009502",
    "Berech_USt/Tabelle/E3009801",
    "Berech_USt/Tabelle/E3009901",
    "Berech_USt/Tabelle/E3010201",
    "Berech_USt/Tabelle/E3010601",
    "Berech_USt/Tabelle/Verbl_USt/E3011101",
    "Berech_USt/Tabelle/Verbl_USt/E3011301",
    "Berech_USt/Tabelle/Zahl_Erstatt/E3011401",
};

// Rounds towards minus infinity, where plain division would cut towards zero: 30050 becomes 30000,
// and -1234 becomes -1300.
std::int64_t floor_to_euros(std::int64_t cents) {
  const std::int64_t euros = cents / 100 - ((cents % 100 < 0) ? 1 : 0);
  return euros * 100;
}

}  // namespace

Result<DeclarationData> build_vat_annual(std::int32_t year, const AnnualVatInput& figures, const Sender& sender,
                                         const TransferSettings& settings) {
  if (year != 2026) return fail(i18n::translate("core-accounting.elsterAnnualYear", {{"year", "2026"}}));
  const VatStatement& statement = figures.statement;
  // A blocking hint refuses the return before any line is mapped.
  if (auto blocked = first_blocking_hint_error(statement)) return fail(std::move(*blocked));

  // The keys are views and do not own their text. The literals and table entries used as paths
  // outlive the map; a path built at run time would not.
  std::map<std::string_view, std::string> values;
  std::map<Total, std::int64_t> totals;
  for (const auto& line : statement.fields) {
    // A combined code is looked up by its first part, so "35/36" uses the entry of 35. Without a
    // slash the whole code is kept.
    const std::string kz = line.code.substr(0, line.code.find('/'));
    const std::int64_t base = line.baseCents.value_or(0);
    const std::int64_t tax = line.taxCents.value_or(0);
    // Kz 70 carries a date instead of amounts, so it is handled before the table lookup, which has
    // no entry for it.
    if (kz == "70") {
      auto date = tax::german_date(line.date.value_or(""));
      if (!date) return fail(std::string("Invalid date of Kz 70"));
      values["Allg/Kleinunternehmer/E3001601"] = std::move(*date);
      continue;
    }
    // Kz 48 has a place on the form only when its base is exactly the small-business turnover.
    // With a base of 220000 and a turnover of 220000 it is written as 2200; with a turnover of
    // 100000 it falls through to the lookup and is refused.
    if (kz == "48" && statement.smallBusinessTurnoverCents != 0 && line.baseCents &&
        *line.baseCents == statement.smallBusinessTurnoverCents) {
      values["Ums_stfrei/Tabelle/Ohne_VoSt_Abz/Ges_Ums/E3104701"] = whole_euros(statement.smallBusinessTurnoverCents);
      continue;
    }
    const auto field = std::ranges::find(kFields, kz, &AnnualField::kz);
    if (field == kFields.end()) {
      // The message names the full code of the line, not the shortened one used for the lookup.
      return fail(i18n::translate("core-accounting.elsterAnnualUnsupported", {{"kz", line.code}}));
    }
    std::int64_t remaining_base = base;
    std::int64_t remaining_tax = tax;
    // Private car use is part of Kz 81 in the statement but has its own elements on the annual
    // form. With a base of 100000, a tax of 19000 and a private use of 30050 cents, the private
    // part is 30000 with 5700 tax, and 70000 with 13300 tax remains.
    if (kz == "81" && statement.privateCarUseCents > 0) {
      // Capped at the line's base, then cut to whole euros so that the tax is computed from the
      // same amount the form shows.
      const std::int64_t private_part = floor_to_euros(std::min(statement.privateCarUseCents, base));
      const std::int64_t private_tax =
          records::round_to_cents(static_cast<double>(private_part) * 19.0 / 100.0);
      values["Umsaetze/Tabelle/Ums_allg/Unent_Wertabgaben/E3003505"] = whole_euros(private_part);
      values["Umsaetze/Tabelle/Ums_allg/Unent_Wertabgaben/E3003506"] = csv_transfer::format_cents_comma(private_tax);
      // Added here because the step below adds only the remaining tax; together they make up the
      // full tax of the line.
      totals[Total::output] += private_tax;
      remaining_base = base - private_part;
      // The rest is found by subtraction, not from the rate, so a rounding difference stays in it
      // and the two parts still add up to the line's tax.
      remaining_tax = tax - private_tax;
    }
    // Only Kz 81 leaves out a zero, which occurs when private use takes up the whole line. Other
    // fields are written even when they are 0.
    if (!field->base.empty() && !(kz == "81" && remaining_base == 0)) values[field->base] = whole_euros(remaining_base);
    if (!field->tax.empty() && !(kz == "81" && remaining_tax == 0)) {
      values[field->tax] = csv_transfer::format_cents_comma(remaining_tax);
      totals[field->total] += remaining_tax;
    }
  }

  // Reading a group that no line touched yields 0.
  const std::int64_t output = totals[Total::output];
  const std::int64_t acquisition = totals[Total::acquisition];
  const std::int64_t reverse_charge = totals[Total::reverse_charge];
  const std::int64_t input = totals[Total::input];
  // With 19000 of output tax, no input tax and 5000 of prepayments, due and remaining are 19000
  // and the balance is 14000. The balance turns negative when the prepayments exceed the remaining
  // tax.
  const std::int64_t due = output + acquisition + reverse_charge;
  const std::int64_t remaining = due - input;
  const std::int64_t balance = remaining - figures.prepaymentsCents;
  // Zero amounts are left out unless `always` is set; those elements then appear as 0,00.
  const auto write = [&](std::string_view path, std::int64_t cents, bool always) {
    if (always || cents != 0) values[path] = csv_transfer::format_cents_comma(cents);
  };
  write("Umsaetze/Tabelle/Ums_Sum/E3006001", output, false);
  write("Ig_Erw/Tabelle/Ig_Erw_Sum/E3101501", acquisition, false);
  write("Ums_13b/Tabelle/Ums_13b_Sum/E3102601", reverse_charge, false);
  write("Abz_VoSt/Tabelle/Abz_VoSt_Sum/E3006901", input, false);
  write("Berech_USt/Tabelle/E3009201", output, true);
  write("Berech_USt/Tabelle/E3009401", acquisition, false);
  write("Berech_USt/Tabelle/E3009502", reverse_charge, false);
  write("Berech_USt/Tabelle/E3009801", due, true);
  write("Berech_USt/Tabelle/E3009901", input, false);
  write("Berech_USt/Tabelle/E3010201", remaining, true);
  write("Berech_USt/Tabelle/E3010601", remaining, true);
  write("Berech_USt/Tabelle/Verbl_USt/E3011101", remaining, true);
  write("Berech_USt/Tabelle/Verbl_USt/E3011301", figures.prepaymentsCents, true);
  write("Berech_USt/Tabelle/Zahl_Erstatt/E3011401", balance, true);
  if (settings.corrected) values["Ber_Erkl/E3000601"] = "1";
  values["Allg/Unternehmen/E3000901"] = sender.name;
  values["Allg/Unternehmen/Adr/E3001101"] = sender.street;
  values["Allg/Unternehmen/Adr/E3001206"] = sender.postalCode;
  values["Allg/Unternehmen/Adr/E3001207"] = sender.city;
  values["Allg/Best_Art/E3002203"] = figures.agreed ? "1" : "2";

  std::vector<FieldElement> elements;
  // Walks the form order and not the map, whose keys are sorted by text. Paths without a value are
  // skipped, so their parents do not appear either.
  for (const auto path : kOrder) {
    if (auto found = values.find(path); found != values.end()) elements.push_back({std::string(path), found->second});
  }
  // The values go in unescaped, as FieldElement expects.
  const std::string content = "<USt2A>" + render_field_tree(elements) + "</USt2A>";
  return build_declaration_data({"USt", "ust", "50"}, 2026, content, "", std::nullopt, sender, settings);
}

}  // namespace moraven::elster
