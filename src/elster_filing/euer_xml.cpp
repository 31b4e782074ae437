/*
 * Turns the figures of one year and its depreciation rows into the XML content of the form, or
 * into one translated message that says why it can't be built. build_euer adds the lines up by
 * code, puts the year's totals over them, and turns each code into an element path through a fixed
 * table. write_group does the same for the assets of one group and adds to running totals, which
 * must equal the depreciation codes before any text is rendered. The tables are constant and no
 * state outlives a call, so the order of steps inside build_euer is the only one to keep.
 */
#include "elster_filing/euer_xml.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>

#include "accounting/depreciation_assets.hpp"
#include "csv_transfer/cells.hpp"
#include "elster/field_tree.hpp"
#include "i18n/translate.hpp"
#include "tax/dates.hpp"

namespace moraven::elster_filing {

namespace {

// Links a code to the slash-separated path of its element below EUER. Two keys, income-carried and
// expenses-carried, are no form codes but names for a second place of the same totals. The table
// order is the order of writing, so entries with a common parent stand together. The array size is
// spelled out: one entry too many doesn't compile, one too few leaves an entry with an empty key
// and path.
struct EuerPath {
  std::string_view key;
  std::string_view path;
};

// clang-format off
constexpr std::array<EuerPath, 86> kEuerPaths{{
    {"111", "BEin/Kleinunternehmer/Sum/E6000101"}, {"119", "BEin/Umsatz_nicht_steuerbar/Sum/E6000201"},
    {"104", "BEin/Land_Forst/Sum/E6000301"}, {"112", "BEin/USt_StPflicht/Sum/E6000401"},
    {"103", "BEin/USt_StFrei/Sum/E6000501"}, {"140", "BEin/USt_Vereinnahmt_Unentgeltl/Sum/E6000601"},
    {"141", "BEin/USt_Erstattet_Verrechnet/Sum/E6000701"}, {"102", "BEin/Anlagevermoegen/Sum/E6000801"},
    {"106", "BEin/Nutzung_Priv_Kfz/Sum/E6000901"}, {"108", "BEin/Entnahme_Sonst/Sum/E6001001"},
    {"159", "BEin/GesamtSum/E6001201"}, {"195", "BAus/E6002304"},
    {"100", "BAus/Ware_Rohstoff_Hilfsstoff/Sum/E6001601"}, {"110", "BAus/Fremdleistung/Sum/E6001701"},
    {"120", "BAus/Personal/Sum/E6001801"}, {"136", "BAus/AfA/E6001901"}, {"131", "BAus/AfA/E6002001"},
    {"130", "BAus/AfA/E6002101"}, {"134", "BAus/AfA/E6002201"}, {"138", "BAus/AfA/Herabsetzung_P7g/Sum/E6003102"},
    {"132", "BAus/AfA/Wirtschaftsgut_geringwertig/Sum/E6002301"}, {"137", "BAus/AfA/Weitere_Angabe/E6003302"},
    {"135", "BAus/AfA/Weitere_Angabe/E6002401"}, {"150", "BAus/Raumkosten_u_sonst/Miete_Pacht/Sum/E6003201"},
    {"152", "BAus/Raumkosten_u_sonst/DHHF/Sum/E6003703"},
    {"151", "BAus/Raumkosten_u_sonst/Sonst_Aufw_betr_Grund/Sum/E6003301"},
    {"153", "BAus/Raumkosten_u_sonst/Davon_Erhalt_Grundstueck/Sum/E6004015"},
    {"280", "BAus/Sonst_unbeschraenkt/Kommunikation/Sum/E6003901"},
    {"221", "BAus/Sonst_unbeschraenkt/Auswertstaetigkeit/Sum/E6004004"},
    {"281", "BAus/Sonst_unbeschraenkt/Fortbildung/Sum/E6004003"},
    {"194", "BAus/Sonst_unbeschraenkt/Rechtsberatung_StB_Buchf/Sum/E6004801"},
    {"222", "BAus/Sonst_unbeschraenkt/Miete_Leasing_bewegl_WG/Sum/E6004304"},
    {"225", "BAus/Sonst_unbeschraenkt/Erhaltungsaufwand/Sum/E6004313"},
    {"223", "BAus/Sonst_unbeschraenkt/Beitrag_Gebuehr_Abgabe_Versicherung/Sum/E6004402"},
    {"228", "BAus/Sonst_unbeschraenkt/EDV/Sum/E6004405"}, {"229", "BAus/Sonst_unbeschraenkt/Arbeitsmittel/Sum/E6004408"},
    {"226", "BAus/Sonst_unbeschraenkt/Abfall/Sum/E6004411"},
    {"227", "BAus/Sonst_unbeschraenkt/Verpackung_Transport/Sum/E6004414"},
    {"224", "BAus/Sonst_unbeschraenkt/Werbung/Sum/E6004501"},
    {"232", "BAus/Sonst_unbeschraenkt/Schuldzins_AnlageVerm/Sum/E6004202"},
    {"234", "BAus/Sonst_unbeschraenkt/Schuldzins_Uebrige/Sum/E6004303"},
    {"185", "BAus/Sonst_unbeschraenkt/Vorsteuer/Sum/E6005001"}, {"186", "BAus/Sonst_unbeschraenkt/USt/Sum/E6005101"},
    {"183", "BAus/Sonst_unbeschraenkt/Sonst_unbeschr_abziehbar/Sum/E6004901"},
    {"164", "BAus/Beschr_abziehbar/Nicht_abziehbar/Geschenke/Sum/E6004001"},
    {"165", "BAus/Beschr_abziehbar/Nicht_abziehbar/Bewirtung/Sum/E6004101"},
    {"162", "BAus/Beschr_abziehbar/Nicht_abziehbar/Arbeitszimmer/Sum/E6005102"},
    {"168", "BAus/Beschr_abziehbar/Nicht_abziehbar/Sonst/Sum/E6004301"},
    {"174", "BAus/Beschr_abziehbar/Abziehbar/Geschenke/Sum/E6004002"},
    {"175", "BAus/Beschr_abziehbar/Abziehbar/Bewirtung/Sum/E6004102"},
    {"171", "BAus/Beschr_abziehbar/Abziehbar/Verpflegung/Sum/E6005002"},
    {"172", "BAus/Beschr_abziehbar/Abziehbar/Arbeitszimmer/Sum/E6003101"},
    {"163", "BAus/Beschr_abziehbar/Abziehbar/Tagespauschale_1/E6006405"},
    {"177", "BAus/Beschr_abziehbar/Abziehbar/Sonst/Sum/E6004302"},
    {"144", "BAus/KFZ_u_Fahrtkosten/Leasing/Sum/E6005801"},
    {"145", "BAus/KFZ_u_Fahrtkosten/Steuer_Versicherung_Maut/Sum/E6005903"},
    {"146", "BAus/KFZ_u_Fahrtkosten/Sonst/Sum/E6006003"},
    {"147", "BAus/KFZ_u_Fahrtkosten/Fahrtkosten_Nutzungseinlage/Sum/E6006103"},
    {"142", "BAus/KFZ_u_Fahrtkosten/Fahrtkosten_Arbeitsweg/Sum/E6002701"},
    {"176", "BAus/KFZ_u_Fahrtkosten/Entfernungspausch_Familienheimfahrt/Sum/E6003702"},
    {"139", "BAus/Nicht_abziehbar/Sum/E6003601"}, {"199", "BAus/Summe_BAus/E6005301"},
    {"income-carried", "Ermittlung_Gewinn/Uebertrag/E6005501"},
    {"expenses-carried", "Ermittlung_Gewinn/Uebertrag/E6005601"},
    {"240", "Ermittlung_Gewinn/P3_26_26a_26b_abziehbar/Sum/E6007203"},
    {"241", "Ermittlung_Gewinn/P3_sonst/Sum/E6007204"}, {"242", "Ermittlung_Gewinn/P3a/E6007205"},
    {"243", "Ermittlung_Gewinn/P3_26_26a_26b_nicht_abziehbar/Sum/E6007206"},
    {"244", "Ermittlung_Gewinn/P3c_1/Sum/E6007207"}, {"245", "Ermittlung_Gewinn/P3c_4/E6007208"},
    {"180", "Ermittlung_Gewinn/InvestAbzugsbetrag_P7g_VZm3/Sum/E6007302"},
    {"181", "Ermittlung_Gewinn/InvestAbzugsbetrag_P7g_VZm2/Sum/E6007402"},
    {"182", "Ermittlung_Gewinn/InvestAbzugsbetrag_P7g_VZm1/Sum/E6007502"},
    {"187", "Ermittlung_Gewinn/InvestAbzugsbetrag_P7g/Sum/E6004804"},
    {"250", "Ermittlung_Gewinn/Wechsel_Gewinnermittlung/Sum/E6006702"},
    {"255", "Ermittlung_Gewinn/Ergebnisanteil_Bet_PersG/Sum/E6006703"},
    {"290", "Ermittlung_Gewinn/Korrektur_GuV/E6006801"},
    {"263", "Ermittlung_Gewinn/Teilfreistellung_InvStG/Sum/E6008104"},
    {"264", "Ermittlung_Gewinn/Teilfreistellung_InvStG/Sum/E6008105"},
    {"261", "Ermittlung_Gewinn/Teileinkuenfte_P8b/Sum/E6006902"},
    {"262", "Ermittlung_Gewinn/Teileinkuenfte_P8b/Sum/E6006903"},
    {"293", "Ermittlung_Gewinn/Stpfl_GuV/E6007002"}, {"271", "Ermittlung_Gewinn/Stpfl_GuV/E6007102"},
    {"219", "Ermittlung_Gewinn/Stpfl_GuV/E6007202"},
    {"122", "Zus_Angabe_EinzelUntern/Entnahme_Einlage/Entnahme/Sum/E6006601"},
    {"123", "Zus_Angabe_EinzelUntern/Entnahme_Einlage/Einlage/Sum/E6006701"},
}};
// clang-format on

struct AssetGroup {
  // Compared with the result of group_of, so it must match the group names of the accounting
  // module byte for byte. An asset whose group has no entry in kGroups gets no row.
  std::string_view name;
  // Path below AVEUER, without a slash at the end; write_group appends the row part or the Sum
  // part.
  std::string_view prefix;
  std::string_view label;
  std::string_view date;
  // Element names by position, in the order of Amounts. A swapped pair would put an amount on the
  // wrong element without any error.
  std::array<std::string_view, 6> amounts;
  // Same order as amounts, but written once per group below Sum.
  std::array<std::string_view, 6> totals;
  // Empty when the group has no such element. That also switches off the demand for a recorded
  // flag in write_group.
  std::string_view electric;
  std::string_view electricTotal;
};

// The groups are written in this order. The three under Bewegliche_WG follow each other, and their
// common total is appended after the last one.
constexpr std::array<AssetGroup, 4> kGroups{{
    {"Immaterielle Wirtschaftsgüter", "Immaterielle_WG", "E6007244", "E6007258",
     {"E6007245", "E6007246", "E6007247", "E6007248", "E6007249", "E6007250"},
     {"E6007224", "E6007225", "E6007226", "E6007227", "E6007228", "E6007229"}, "", ""},
    {"Kfz", "Bewegliche_WG/KFZ", "E6007311", "E6007326",
     {"E6007312", "E6007314", "E6007316", "E6007320", "E6007322", "E6007324"},
     {"E6007313", "E6007315", "E6007317", "E6007321", "E6007323", "E6007325"}, "E6007327", "E6007328"},
    {"Büroausstattung", "Bewegliche_WG/Buero", "E6007331", "E6007346",
     {"E6007332", "E6007334", "E6007336", "E6007340", "E6007342", "E6007344"},
     {"E6007333", "E6007335", "E6007337", "E6007341", "E6007343", "E6007345"}, "", ""},
    {"Andere", "Bewegliche_WG/Andere", "E6007351", "E6007366",
     {"E6007352", "E6007354", "E6007356", "E6007360", "E6007362", "E6007364"},
     {"E6007353", "E6007355", "E6007357", "E6007361", "E6007363", "E6007365"}, "", ""},
}};

// Acquisition cost, book value at start, additions, depreciation, residual
// book value of disposals, book value at end.
using Amounts = std::array<std::int64_t, 6>;

// One row as it will be written, for a single asset or for the collected rest of a large group.
// The group totals are added up from these rows, so they agree with what the form shows.
struct AveuerRow {
  std::string label;
  // Empty for the collected row and for an acquisition date that german_date can't convert; the
  // date element is then left out.
  std::string date;
  Amounts amounts{};
  int electric = 2;  // 0 no, 1 yes, 2 not recorded or not asked
};

// The positions matter beyond writing: write_amounts looks at 1, 2 and 5, and write_group reads
// the depreciation at 3 and the residual value of disposals at 4.
Amounts amounts_of(const accounting::DepreciationRow& row) {
  return {row.costCents, row.openingCents, row.additionCents, row.depreciationCents, row.restValueCents,
          row.closingCents};
}

int electric_flag(const accounting::DepreciationRow& row) {
  if (!row.electric) return 2;
  return *row.electric ? 1 : 0;
}

// A category the accounting module doesn't know falls into "Andere", so its asset still gets a
// row.
std::string group_of(const accounting::DepreciationRow& row) {
  const auto category = accounting::asset_group_of_category(row.category);
  return category ? std::string(category->group) : "Andere";
}

// Counts UTF-8 characters, not bytes: each step takes one byte and then its continuation bytes
// (10xxxxxx), so no character is split. "Büro" cut to 2 gives "Bü", which is 3 bytes. A shorter
// text comes back whole.
std::string cut_characters(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

// The column is an index into Amounts and isn't checked, so it must stay between 0 and 5.
std::int64_t sum_asset_column(const std::vector<AveuerRow>& rows, std::size_t column) {
  std::int64_t total = 0;
  for (const auto& row : rows) total += row.amounts[column];
  return total;
}

std::string cents(std::int64_t value) { return csv_transfer::format_cents_comma(value); }

// Amount k is written when not 0; the book value at end always, and the
// book value at start also when there are no additions.
void write_amounts(const Amounts& amounts, const std::string& base, const std::array<std::string_view, 6>& names,
                   std::vector<elster::FieldElement>& out) {
  for (std::size_t k = 0; k < 6; ++k) {
    // With a cost of 3000,00 and zeros for start, additions and depreciation, the start is written
    // as 0,00 because amounts[2] is 0. Additions and depreciation are left out, and the end is
    // written.
    const bool always = k == 5 || (k == 1 && amounts[2] == 0);
    if (amounts[k] != 0 || always) out.push_back({base + std::string(names[k]), cents(amounts[k])});
  }
}

// Filled by one write_group call after another and compared at the end with the codes 131
// (intangible), 130 (movable) and 135 (disposals).
struct AssetTotals {
  std::int64_t intangible = 0;
  std::int64_t movable = 0;
  std::int64_t disposals = 0;
};

// Appends the rows and the sum block of one group to out and adds its sums to totals. A group
// without assets writes nothing, not even zero totals. The check for missing flags comes before
// the first append, so a refused group leaves out and totals as they were.
Status write_group(const AssetGroup& group, std::span<const accounting::DepreciationRow> all,
                   std::vector<elster::FieldElement>& out, AssetTotals& totals) {
  std::vector<const accounting::DepreciationRow*> rows;
  for (const auto& row : all) {
    // Assets with the gwg method get no row and join no total. If their depreciation were booked
    // under 130 or 131, the register check in build_euer would refuse the year.
    if (row.method != accounting::DepreciationMethod::gwg && group_of(row) == group.name) rows.push_back(&row);
  }
  if (rows.empty()) return {};
  const bool has_electric = !group.electric.empty();
  for (const auto* row : rows) {
    // Looks at all assets of the group, also those that end in the collected row, so the message
    // can name the asset whose flag is missing.
    if (has_electric && electric_flag(*row) == 2) {
      return fail(i18n::translate("core-accounting.elsterAveuerElectric", {{"asset", row->title}}));
    }
  }
  std::vector<AveuerRow> aveuer;
  // A group gets at most 99 rows. 99 assets are written one by one; 100 assets become 98 single
  // rows and one row for the other 2.
  const std::size_t singles = rows.size() >= 100 ? 98 : rows.size();
  for (std::size_t i = 0; i < singles; ++i) {
    const auto& row = *rows[i];
    // An asset without a title is shown under its category. The limit of 999 counts characters, so
    // umlauts don't shorten the text.
    aveuer.push_back({cut_characters(row.title.empty() ? row.category : row.title, 999),
                      tax::german_date(row.acquisitionDate).value_or(""), amounts_of(row),
                      has_electric ? electric_flag(row) : 2});
  }
  if (rows.size() >= 100) {
    // The label carries the number of collected assets. The flag starts at 0, so the row says no
    // until an electric asset is found.
    AveuerRow further{i18n::translate("core-accounting.elsterAveuerFurther", {{"number", std::to_string(rows.size() - 98)}}),
                      "", {}, 0};
    for (std::size_t i = 98; i < rows.size(); ++i) {
      const Amounts a = amounts_of(*rows[i]);
      for (std::size_t k = 0; k < 6; ++k) further.amounts[k] += a[k];
      const int flag = electric_flag(*rows[i]);
      // One electric asset makes the whole row electric, and a later asset with 0 doesn't take
      // that back. An unrecorded flag outranks both.
      if (flag == 2 || (flag == 1 && further.electric != 2)) further.electric = flag;
    }
    // Without an electric element the flag has no place in the form; 2 keeps it from being
    // written.
    if (!has_electric) further.electric = 2;
    aveuer.push_back(std::move(further));
  }
  const std::string prefix(group.prefix);
  for (std::size_t r = 0; r < aveuer.size(); ++r) {
    // The number after # tells the repeated rows of a group apart in the field paths. It isn't
    // part of the tag, which is rendered as plain Einz.
    const std::string base = prefix + "/Einz#" + std::to_string(r) + "/";
    out.push_back({base + std::string(group.label), aveuer[r].label});
    if (!aveuer[r].date.empty()) out.push_back({base + std::string(group.date), aveuer[r].date});
    write_amounts(aveuer[r].amounts, base, group.amounts, out);
    if (has_electric && aveuer[r].electric != 2) {
      // The form's numbers differ from the flag's: yes is 1 in both, but no is 0 in the flag and
      // "2" in the form.
      out.push_back({base + std::string(group.electric), aveuer[r].electric == 1 ? "1" : "2"});
    }
  }
  Amounts sums{};
  // The collected row is among these rows, so a group of more than 99 assets still gets the sum of
  // all its assets.
  for (std::size_t k = 0; k < 6; ++k) sums[k] = sum_asset_column(aveuer, k);
  write_amounts(sums, prefix + "/Sum/", group.totals, out);
  if (has_electric) {
    const bool any = std::ranges::any_of(aveuer, [](const AveuerRow& row) { return row.electric == 1; });
    out.push_back({prefix + "/Sum/" + std::string(group.electricTotal), any ? "1" : "2"});
  }
  (group.name == "Immaterielle Wirtschaftsgüter" ? totals.intangible : totals.movable) += sums[3];
  // Disposals of intangible and movable assets share one total because code 135 covers both, while
  // the depreciation is kept apart for 131 and 130.
  totals.disposals += sums[4];
  return {};
}

std::string_view activity_code(Activity activity) {
  switch (activity) {
    case Activity::trade: return "120";
    case Activity::profession: return "140";
    case Activity::self_employed: return "150";
  }
  // Reached only by a value outside the three enumerators, which is treated as trade.
  return "120";
}

}  // namespace

// Reads "2026-R" as 2026 and ignores what follows the fourth byte. A key is refused when it is
// shorter, or when the fifth byte continues a UTF-8 character that the cut would split. The range
// isn't checked: "+202" gives 202, which build_euer then refuses.
Result<std::int32_t> parse_year_key(std::string_view key) {
  const auto invalid = [] { return fail(i18n::translate("core-storage.reportYearInvalid")); };
  if (key.size() < 4 || (key.size() > 4 && (static_cast<unsigned char>(key[4]) & 0xC0) == 0x80)) return invalid();
  std::string_view digits = key.substr(0, 4);
  // from_chars doesn't accept a leading plus, so one is taken off first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int32_t year = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
  // from_chars stops without an error at the first byte that is no digit: "20x6" would give 20.
  // Comparing the end makes sure that all the digits were used.
  if (error != std::errc() || end != digits.data() + digits.size()) return invalid();
  return year;
}

// Refuses in a fixed order: wrong year, open issue, missing totals, line without a known code,
// missing electric flag, mismatch with the register. The caller gets only the first message.
Result<elster::DeclarationData> build_euer(std::int32_t year, const EuerInput& figures, const elster::Sender& sender,
                                           const elster::TransferSettings& settings) {
  if (year != 2026) return fail(i18n::translate("core-accounting.elsterEuerYear", {{"year", "2026"}}));
  const records::EuerPreview& preview = figures.preview;
  for (const auto& issue : preview.issues) {
    // The first issue with severity "action" stops the form; issues of other severities are passed
    // over.
    if (issue.severity == "action") return fail(*elster::incomplete_message(issue.message));
  }
  const std::string unfinished = i18n::translate("core-accounting.elsterEuerUnfinished");
  if (!preview.incomeCents || !preview.expensesCents || !preview.profitCents) return fail(unfinished);
  std::map<std::string, std::int64_t, std::less<>> values;
  for (const auto& line : preview.lines) {
    if (!line.code) return fail(unfinished);
    // Several lines may share a code: 10000 and 5000 cents under 224 become 15000.
    values[*line.code] += line.cents;
  }
  // Assigned after the loop and not added, so a line that already carries the code of a total is
  // replaced. A line of 7 cents under 159 doesn't change the income.
  values["159"] = *preview.incomeCents;
  values["199"] = *preview.expensesCents;
  values["income-carried"] = *preview.incomeCents;
  values["expenses-carried"] = *preview.expensesCents;
  values["290"] = values["293"] = values["219"] = *preview.profitCents;
  // These two are in the map even when 0, so they are written as 0,00, while a code without any
  // line is left out.
  values["122"] = preview.withdrawalsCents;
  values["123"] = preview.depositsCents;
  // The writing loop below walks kEuerPaths, not this map, so a code without a path would vanish
  // from the form unnoticed. It is refused here instead.
  for (const auto& [key, value] : values) {
    if (std::ranges::find(kEuerPaths, std::string_view(key), &EuerPath::key) == kEuerPaths.end()) return fail(unfinished);
  }

  std::vector<elster::FieldElement> assets;
  AssetTotals totals;
  for (const auto& group : kGroups) TRY(write_group(group, figures.depreciationRows, assets, totals));
  // Sits beside the movable groups under the same parent, so it is appended after all of them. A
  // total of 0 is left out.
  if (totals.movable != 0) assets.push_back({"Bewegliche_WG/GesamtSum/E6007372", cents(totals.movable)});
  const auto value_of = [&](std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::int64_t{0} : found->second;
  };
  // The left side is what the lines say, the right side what the asset rows add up to. The rows
  // give nothing for 136, 134 and 137, so an amount there is refused, even 1 cent.
  const std::array<std::pair<std::string_view, std::int64_t>, 6> register_checks{{
      {"131", totals.intangible}, {"130", totals.movable}, {"135", totals.disposals},
      {"136", 0}, {"134", 0}, {"137", 0}}};
  for (const auto& [code, expected] : register_checks) {
    // A missing line counts as 0: register depreciation of 50000 cents on intangible assets
    // without a 131 line is a mismatch too.
    if (value_of(code) != expected) {
      return fail(i18n::translate("core-accounting.elsterAveuerMismatch", {{"code", std::string(code)}}));
    }
  }

  std::vector<elster::FieldElement> main{
      {"Allg/E6000016", sender.name},
      {"Allg/E6000023", sender.street},
      {"Allg/E6000024", sender.postalCode},
      {"Allg/E6000025", sender.city},
      {"Allg/E6000017", figures.businessDescription},
      {"Allg/E6000602", std::string(activity_code(figures.activity))},
      {"Allg/E6000603", figures.activity == Activity::trade ? "2" : "3"},
      {"Allg/E6000604", "1"},
      {"Allg/E6000019", figures.propertyWithdrawn ? "1" : "2"},
  };
  // Goes by table order because the map sorts its keys as text, which isn't the order of the form.
  for (const auto& [key, path] : kEuerPaths) {
    if (auto found = values.find(key); found != values.end()) main.push_back({std::string(path), cents(found->second)});
  }
  std::string content = "<EUER>" + elster::render_field_tree(main) + "</EUER>";
  // The asset part appears only when a group wrote a row; a year without assets has no empty
  // AVEUER element.
  if (!assets.empty()) content += "<AVEUER>" + elster::render_field_tree(assets) + "</AVEUER>";
  return elster::build_declaration_data({"EUER", "euer", "77"}, 2026, content, "", std::nullopt, sender, settings);
}

}  // namespace moraven::elster_filing
