/*
 * Turns a finished VAT statement into ELSTER data. build_vat_return_data checks the period and the
 * blocking hints, writes each statement field as one or two items of code and value, sorts them by
 * number and joins them into the tax case. build_ustva then checks the year and wraps that text in
 * the advance-return frame and the transfer envelope; a caller with a tax case of its own can
 * enter there. The first check that fails ends the build with its message.
 */
#include "elster/vat_return_xml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "elster/xml_text.hpp"
#include "i18n/translate.hpp"
#include "tax/dates.hpp"

namespace moraven::elster {

namespace {

struct Item {
  std::string code;
  std::string value;
};

constexpr std::array<std::string_view, 5> kCentCodes = {"61", "62", "66", "67", "39"};

bool written_in_cents(std::string_view code) { return std::ranges::find(kCentCodes, code) != kCentCodes.end(); }

// The code as an unsigned 32-bit number, an optional leading "+" allowed.
std::optional<std::uint32_t> code_number(std::string_view code) {
  // from_chars accepts no plus sign, so it is cut off first. "+" alone, "35a" and a number beyond
  // 32 bits all give no number.
  if (code.starts_with('+')) code.remove_prefix(1);
  if (code.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
  if (error != std::errc() || end != code.data() + code.size()) return std::nullopt;
  return value;
}

std::string period_code(const tax::Period& period) {
  // Quarter 2 gives "42", while March gives "03" with its leading zero.
  if (period.kind == tax::PeriodKind::quarter) return std::to_string(40 + period.number);
  return fmt::format("{:02}", period.number);
}

}  // namespace

std::string format_cents_point(std::int64_t cents) {
  // Negating the lowest 64-bit value would overflow, so one is added before the sign change and
  // given back in unsigned arithmetic. The sign is written apart from the euros because -5 cents
  // have 0 euros, which would lose it.
  const std::uint64_t magnitude =
      cents < 0 ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
  return fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", magnitude / 100, magnitude % 100);
}

std::string whole_euros(std::int64_t cents) { return std::to_string(cents / 100); }

Result<DeclarationData> build_vat_return_data(const VatStatement& statement, const tax::Period& period,
                                              const Sender& sender, const TransferSettings& settings) {
  if (period.kind == tax::PeriodKind::year || period.kind == tax::PeriodKind::short_fiscal_year) {
    return fail(std::string("A VAT return covers a month or a quarter."));
  }
  const std::string zeitraum = period_code(period);
  if (auto blocked = first_blocking_hint_error(statement)) return fail(std::move(*blocked));

  std::vector<Item> items{{"09", settings.manufacturerId}};
  if (settings.corrected) items.push_back({"10", "1"});
  for (const auto& field : statement.fields) {
    // A code such as "35/36" holds a base and a tax in one field and becomes two items: 12345 and
    // 1975 cents give 123 for Kz 35 and 19.75 for Kz 36.
    if (const auto slash = field.code.find('/'); slash != std::string::npos) {
      items.push_back({field.code.substr(0, slash), whole_euros(field.baseCents.value_or(0))});
      items.push_back({field.code.substr(slash + 1), format_cents_point(field.taxCents.value_or(0))});
    } else if (field.date) {
      auto date = tax::german_date(*field.date);
      if (!date) return fail("Invalid date of Kz " + field.code);
      items.push_back({field.code, std::move(*date)});
    } else if (written_in_cents(field.code)) {
      // The tax is preferred; the base is written only when the field has no tax.
      items.push_back({field.code, format_cents_point(field.taxCents.value_or(field.baseCents.value_or(0)))});
    } else {
      items.push_back({field.code, whole_euros(field.baseCents.value_or(0))});
    }
  }
  items.push_back({"83", format_cents_point(statement.balance.taxCents.value_or(0))});
  // Codes that are no number come last, in the order they were added.
  std::ranges::stable_sort(items, {}, [](const Item& item) {
    // The fallback key is 4294967296, one above the largest 32-bit code, which is why the key
    // needs 64 bits.
    const auto number = code_number(item.code);
    return number ? std::uint64_t{*number} : std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;
  });

  std::string tax_case = "<Umsatzsteuervoranmeldung>";
  tax_case += fmt::format("<Jahr>{}</Jahr><Zeitraum>{}</Zeitraum><Steuernummer>{}</Steuernummer>", period.year,
                          zeitraum, escape_xml_text(sender.taxNumber));
  for (const auto& item : items) tax_case += fmt::format("<Kz{0}>{1}</Kz{0}>", item.code, escape_xml_text(item.value));
  tax_case += "</Umsatzsteuervoranmeldung>";
  return build_ustva(period.year, tax_case, sender, settings);
}

Result<DeclarationData> build_ustva(std::int32_t year, std::string_view tax_case, const Sender& sender,
                                    const TransferSettings& settings) {
  if (year != 2026 && year != 2027) {
    return fail(i18n::translate("core-accounting.elsterVatReturnYear", {{"year", std::to_string(year)}}));
  }
  const std::string year_text = std::to_string(year);
  std::string payload = fmt::format(
      R"(<Anmeldungssteuern xmlns="http://finkonsens.de/elster/elsteranmeldung/ustva/v{0}" version="{0}">)",
      year_text);
  payload += fmt::format("<Erstellungsdatum>{}</Erstellungsdatum>", escape_xml_text(settings.creationDate));
  payload += fmt::format("<DatenLieferant><Name>{}</Name><Strasse>{}</Strasse><PLZ>{}</PLZ><Ort>{}</Ort></DatenLieferant>",
                         escape_xml_text(sender.name), escape_xml_text(sender.street),
                         escape_xml_text(sender.postalCode), escape_xml_text(sender.city));
  payload += "<Steuerfall>";
  // The tax case is markup already and goes in as it is, so the caller must have escaped the
  // values inside it.
  payload += tax_case;
  payload += "</Steuerfall></Anmeldungssteuern>";
  const EnvelopeHeader header{"ElsterAnmeldung", "UStVA", "F", tax_office_of(sender.taxNumber), std::nullopt};
  return DeclarationData{build_elster_envelope(header, sender, settings, payload), "UStVA_" + year_text};
}

}  // namespace moraven::elster
