/*
 * Holds the fixed table of allowance kinds and turns computed lines into lines of the year report.
 * A line gets its kind through allowance_kind, and report_lines_of later reads the id, label key
 * and direction from it, so the table alone decides whether an amount counts as income or expense.
 * A separate helper answers which tax model applied in a given year.
 */
#include "accounting/allowance_lines.hpp"

// The kinds of allowance lines and how they reach the year report.

#include <algorithm>
#include <cassert>
#include <utility>

namespace moraven::accounting {

namespace {

// Shared by three kinds with the same number, which differ in their VAT treatment or in being the
// cap.
constexpr std::string_view private_car_use_label = "Kz 106 – Private Kfz-Nutzung";
// Shared by the commute in a private car and in the company car.
constexpr std::string_view commute_label =
    "Kz 176 – Mindestens abziehbare Fahrtkosten für Wege zwischen Wohnung und erster Betriebsstätte "
    "(Entfernungspauschale)";

}  // namespace

// clang-format off
const std::array<AllowanceKind, 10> allowance_kinds = {{
    {"kz163", "163",
     "Kz 163 – Tagespauschale für die Tätigkeit in der häuslichen Wohnung (§ 4 Abs. 5 S. 1 Nr. 6c EStG)",
     "Homeoffice-Pauschale", "core-labels.allowance.homeOfficeDays", AllowanceDirection::expense},
    {"kz172", "172",
     "Kz 172 – Aufwendungen für ein häusliches Arbeitszimmer, abziehbar: Jahrespauschale (§ 4 Abs. 5 S. 1 Nr. 6b EStG)",
     "Homeoffice-Pauschale", "core-labels.allowance.studyFlatRate", AllowanceDirection::expense},
    {"kz171", "171", "Kz 171 – Verpflegungsmehraufwendungen (§ 4 Abs. 5 S. 1 Nr. 5 EStG)",
     "Verpflegungspauschale", "core-labels.allowance.meals", AllowanceDirection::expense},
    {"kz147", "147", "Kz 147 – Fahrtkosten für nicht zum Betriebsvermögen gehörende Fahrzeuge (Nutzungseinlage)",
     "Kilometerpauschale", "core-labels.allowance.privateCarTrips", AllowanceDirection::expense},
    {"kz176", "176", commute_label,
     "Entfernungspauschale", "core-labels.allowance.commute", AllowanceDirection::expense},
    {"kz106-ust", "106", private_car_use_label,
     "Privatnutzung Kfz 19 % USt", "core-labels.allowance.privateCarUse", AllowanceDirection::income},
    {"kz106", "106", private_car_use_label,
     "Privatnutzung Kfz ohne USt", "core-labels.allowance.privateCarUse", AllowanceDirection::income},
    {"kz106-deckelung", "106", private_car_use_label,
     "Privatnutzung Kfz ohne USt", "core-labels.allowance.privateCarUseCap", AllowanceDirection::income},
    {"kz142", "142",
     "Kz 142 – Fahrtkosten für Wege zwischen Wohnung und erster Betriebsstätte (pauschaliert oder tatsächlich), "
     "mindert die Betriebsausgaben",
     std::nullopt, "core-labels.allowance.companyCarCommute", AllowanceDirection::income},
    {"kz176-firmenwagen", "176", commute_label,
     std::nullopt, "core-labels.allowance.commute", AllowanceDirection::expense},
}};
// clang-format on

const AllowanceKind& allowance_kind(std::string_view id) {
  // Ids are unlike the numbers: 106 and 176 occur several times in the table, so a lookup by
  // number would be ambiguous.
  auto found = std::find_if(allowance_kinds.begin(), allowance_kinds.end(),
                            [&](const AllowanceKind& kind) { return kind.id == id; });
  // The id must be one from the table; an unknown one is a programming error, not a case to
  // handle. The returned reference stays valid for the whole run.
  assert(found != allowance_kinds.end());
  return *found;
}

// The returned function owns its copies of both values, so it may outlive the arguments. Years
// before the first entry of the history get the current model: with a history from 2024 on, 2023
// does.
TaxModelOfYear tax_model_of_year(vault::Timeline history, std::string current) {
  return [history = std::move(history), current = std::move(current)](std::string_view year) {
    return vault::value_on_date(history, year).value_or(current);
  };
}

// Keeps the order and merges nothing, so twelve monthly lines become twelve report lines.
std::vector<tax::ReportLine> report_lines_of(std::span<const AllowanceLine> lines) {
  std::vector<tax::ReportLine> report_lines;
  report_lines.reserve(lines.size());
  for (const AllowanceLine& line : lines)
    report_lines.push_back({std::string(line.kind.id), std::string(line.kind.labelKey),
                            line.kind.direction == AllowanceDirection::income, line.cents, line.vatCents});
  return report_lines;
}

}  // namespace moraven::accounting
