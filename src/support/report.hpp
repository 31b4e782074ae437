/*
 * Defines the report once as a template over its event type, so that the full and the online form
 * share their other fields and differ in whether events carry a message. The json_form
 * specialisations at the end tie each member to its JSON key. A new report field therefore touches
 * the struct, its json_form and online_form in the source file. The specialisations stand beside
 * the types because C++ requires them to be declared before a use would instantiate them.
 */
#pragma once
// The support report: versions, platform, the workspace's size, the vault's
// state, the text recognition on offer and the newest diagnostic events
// (with their redacted messages, or as bare codes in the form that leaves
// the machine).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "diagnostics/log.hpp"
#include "records/json.hpp"

namespace moraven::support {

// Filled by position as {os, architecture}; both are strings, so reordering them would swap the
// values without an error.
struct ReportPlatform {
  std::string os;
  std::string architecture;
};

// The defaults double as the answer for missing data: build_support_report leaves an empty kind,
// false or 0 where the overview has no usable value.
struct DataStatus {
  std::string storageKind;
  bool writable = false;
  std::uint64_t receiptCount = 0;
  std::uint64_t originalCount = 0;
  std::uint64_t originalBytes = 0;
};

struct SyncStatus {
  // True exactly when build_support_report found or derived a provider; it does not tell whether a
  // sync has succeeded.
  bool connected = false;
  // Holds "folderVault" when the overview names a location but no provider.
  std::optional<std::string> provider;
  std::uint64_t pendingEvents = 0;
  std::uint64_t conflicts = 0;
};

struct OcrStatus {
  // Left empty by build_support_report, which sets only the fallback.
  std::optional<std::string> nativeEngine;
  std::string offlineFallback;
};

// A diagnostic event without its message.
struct DiagnosticCode {
  // The member order matters, since online_form fills this struct by position.
  std::string id;
  std::string occurredAt;
  diagnostics::DiagnosticLevel level = diagnostics::DiagnosticLevel::info;
  std::string area;
  std::string action;
  std::optional<std::string> provider;
  std::optional<std::string> operationId;
};

// Event is the full diagnostic event or the DiagnosticCode without a message.
template <class Event>
struct DiagnosticsStatusOf {
  // Comes from the log's count and is passed on unchanged to the online form, so it need not equal
  // the number of events listed.
  std::uint64_t retainedEvents = 0;
  std::vector<Event> recentEvents;
};

template <class Event>
struct SupportReportOf {
  std::string product;
  std::string appVersion;
  std::int64_t databaseSchema = 0;
  // The three format numbers are single bytes, so they can go no higher than 255.
  std::uint8_t backupFormat = 0;
  std::uint8_t syncFormat = 0;
  std::uint8_t receiptEventFormat = 0;
  ReportPlatform platform;
  DataStatus data;
  SyncStatus sync;
  OcrStatus ocr;
  DiagnosticsStatusOf<Event> diagnostics;
};

using SupportReport = SupportReportOf<diagnostics::DiagnosticEvent>;
using OnlineSupportReport = SupportReportOf<DiagnosticCode>;

// "2.0.0 (106)": the version and the build number of the embedded
// application configuration, or the version alone.
[[nodiscard]] std::string app_version_label(std::string_view configuration, std::string_view version);
// Uses the configuration embedded in the source file and the version the program was built with.
[[nodiscard]] std::string app_version_label();

// The report from the workspace overview (its JSON text) and the log's share.
[[nodiscard]] Result<SupportReport> build_support_report(std::string_view overview_json,
                                                         const diagnostics::RecentDiagnostics& recent);
// Leaves the given report unchanged. An event keeps its identifiers, time, level, area, action and
// provider; the message is what falls away.
[[nodiscard]] OnlineSupportReport online_form(const SupportReport& report);

}  // namespace moraven::support

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<support::ReportPlatform> = record("Platform", Strict,
    always("os", &support::ReportPlatform::os),
    always("architecture", &support::ReportPlatform::architecture));
// The keys are written out as text, so renaming a C++ member does not rename its key in the JSON.
template <>
inline constexpr auto json_form<support::DataStatus> = record("DataStatus", Strict,
    always("storageKind", &support::DataStatus::storageKind),
    always("writable", &support::DataStatus::writable),
    always("receiptCount", &support::DataStatus::receiptCount),
    always("originalCount", &support::DataStatus::originalCount),
    always("originalBytes", &support::DataStatus::originalBytes));
// The provider is the one std::optional member here and is listed with optional; the plain members
// use always.
template <>
inline constexpr auto json_form<support::SyncStatus> = record("SyncStatus", Strict,
    always("connected", &support::SyncStatus::connected),
    optional("provider", &support::SyncStatus::provider),
    always("pendingEvents", &support::SyncStatus::pendingEvents),
    always("conflicts", &support::SyncStatus::conflicts));
template <>
inline constexpr auto json_form<support::OcrStatus> = record("OcrStatus", Strict,
    optional("nativeEngine", &support::OcrStatus::nativeEngine),
    always("offlineFallback", &support::OcrStatus::offlineFallback));
// Has no entry for a message, matching the struct. A member added there needs a line here as well.
template <>
inline constexpr auto json_form<support::DiagnosticCode> = record("DiagnosticCode", Strict,
    always("id", &support::DiagnosticCode::id),
    always("occurredAt", &support::DiagnosticCode::occurredAt),
    always("level", &support::DiagnosticCode::level),
    always("area", &support::DiagnosticCode::area),
    always("action", &support::DiagnosticCode::action),
    optional("provider", &support::DiagnosticCode::provider),
    optional("operationId", &support::DiagnosticCode::operationId));
// A partial specialisation, so one definition serves both event types.
template <class E>
inline constexpr auto json_form<support::DiagnosticsStatusOf<E>> = record("DiagnosticsStatus", Strict,
    always("retainedEvents", &support::DiagnosticsStatusOf<E>::retainedEvents),
    always("recentEvents", &support::DiagnosticsStatusOf<E>::recentEvents));
// Both report forms share this definition and the record name "SupportReport"; the difference
// between them lies in the type of the events inside diagnostics.
template <class E>
inline constexpr auto json_form<support::SupportReportOf<E>> = record("SupportReport", Strict,
    always("product", &support::SupportReportOf<E>::product),
    always("appVersion", &support::SupportReportOf<E>::appVersion),
    always("databaseSchema", &support::SupportReportOf<E>::databaseSchema),
    always("backupFormat", &support::SupportReportOf<E>::backupFormat),
    always("syncFormat", &support::SupportReportOf<E>::syncFormat),
    always("receiptEventFormat", &support::SupportReportOf<E>::receiptEventFormat),
    always("platform", &support::SupportReportOf<E>::platform),
    always("data", &support::SupportReportOf<E>::data),
    always("sync", &support::SupportReportOf<E>::sync),
    always("ocr", &support::SupportReportOf<E>::ocr),
    always("diagnostics", &support::SupportReportOf<E>::diagnostics));
// clang-format on
}  // namespace moraven::records
