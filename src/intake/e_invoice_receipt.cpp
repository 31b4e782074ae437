#include "intake/e_invoice_receipt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "database/settings.hpp"
#include "i18n/format.hpp"
#include "i18n/language.hpp"
#include "master_data/keys.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"
#include "records/money.hpp"
#include "tax/country.hpp"
#include "tax/small_business.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"
#include "vault/timelines.hpp"
#include "workspace/settings.hpp"

namespace moraven::intake {

namespace {

struct TypeLabel {
  std::string_view code;
  std::string_view label;
};

constexpr std::array<TypeLabel, 10> kTypeLabels = {{
    {"384", "Rechnungskorrektur (384)"},
    {"472", "Rechnungskorrektur mit Factoring (472)"},
    {"389", "Gutschrift des Leistungsempfängers (389)"},
    {"471", "Korrigierte Gutschrift des Leistungsempfängers (471)"},
    {"473", "Korrigierte Gutschrift des Leistungsempfängers mit Factoring (473)"},
    {"500", "Anzahlungsgutschrift des Leistungsempfängers (500)"},
    {"501", "Gutschrift des Leistungsempfängers mit Factoring (501)"},
    {"527", "Belastungsanzeige des Leistungsempfängers (527)"},
    {"261", "Korrektur einer Gutschrift des Leistungsempfängers (261)"},
    {"502", "Korrektur einer Gutschrift des Leistungsempfängers mit Factoring (502)"},
}};

constexpr std::array<std::string_view, 8> kRecipientCreditCodes = {"389", "471", "473", "500",
                                                                   "501", "527", "261", "502"};
constexpr std::array<std::string_view, 4> kCorrectionCodes = {"384", "471", "472", "473"};
constexpr std::array<double, 5> kKnownVatRates = {19, 7, 0, 5.5, 7.8};

constexpr std::string_view kSelfBillingNote =
    "Gutschrift oder eigene Rechnung: Die E-Rechnung nennt dich als Leistenden, Moraven erfasst sie als "
    "Einnahme vom Käufer.";
constexpr std::string_view kForeignSellerNote =
    "Die E-Rechnung nennt einen Verkäufer im Ausland ohne deutsche USt-IdNr.: Seine Umsatzsteuer ist keine "
    "Vorsteuer, sondern meist ausländische Umsatzsteuer; die eines anderen EU-Staats ist nur im "
    "Vorsteuer-Vergütungsverfahren beim Bundeszentralamt für Steuern erstattungsfähig. Eine im Inland "
    "steuerpflichtige sonstige Leistung oder Werklieferung eines im Ausland ansässigen Verkäufers ist "
    "Reverse "
    "Charge (§ 13b Abs. 1, Abs. 2 Nr. 1 UStG), auch wenn er deutsche Umsatzsteuer ausweist. Moraven setzt "
    "die "
    "abziehbare Vorsteuer deshalb auf 0; bitte prüfen und eine solche Leistung als Reverse Charge erfassen "
    "(Kz 46/47 bzw. 84/85";

template <std::size_t N>
bool is_one_of(const std::optional<std::string>& code, const std::array<std::string_view, N>& codes) {
  return code && std::find(codes.begin(), codes.end(), *code) != codes.end();
}

std::string amount(double value) { return fmt::format("{:.2f}", value); }
std::string quantity(double value) { return fmt::format("{:.4f}", value); }

std::optional<std::string> with_currency(const std::optional<double>& value, std::string_view currency) {
  if (!value) return std::nullopt;
  return amount(*value) + " " + std::string(currency);
}

// Letters and digits only, lower-case letters as capitals.
std::string normalized_identity(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool in_range(std::size_t value, std::size_t low, std::size_t high) { return value >= low && value <= high; }

bool is_unusual_rate(double rate) {
  return std::none_of(kKnownVatRates.begin(), kKnownVatRates.end(),
                      [&](double known) { return std::abs(known - rate) < 1e-9; });
}

bool has_unusual_rate(const Receipt& receipt) {
  if (receipt.vatRate && is_unusual_rate(*receipt.vatRate)) return true;
  if (!receipt.vatSplits) return false;
  return std::any_of(receipt.vatSplits->begin(), receipt.vatSplits->end(),
                     [](const records::VatSplit& split) { return is_unusual_rate(split.rate); });
}

// The first non-empty trimmed line of the text.
std::optional<std::string> first_line_of(std::string_view text) {
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    std::string line = master_data::trim_text(text.substr(at, end - at));
    if (!line.empty()) return line;
    at = end + 1;
  }
  return std::nullopt;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    char32_t code = 0;
    std::size_t length = 1;
    (void)database::decode_utf8(text, at, code, length);
    at += length;
  }
  return std::string(text.substr(0, at));
}

std::string money_in_language(double value, std::string_view currency) {
  const double rounded = static_cast<double>(records::round_to_cents(value * 100)) / 100;
  return i18n::format_decimal(i18n::interface_language(), rounded, 2) + " " + std::string(currency);
}

// The model that decides the deduction: the profile's model in the year the
// service ends, "standard" once the small-business limits were exceeded.
Result<bool> standard_tax_model(database::Connection& connection, const Receipt& receipt) {
  const records::AccountingProfile profile = TRY(workspace::load_accounting_profile(connection));
  const auto [start, end] = tax::service_period_of(receipt);
  const std::string year = end.size() >= 4 ? end.substr(0, 4) : std::string();
  std::string model = TRY(vault::tax_model_on(connection, year, profile.taxModel));
  if (model == "small-business") {
    const auto live = TRY(receipts::list_live_receipts(connection));
    const auto state = TRY(settlements::settlement_state_for(connection, live, receipts::settlement_reads()));
    const auto years = tax::small_business_years(state.paymentSlices, profile.foundingYear);
    model = tax::effective_tax_model(years.ends, model, receipt.id, end);
  }
  return model == "standard";
}

std::string correction_note(bool credit, const std::optional<std::string>& referenced) {
  const std::string heading = credit ? "Korrektur" : "Rechnungskorrektur";
  const std::string word = credit ? "Gutschrift" : "Rechnung";
  const std::string reference = referenced ? word + " " + *referenced : "einer früheren " + word;
  return heading + " zu " + reference + ": Sie ersetzt die ursprüngliche " + word +
         ". Ist diese schon erfasst, bitte sie stornieren oder löschen, bevor du den Steuerfall bestätigst, "
         "sonst zählen Betrag und Steuer doppelt.";
}

std::string prepaid_note(const ImportedEInvoice& invoice, std::string_view currency) {
  std::string note = "Laut E-Rechnung sind " + money_in_language(*invoice.prepaid_amount, currency) +
                     " bereits gezahlt (BT-113)";
  if (invoice.payable_amount)
    note += ", zu zahlen sind " + money_in_language(*invoice.payable_amount, currency);
  return note +
         ". Gibt es dazu eine erfasste Anzahlungsrechnung, bitte sie im Zahlungsdialog dieser Rechnung unter "
         "„Anzahlung verrechnen“ verrechnen und dann den Steuerfall bestätigen, sonst zählt ihre Steuer "
         "doppelt.";
}

}  // namespace

std::string e_invoice_summary(const ImportedEInvoice& e) {
  using invoice_import::push_labeled_line;
  const std::string currency = e.currency.value_or("");
  std::vector<std::string> lines{"Strukturierte elektronische Rechnung"};
  for (const auto& type : kTypeLabels)
    if (e.type_code == type.code) push_labeled_line(lines, "Rechnungsart", std::string(type.label));
  push_labeled_line(lines, "Lieferant", e.seller_name);
  push_labeled_line(lines, "USt-ID", e.seller_vat_id);
  push_labeled_line(lines, "Steuernummer", e.seller_tax_number);
  push_labeled_line(lines, "Land", e.seller_country);
  push_labeled_line(lines, "Käufer", e.buyer_name);
  push_labeled_line(lines, "USt-ID des Käufers", e.buyer_vat_id);
  push_labeled_line(lines, "Bezug auf Rechnung", e.referenced_invoice_number);
  push_labeled_line(lines, "Rechnungsnummer", e.invoice_number);
  push_labeled_line(lines, "Rechnungsdatum", e.invoice_date);
  push_labeled_line(lines, "Fällig am", e.due_date);
  if (e.service_date && e.service_end_date) {
    lines.push_back("Leistungszeitraum: " + *e.service_date + " – " + *e.service_end_date);
  } else {
    push_labeled_line(lines, "Leistungsdatum", e.service_date);
  }
  push_labeled_line(lines, "Währung", e.currency);
  push_labeled_line(lines, "Nettobetrag", with_currency(e.net_amount, currency));
  push_labeled_line(lines, "Umsatzsteuer", with_currency(e.vat_amount, currency));
  push_labeled_line(lines, "Umsatzsteuer in EUR", with_currency(e.vat_amount_eur, "EUR"));
  if (e.vat_rate) lines.push_back("Umsatzsteuersatz: " + amount(*e.vat_rate) + " %");
  if (e.vat_splits)
    for (const auto& split : *e.vat_splits)
      lines.push_back("Umsatzsteuer " + amount(split.rate) + " %: netto " + amount(split.netAmount) + " " +
                      currency + ", Steuer " + amount(split.vatAmount) + " " + currency);
  push_labeled_line(lines, "Steuerfall", e.tax_case);
  if (is_foreign_seller_without_german_vat_id(e))
    lines.emplace_back("Ausländische Umsatzsteuer: Verkäufer im EU-Ausland ohne deutsche USt-IdNr.");
  push_labeled_line(lines, "Gesamtbetrag", with_currency(e.gross_amount, currency));
  if (e.prepaid_amount && *e.prepaid_amount != 0) {
    push_labeled_line(lines, "Bereits gezahlt (BT-113)", with_currency(e.prepaid_amount, currency));
    push_labeled_line(lines, "Zahlbetrag (BT-115)", with_currency(e.payable_amount, currency));
  }
  if (!e.lines.empty()) {
    lines.push_back("Positionen: " + std::to_string(e.lines.size()));
    for (const auto& line : e.lines) {
      std::string text = line.line_id.value_or("–") + ": " + line.description + " · " +
                         quantity(line.quantity) + " " + line.unit_code.value_or("Einheit") + " · " +
                         amount(line.net_amount) + " " + currency;
      if (line.vat_rate) text += " · " + amount(*line.vat_rate) + " % USt.";
      lines.push_back(std::move(text));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

bool looks_like_german_tax_number(std::string_view text) {
  const std::string trimmed = master_data::trim_text(text);
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = trimmed.find_first_of("/ -", at);
    parts.push_back(
        std::string_view(trimmed).substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (std::all_of(parts.begin(), parts.end(), all_digits)) {
    std::size_t digits = 0;
    for (auto part : parts) digits += part.size();
    if (parts.size() == 2 && parts[0].size() == 5 && parts[1].size() == 5) return true;
    if (parts.size() == 3 && in_range(parts[0].size(), 2, 3) && in_range(parts[1].size(), 3, 4) &&
        in_range(parts[2].size(), 4, 5) && (digits == 10 || digits == 11))
      return true;
    if (parts.size() == 4 && parts[0].size() == 2 && parts[1].size() == 3 && parts[2].size() == 4 &&
        parts[3].size() == 1)
      return true;
  }
  if (!std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c == ' ' || (c >= '0' && c <= '9'); }))
    return false;
  std::string digits;
  for (char c : trimmed)
    if (c != ' ') digits += c;
  if (digits.size() != 13 || digits[4] != '0') return false;
  if (digits.starts_with("10") || digits.starts_with("11")) return true;
  if (digits[0] == '3' || digits[0] == '4' || digits[0] == '5' || digits[0] == '9') return true;
  return digits[0] == '2' && digits[1] >= '1' && digits[1] <= '8';
}

bool is_foreign_seller_without_german_vat_id(const ImportedEInvoice& e) {
  if (!tax::partner_vat_id_is_foreign_eu(e.seller_country.value_or(""), e.seller_vat_id.value_or("")))
    return false;
  if (e.seller_tax_number && looks_like_german_tax_number(*e.seller_tax_number)) return false;
  if (e.tax_representative_vat_id) {
    std::string representative = master_data::trim_text(*e.tax_representative_vat_id);
    for (char& c : representative)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (representative.starts_with("DE")) return false;
  }
  return true;
}

bool matches_either_text(const OwnIdentity& own, const std::optional<std::string>& vat_id,
                         const std::optional<std::string>& tax_number) {
  if (!own.vatId.empty() && vat_id && normalized_identity(*vat_id) == own.vatId) return true;
  return !own.taxNumber.empty() && tax_number && normalized_identity(*tax_number) == own.taxNumber;
}

Result<OwnIdentity> read_own_identity(database::Connection& connection) {
  OwnIdentity own;
  const auto stored = TRY(database::read_setting(connection, "invoice_profile"));
  if (!stored) return own;
  auto profile = records::parse_json(*stored);
  if (!profile || !profile->is_object()) return own;
  const auto text_of = [&](std::string_view key) {
    const records::Value* value = profile->find(key);
    return value != nullptr && value->is_string() ? normalized_identity(value->as_string()) : std::string();
  };
  own.vatId = text_of("vatId");
  own.taxNumber = text_of("taxNumber");
  return own;
}

void clear_vat_assignment(Receipt& receipt) {
  receipt.taxCase = "unassigned";
  receipt.netAmount = receipt.grossAmount;
  receipt.vatAmount = 0;
  receipt.deductibleVatAmount = 0;
  receipt.vatAmountEur.reset();
  receipt.vatSplits.reset();
}

std::optional<std::string> purpose_from_lines(
    const std::vector<invoice_import::ImportedEInvoiceLine>& lines) {
  std::optional<std::string> first;
  for (const auto& line : lines) {
    auto text = first_line_of(line.description);
    if (!text) continue;
    if (!first) {
      first = std::move(text);
    } else if (*text != *first) {
      return std::nullopt;
    }
  }
  if (!first) return std::nullopt;
  std::string purpose = master_data::trim_text(first_characters(*first, 100));
  if (purpose.empty()) return std::nullopt;
  return purpose;
}

Status complete_receipt_from_e_invoice(database::Connection& connection, Receipt& r,
                                       const ImportedEInvoice& e) {
  const OwnIdentity own = TRY(read_own_identity(connection));
  std::vector<std::string> notes;

  const bool credit = is_one_of(e.type_code, kRecipientCreditCodes) &&
                      !matches_either_text(own, e.buyer_vat_id, std::nullopt);
  const bool income = credit || matches_either_text(own, e.seller_vat_id, e.seller_tax_number);
  if (income) {
    r.kind = "income";
    r.category = "Dienstleistungen";
    // A private share belongs to expenses only; the import's 0 would be refused.
    r.privatePercent.reset();
    if (e.buyer_name) r.vendor = *e.buyer_name;
    notes.emplace_back(kSelfBillingNote);
  } else if (e.seller_name) {
    r.vendor = *e.seller_name;
  }
  if (e.invoice_number) r.invoiceNumber = *e.invoice_number;
  if (e.invoice_date) r.invoiceDate = *e.invoice_date;
  r.dueDate = e.due_date;
  r.serviceDate = e.service_date;
  r.serviceEndDate = e.service_end_date;
  r.purpose = purpose_from_lines(e.lines);
  const bool standard = TRY(standard_tax_model(connection, r));
  if (e.currency) r.currency = *e.currency;
  if (e.net_amount) r.netAmount = *e.net_amount;
  if (e.vat_amount) r.vatAmount = *e.vat_amount;
  r.vatRate = e.vat_rate;
  r.vatSplits = e.vat_splits;
  if (e.tax_case) {
    r.taxCase = *e.tax_case;
    if (r.taxCase == "tax-exempt" || r.taxCase == "small-business") r.vatRate = 0.0;
  }
  const bool foreign_vat = is_foreign_seller_without_german_vat_id(e) && !income && r.vatAmount != 0;
  const bool unusual = has_unusual_rate(r);
  r.deductibleVatAmount = standard && !unusual && !income && !foreign_vat ? r.vatAmount : 0;
  if (foreign_vat && !unusual)
    notes.push_back(std::string(kForeignSellerNote) + (standard ? " und 67" : "") + ").");
  if (e.gross_amount) r.grossAmount = *e.gross_amount;
  if (tax::needs_eur_vat_amount(r)) r.vatAmountEur = e.vat_amount_eur;
  if (r.taxCase == "reverse-charge" && r.vatAmount == 0 && !income) {
    r.vatRate = 19.0;
    const std::int64_t net_cents = records::round_to_cents(r.netAmount * 100);
    r.vatAmount =
        static_cast<double>(records::round_to_cents(static_cast<double>(net_cents) * 19 / 100)) / 100;
    r.deductibleVatAmount = standard ? r.vatAmount : 0;
  }
  if (is_one_of(e.type_code, kCorrectionCodes)) {
    clear_vat_assignment(r);
    notes.push_back(correction_note(credit, e.referenced_invoice_number));
  }
  if (e.prepaid_amount && *e.prepaid_amount > 0) {
    if (r.vatAmount != 0) clear_vat_assignment(r);
    notes.push_back(prepaid_note(e, r.currency));
  }
  r.notes.clear();
  for (std::size_t i = 0; i < notes.size(); ++i) r.notes += (i ? "\n" : "") + notes[i];
  return {};
}

}  // namespace moraven::intake
