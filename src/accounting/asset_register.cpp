/*
 * Turns the year's depreciation rows into one CSV text with a title, an asset table by group, the
 * sums of each group and a closing list of low-value assets. write_asset_register first counts how
 * many rows name each sale receipt, because the note in a row depends on the whole list. It then
 * walks the groups in table order, writing each matching row and adding its amounts in the same
 * step, so table and sums cover the same assets. Low-value rows stay out of both and are picked up
 * by a last pass over the input.
 */
#include "accounting/asset_register.hpp"

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "csv_transfer/cells.hpp"
#include "csv_transfer/csv_writer.hpp"
#include "tax/cents.hpp"

namespace moraven::accounting {

namespace {

using csv_transfer::escape_csv_cell;
using csv_transfer::format_cents_comma;

// The six sums of a group, in the order of their AVEÜR lines.
constexpr std::size_t kSumCount = 6;

// The name is printed and also compared with the group that asset_group_of_category reports, so
// both spellings must match exactly for a row to be listed.
struct AveuerGroup {
  std::string_view name;
  std::array<std::string_view, kSumCount> lines;  // the AVEÜR line of each sum
};

// In the order of the file.
constexpr std::array<AveuerGroup, 4> kGroups = {{
    {"Immaterielle Wirtschaftsgüter", {"320", "321", "322", "324", "325", "326"}},
    {"Kfz", {"400", "401", "402", "404", "405", "406"}},
    {"Büroausstattung", {"410", "411", "412", "414", "415", "416"}},
    {"Andere", {"420", "421", "422", "424", "425", "426"}},
}};

// Each sum of a group: its label and the amount of a row it adds up.
struct GroupSum {
  std::string_view label;
  std::int64_t DepreciationRow::*amount;
};

constexpr std::array<GroupSum, kSumCount> kGroupSums = {{
    {"Summe Anschaffungs-/Herstellungskosten", &DepreciationRow::costCents},
    {"Summe Buchwerte zu Beginn", &DepreciationRow::openingCents},
    {"Summe Zugänge", &DepreciationRow::additionCents},
    {"Summe AfA", &DepreciationRow::depreciationCents},
    {"Summe Abgänge (Restbuchwerte)", &DepreciationRow::restValueCents},
    {"Summe Buchwerte am Ende", &DepreciationRow::closingCents},
}};

// Low-value assets are listed only above this net amount.
constexpr std::int64_t kListedLowValueNetCents = 25000;

// A category without a known group falls to the last entry of kGroups, so "Andere" must stay last.
std::string_view group_of(const DepreciationRow& row) {
  const auto category = asset_group_of_category(row.category);
  return category ? category->group : kGroups.back().name;
}

std::string_view method_label(DepreciationMethod method) {
  switch (method) {
    case DepreciationMethod::full_year:
      return "Sofortabschreibung (BMF 22.02.2022)";
    case DepreciationMethod::linear:
    case DepreciationMethod::gwg:
      return "linear";
  }
  return "linear";
}

// An answered flag is printed in any group. An unanswered one shows as "fehlt" for Kfz only and
// leaves the cell blank elsewhere.
std::string electric_cell(const DepreciationRow& row, std::string_view group) {
  if (row.electric) return *row.electric ? "ja" : "nein";
  return group == "Kfz" ? "fehlt" : "";
}

// A sale receipt that several assets of the list name is a pool sale: every
// such asset carries the note, the proceeds stand on the first one only.
std::string pool_sale_note(const DepreciationRow& row, const std::map<std::string, int>& assets_per_sale) {
  // at() throws for an unknown receipt, so the counts must come from the same rows that are being
  // written.
  if (!row.saleReceiptId || assets_per_sale.at(*row.saleReceiptId) < 2) return "";
  return "Sammelverkauf mit Verkaufsbeleg " + *row.saleReceiptId + ": Erlös netto beim ersten Anlagegut";
}

// The 18 cells follow the order of the heading record in write_asset_register, so a new column
// needs both places. Missing sale proceeds give a blank cell, which differs from proceeds of 0,00.
std::vector<std::string> asset_record(const DepreciationRow& row, std::string_view group,
                                      const std::map<std::string, int>& assets_per_sale) {
  return {std::string(group),
          row.receiptId,
          escape_csv_cell(row.title),
          escape_csv_cell(row.category),
          row.acquisitionDate,
          format_cents_comma(row.costCents),
          std::to_string(row.usefulLifeYears),
          std::string(method_label(row.method)),
          format_cents_comma(row.openingCents),
          format_cents_comma(row.additionCents),
          format_cents_comma(row.depreciationCents),
          row.disposalDate.value_or(""),
          format_cents_comma(row.restValueCents),
          row.saleProceedsCents ? format_cents_comma(*row.saleProceedsCents) : "",
          format_cents_comma(row.closingCents),
          "Kz " + row.kennzahl,
          electric_cell(row, group),
          pool_sale_note(row, assets_per_sale)};
}

}  // namespace

std::string write_asset_register(std::span<const DepreciationRow> rows, std::string_view first_day,
                                 std::string_view last_day) {
  std::map<std::string, int> assets_per_sale;
  // Low-value rows count too: an asset sold together with one of them still gets the pool sale
  // note.
  for (const DepreciationRow& row : rows)
    if (row.saleReceiptId) ++assets_per_sale[*row.saleReceiptId];

  std::string bytes;
  csv_transfer::CsvWriter csv = csv_transfer::open_csv_writer(bytes);
  const std::vector<std::string> empty_line;
  csv.write_record({"Moraven Anlagenverzeichnis zur Anlage AVEÜR (Vorbereitung)",
                    std::string(first_day) + " bis " + std::string(last_day)});
  csv.write_record(empty_line);
  csv.write_record({"Gruppe (Anlage AVEÜR)", "Beleg-ID", "Bezeichnung", "Kategorie", "Anschaffung",
                    "Anschaffungskosten", "Nutzungsdauer (Jahre)", "AfA-Methode", "Buchwert Beginn", "Zugang",
                    "AfA", "Abgang am", "Restbuchwert Abgang", "Erlös netto", "Buchwert Ende", "Anlage EÜR",
                    "Elektro- oder Hybridelektrofahrzeug", "Hinweis"});

  // A group stays unset until its first row, which tells a group without assets from one whose
  // sums are all zero.
  std::array<std::optional<std::array<std::int64_t, kSumCount>>, kGroups.size()> sums;
  // Going by group on the outside keeps the caller's row order within each group.
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    for (const DepreciationRow& row : rows) {
      if (row.method == DepreciationMethod::gwg || group_of(row) != kGroups[g].name) continue;
      csv.write_record(asset_record(row, kGroups[g].name, assets_per_sale));
      // emplace() starts all six sums at zero.
      if (!sums[g]) sums[g].emplace();
      auto& group_sums = *sums[g];
      for (std::size_t s = 0; s < kSumCount; ++s)
        group_sums[s] = tax::add_saturating(group_sums[s], row.*kGroupSums[s].amount);
    }
  }

  csv.write_record(empty_line);
  csv.write_record({"Summen je Gruppe der Anlage AVEÜR", "Kennzahl", "Betrag"});
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    // Groups without a listed asset get no sum lines at all.
    if (!sums[g]) continue;
    for (std::size_t s = 0; s < kSumCount; ++s)
      csv.write_record({std::string(kGroups[g].name) + ": " + std::string(kGroupSums[s].label),
                        std::string(kGroups[g].lines[s]), format_cents_comma((*sums[g])[s])});
  }

  csv.write_record(empty_line);
  csv.write_record({"Geringwertige Wirtschaftsgüter über 250 € (§ 6 Abs. 2 S. 4 EStG)", "Beleg-ID",
                    "Kategorie", "Anschaffung", "Anschaffungskosten", "Netto"});
  for (const DepreciationRow& row : rows) {
    // The net amount decides, not the cost: 25000 cents is left out, 25001 is listed.
    if (row.method != DepreciationMethod::gwg || row.netCents <= kListedLowValueNetCents) continue;
    csv.write_record({escape_csv_cell(row.title), row.receiptId, escape_csv_cell(row.category),
                      row.acquisitionDate, format_cents_comma(row.costCents),
                      format_cents_comma(row.netCents)});
  }
  return bytes;
}

}  // namespace moraven::accounting
