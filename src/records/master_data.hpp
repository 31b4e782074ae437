#pragma once
// Master data: partners (customers and suppliers) with their VAT-ID
// confirmation and the places where their invoices show key values, and the
// service catalogue.

#include <cstdint>
#include <optional>
#include <string>

#include "records/form_helpers.hpp"
#include "records/json.hpp"

namespace moraven::records {

enum class PartnerRole { customer, supplier, both };

// One area on one page of a document; positions are fractions of the page.
struct ReadingSpot {
  std::string label;
  std::uint8_t page = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const ReadingSpot&, const ReadingSpot&) = default;
};

struct ReadingTemplate {
  std::optional<ReadingSpot> vendor;
  std::optional<ReadingSpot> invoiceDate;
  std::optional<ReadingSpot> invoiceNumber;
  std::optional<ReadingSpot> grossAmount;
  std::optional<ReadingSpot> dueDate;
  friend bool operator==(const ReadingTemplate&, const ReadingTemplate&) = default;
};

enum class VatFieldMatch { match, mismatch, notRequested, notProvided };

// The result of a qualified confirmation of a partner's VAT-ID.
struct VatConfirmation {
  std::string vatId;
  std::string requester;
  std::string checkedAt;
  std::string status;
  bool valid = false;
  std::optional<VatFieldMatch> name;
  std::optional<VatFieldMatch> street;
  std::optional<VatFieldMatch> postalCode;
  std::optional<VatFieldMatch> city;
  std::optional<std::string> validFrom;
  std::optional<std::string> validTo;
  std::optional<std::string> reference;
  friend bool operator==(const VatConfirmation&, const VatConfirmation&) = default;
};

// A partner: customer, supplier or both.
struct Customer {
  PartnerRole role = PartnerRole::customer;
  std::string id;
  std::string name;
  std::string contactName;
  std::string street;
  std::string postalCode;
  std::string city;
  std::string country;
  std::string email;
  std::string vatId;
  std::string website;
  std::string iban;
  std::string notes;
  std::string logo;
  std::optional<ReadingTemplate> reading;
  std::optional<VatConfirmation> vatConfirmation;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> archivedAt;
  std::optional<std::string> mergedInto;
  friend bool operator==(const Customer&, const Customer&) = default;
};

// One entry of the service catalogue; prices are net decimals.
struct Service {
  std::string id;
  std::string description;
  std::string details;
  std::string unit;
  double unitPrice = 0;
  double vatRate = 0;
  double discountPercent = 0;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> archivedAt;
  std::optional<std::string> mergedInto;
  friend bool operator==(const Service&, const Service&) = default;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_codes<PartnerRole> = codes("customer", "supplier", "both");
template <>
inline constexpr auto json_codes<VatFieldMatch> = codes("match", "mismatch", "notRequested", "notProvided");

// The label comes first but may be left out of objects; the array form
// always holds all six elements.
template <>
inline constexpr auto json_form<ReadingSpot> = record("ReadingSpot", Strict,
    unless_empty("label", &ReadingSpot::label),
    always("page", &ReadingSpot::page),
    always("x", &ReadingSpot::x),
    always("y", &ReadingSpot::y),
    always("width", &ReadingSpot::width),
    always("height", &ReadingSpot::height));

template <>
inline constexpr auto json_form<ReadingTemplate> = record("ReadingTemplate", Strict,
    unless_absent("vendor", &ReadingTemplate::vendor),
    unless_absent("invoiceDate", &ReadingTemplate::invoiceDate),
    unless_absent("invoiceNumber", &ReadingTemplate::invoiceNumber),
    unless_absent("grossAmount", &ReadingTemplate::grossAmount),
    unless_absent("dueDate", &ReadingTemplate::dueDate));

template <>
inline constexpr auto json_form<VatConfirmation> = record("VatConfirmation", Strict,
    always("vatId", &VatConfirmation::vatId),
    always("requester", &VatConfirmation::requester),
    always("checkedAt", &VatConfirmation::checkedAt),
    always("status", &VatConfirmation::status),
    always("valid", &VatConfirmation::valid),
    unless_absent("name", &VatConfirmation::name),
    unless_absent("street", &VatConfirmation::street),
    unless_absent("postalCode", &VatConfirmation::postalCode),
    unless_absent("city", &VatConfirmation::city),
    unless_absent("validFrom", &VatConfirmation::validFrom),
    unless_absent("validTo", &VatConfirmation::validTo),
    unless_absent("reference", &VatConfirmation::reference));

// `archivedAt` and `mergedInto` are written as null and need their elements
// in the array form, so every array shorter than 20 elements is refused.
template <>
inline constexpr auto json_form<Customer> = record("Customer", Strict,
    always("role", &Customer::role),
    always("id", &Customer::id),
    always("name", &Customer::name),
    unless_empty("contactName", &Customer::contactName),
    always("street", &Customer::street),
    always("postalCode", &Customer::postalCode),
    always("city", &Customer::city),
    always("country", &Customer::country),
    always("email", &Customer::email),
    always("vatId", &Customer::vatId),
    unless_empty("website", &Customer::website),
    unless_empty("iban", &Customer::iban),
    unless_empty("notes", &Customer::notes),
    unless_empty("logo", &Customer::logo),
    unless_absent("reading", &Customer::reading),
    unless_absent("vatConfirmation", &Customer::vatConfirmation),
    always("createdAt", &Customer::createdAt),
    always("updatedAt", &Customer::updatedAt),
    optional("archivedAt", &Customer::archivedAt),
    optional("mergedInto", &Customer::mergedInto));

template <>
inline constexpr auto json_form<Service> = record("Service", Strict,
    always("id", &Service::id),
    always("description", &Service::description),
    always("details", &Service::details),
    always("unit", &Service::unit),
    always("unitPrice", &Service::unitPrice),
    always("vatRate", &Service::vatRate),
    always("discountPercent", &Service::discountPercent),
    always("createdAt", &Service::createdAt),
    always("updatedAt", &Service::updatedAt),
    optional("archivedAt", &Service::archivedAt),
    optional("mergedInto", &Service::mergedInto));

// clang-format on

}  // namespace moraven::records
