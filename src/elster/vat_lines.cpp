/*
 * Collects base and tax sums per kind of line and turns them into the fields of the VAT statement
 * along with a running balance. add gathers cents, and shown walks the kinds in written order,
 * rounds each base down to whole euros, works out or copies the tax and leaves out lines that come
 * to nothing. Two tables steer this: one gives code, label and way of showing for each kind, the
 * other the order of output. Closing lines are passed over here.
 */
#include "elster/vat_lines.hpp"

#include <array>
#include <limits>

#include "records/money.hpp"
#include "tax/cents.hpp"

namespace moraven::elster {

namespace {

// How a line shows its sums.
enum class Shows : std::uint8_t {
  rate19,        // base in euros, tax 19 % of it
  rate7,         // base in euros, tax 7 % of it
  base_and_tax,  // base in euros, the collected tax
  base_only,     // base in euros
  tax_only,      // the collected tax, subtracted from the balance
  closing,       // filled by the statement's closing steps
};

struct LineKindRow {
  std::string_view code;
  // UTF-8 with the non-ASCII bytes written as escapes. A literal is split where the next letter is
  // also a hex digit, such as b, because the escape would otherwise swallow it.
  std::string_view label;
  Shows shows;
};

// Indexed by VatLineKind.
constexpr std::array<LineKindRow, 22> line_kinds = {{
    {"70",
     "Wechsel von der Kleinunternehmer-Regelung (\xc2\xa7 19 UStG) zur Regelbesteuerung: Datum des Wechsels",
     Shows::closing},
    {"81", "Steuerpflichtige Ums\xc3\xa4tze zum Steuersatz von 19 %", Shows::rate19},
    {"86", "Steuerpflichtige Ums\xc3\xa4tze zum Steuersatz von 7 %", Shows::rate7},
    {"87", "Steuerpflichtige Ums\xc3\xa4tze zum Steuersatz von 0 %", Shows::base_only},
    {"35/36", "Steuerpflichtige Ums\xc3\xa4tze zu anderen Steuers\xc3\xa4tzen", Shows::base_and_tax},
    {"41", "Innergemeinschaftliche Lieferungen (\xc2\xa7 4 Nr. 1 Buchst. b UStG) an Abnehmer mit USt-IdNr.",
     Shows::base_only},
    {"44",
     "Innergemeinschaftliche Lieferungen (\xc2\xa7 4 Nr. 1 Buchst. b UStG) neuer Fahrzeuge an Abnehmer ohne "
     "USt-IdNr.",
     Shows::base_only},
    {"43", "Weitere steuerfreie Ums\xc3\xa4tze mit Vorsteuerabzug (z. B. Ausfuhrlieferungen)",
     Shows::base_only},
    {"48",
     "Steuerfreie Ums\xc3\xa4tze ohne Vorsteuerabzug (z. B. nach \xc2\xa7 4 Nr. 8 bis 29 oder \xc2\xa7 19 "
     "Abs. "
     "1 UStG)",
     Shows::base_only},
    {"89", "Steuerpflichtige innergemeinschaftliche Erwerbe zum Steuersatz von 19 %", Shows::rate19},
    {"93", "Steuerpflichtige innergemeinschaftliche Erwerbe zum Steuersatz von 7 %", Shows::rate7},
    {"60",
     "Steuerpflichtige Ums\xc3\xa4tze, f\xc3\xbcr die der Leistungsempf\xc3\xa4nger die Steuer nach \xc2\xa7 "
     "13b Abs. 5 UStG schuldet",
     Shows::base_only},
    {"21", "Nicht steuerbare sonstige Leistungen gem\xc3\xa4\xc3\x9f \xc2\xa7 18b Satz 1 Nr. 2 UStG",
     Shows::base_only},
    {"45",
     "\xc3\x9c"
     "brige nicht steuerbare Ums\xc3\xa4tze (Leistungsort nicht im Inland)",
     Shows::base_only},
    {"46/47",
     "Sonstige Leistungen nach \xc2\xa7 3a Abs. 2 UStG eines im \xc3\xbc"
     "brigen Gemeinschaftsgebiet "
     "ans\xc3\xa4ssigen Unternehmers (\xc2\xa7 13b Abs. 1 UStG)",
     Shows::base_and_tax},
    {"84/85", "Andere Leistungen (\xc2\xa7 13b Abs. 2 Nr. 1, 2, 4 bis 12 UStG)", Shows::base_and_tax},
    {"66", "Vorsteuerbetr\xc3\xa4ge aus Rechnungen von anderen Unternehmern", Shows::tax_only},
    {"61", "Vorsteuerbetr\xc3\xa4ge aus dem innergemeinschaftlichen Erwerb von Gegenst\xc3\xa4nden",
     Shows::tax_only},
    {"62", "Entstandene Einfuhrumsatzsteuer", Shows::base_only},
    {"67", "Vorsteuerbetr\xc3\xa4ge aus Leistungen im Sinne des \xc2\xa7 13b UStG", Shows::tax_only},
    {"39", "Abzug der festgesetzten Sondervorauszahlung f\xc3\xbcr Dauerfristverl\xc3\xa4ngerung",
     Shows::closing},
    {"83",
     "Verbleibende Umsatzsteuer-Vorauszahlung / Verbleibender \xc3\x9c"
     "berschuss",
     Shows::closing},
}};

// The services received under reverse charge come before the turnover
// whose tax the recipient owes and the untaxable services.
constexpr std::array<VatLineKind, 22> written_order = {
    VatLineKind::regular_from,
    VatLineKind::standard19,
    VatLineKind::standard7,
    VatLineKind::zero_rate,
    VatLineKind::other_rate,
    VatLineKind::intra_eu_supply,
    VatLineKind::new_vehicle_supply,
    VatLineKind::other_exempt_with_deduction,
    VatLineKind::exempt_without_deduction,
    VatLineKind::acquisition19,
    VatLineKind::acquisition7,
    VatLineKind::eu_service_received,
    VatLineKind::other_reverse_charge_received,
    VatLineKind::recipient_owes_tax,
    VatLineKind::eu_service_not_taxable,
    VatLineKind::other_not_taxable,
    VatLineKind::input_vat,
    VatLineKind::acquisition_input_vat,
    VatLineKind::import_vat,
    VatLineKind::reverse_charge_input_vat,
    VatLineKind::special_prepayment,
    VatLineKind::balance,
};

// Nothing checks the index: the table must keep one row per kind in the order of the enum, or
// codes and labels end up on the wrong lines.
const LineKindRow& row_of(VatLineKind kind) { return line_kinds[static_cast<std::size_t>(kind)]; }

// Takes and returns cents: 10000 at 19 % gives 1900.
std::int64_t percent_of(std::int64_t base_cents, double rate) {
  return records::round_to_cents(static_cast<double>(base_cents) * rate / 100.0);
}

}  // namespace

std::string_view vat_line_code(VatLineKind kind) { return row_of(kind).code; }
std::string_view vat_line_label(VatLineKind kind) { return row_of(kind).label; }

// Base, tax and the last value start out empty, which is different from 0; shown fills in only
// what the line displays.
VatField vat_field(VatLineKind kind) {
  return VatField{std::string(vat_line_code(kind)), std::string(vat_line_label(kind)), std::nullopt,
                  std::nullopt, std::nullopt};
}

// Rounds towards minus infinity but stays in cents: 150 becomes 100, and -150 becomes -200.
std::int64_t floor_to_euros(std::int64_t cents) {
  std::int64_t euros = cents / 100;
  // Division cuts towards zero, so a negative amount with a remainder needs one more euro taken
  // off; -200 has none and stays as it is.
  if (cents % 100 < 0) euros -= 1;
  // Only a value next to the lowest 64-bit number can overflow here, because rounding up a
  // positive amount never happens. It is then held at that lowest number.
  return records::mul_cents(euros, 100).value_or(std::numeric_limits<std::int64_t>::min());
}

void VatLines::add(VatLineKind kind, std::int64_t base_cents, std::int64_t tax_cents) {
  // The first amount for a kind creates its entry with zero sums. Adding 0 creates one as well,
  // and shown drops it again.
  VatLineSums& sums = sums_[kind];
  sums.baseCents = tax::add_saturating(sums.baseCents, base_cents);
  sums.taxCents = tax::add_saturating(sums.taxCents, tax_cents);
}

// Null means that nothing was entered for the kind, as opposed to sums that cancel out to 0.
const VatLineSums* VatLines::find(VatLineKind kind) const {
  auto found = sums_.find(kind);
  return found == sums_.end() ? nullptr : &found->second;
}

VatLines::Shown VatLines::shown() const {
  Shown shown;
  for (VatLineKind kind : written_order) {
    const VatLineSums* sums = find(kind);
    Shows shows = row_of(kind).shows;
    // Closing kinds are skipped even if sums were added for them.
    if (sums == nullptr || shows == Shows::closing) continue;
    VatField field = vat_field(kind);
    std::int64_t base = floor_to_euros(sums->baseCents);
    // A line that shows only tax keeps its base empty, so a base passed to add has no effect on
    // the output.
    if (shows != Shows::tax_only) field.baseCents = base;
    switch (shows) {
      case Shows::rate19:
        // Taken from the rounded base and not from the collected tax: a base of 10099 cents shows
        // 10000 and a tax of 1900, whatever was added as tax.
        field.taxCents = percent_of(base, 19);
        break;
      case Shows::rate7:
        field.taxCents = percent_of(base, 7);
        break;
      case Shows::base_and_tax:
      case Shows::tax_only:
        // The collected tax is kept to the cent even though the base beside it is rounded.
        field.taxCents = sums->taxCents;
        break;
      case Shows::base_only:
      case Shows::closing:
        break;
    }
    bool has_tax = field.taxCents.value_or(0) != 0;
    bool has_base = field.baseCents.value_or(0) != 0;
    // Judged after rounding: a base of 99 cents at 19 % becomes 0 with no tax and disappears,
    // while -50 becomes -100 and stays.
    if (!has_tax && !has_base) continue;
    // Lines that show only a base have no tax and leave the balance alone.
    if (field.taxCents) {
      // The balance is built from the displayed taxes, so it matches the lines: 1900 of tax on
      // sales and 700 of input VAT leave 1200. The sums saturate instead of wrapping around.
      shown.balanceCents = shows == Shows::tax_only
                               ? tax::sub_saturating(shown.balanceCents, *field.taxCents)
                               : tax::add_saturating(shown.balanceCents, *field.taxCents);
    }
    // Moving is the last use of the field, so the balance has to be updated before it.
    shown.fields.push_back(std::move(field));
  }
  return shown;
}

}  // namespace moraven::elster
