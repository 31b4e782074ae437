/*
 * Builds the support report from the workspace overview's JSON text and the log's recent events,
 * then derives the online form from it. The small lookup helpers pass a missing value along as
 * null or a default, so an overview that lacks sections still yields a report, and only text that
 * does not parse as JSON makes the build fail.
 */
#include "support/report.hpp"

#include "database/schema.hpp"
#include "updates/config.hpp"

namespace moraven::support {
namespace {

// The part of the window's application configuration the report reads: the
// build number, kept in the same section on every platform.
constexpr std::string_view application_configuration = R"JSON({
  "productName": "Moraven",
  "identifier": "de.moraven.organizer",
  "bundle": {
    "macOS": { "bundleVersion": "106" }
  }
}
)JSON";

// Accepts null and returns null for a non-object, so lookups can be nested unchecked. With no
// "settings" section, the lookup of "storageKind" inside it is null too. The result points into
// the parsed value, which must outlive it.
const records::Value* member(const records::Value* value, std::string_view key) {
  return value != nullptr && value->is_object() ? value->as_object().find(key) : nullptr;
}

// Zero also stands for a missing or unreadable number, so a 0 in the report does not prove that
// the overview said 0.
std::uint64_t count_of(const records::Value* value) {
  if (value == nullptr) return 0;
  auto n = records::read_value<std::uint64_t>(*value);
  return n ? *n : 0;
}

std::optional<std::string> text_of(const records::Value* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

}  // namespace

std::string app_version_label(std::string_view configuration, std::string_view version) {
  auto parsed = records::parse_json(configuration);
  if (!parsed) return std::string(version);
  // The build number has to be a JSON string: "106" in quotes is used, a bare 106 leaves the
  // version alone.
  auto build = text_of(member(member(member(&*parsed, "bundle"), "macOS"), "bundleVersion"));
  if (!build) return std::string(version);
  return std::string(version) + " (" + *build + ")";
}

std::string app_version_label() {
  return app_version_label(application_configuration, updates::built_program_version());
}

Result<SupportReport> build_support_report(std::string_view overview_json,
                                           const diagnostics::RecentDiagnostics& recent) {
  auto overview = TRY(records::parse_json(overview_json));
  const records::Value* root = &overview;
  SupportReport report;
  report.product = "Moraven";
  report.appVersion = app_version_label();
  report.databaseSchema = database::kCurrentSchemaVersion;
  // The format numbers here are literals, unlike the schema number above, and have to be edited by
  // hand when a format changes.
  report.backupFormat = 2;
  report.syncFormat = 1;
  report.receiptEventFormat = 39;
  report.platform = {"linux", "x86_64"};

  const records::Value* storage = member(root, "storage");
  report.data.storageKind = text_of(member(member(root, "settings"), "storageKind")).value_or("");
  const records::Value* writable = member(storage, "writable");
  // Anything but a JSON boolean counts as not writable, even the string "true".
  report.data.writable = writable != nullptr && writable->is_bool() && writable->as_bool();
  report.data.receiptCount = count_of(member(root, "receiptCount"));
  report.data.originalCount = count_of(member(storage, "fileCount"));
  report.data.originalBytes = count_of(member(storage, "fileBytes"));

  const records::Value* sync = member(root, "sync");
  report.sync.provider = text_of(member(sync, "provider"));
  // A sync section with a location but no provider is reported as "folderVault". This must precede
  // the next line, which derives connected from the provider; in the other order such a vault
  // would show as not connected.
  if (!report.sync.provider && text_of(member(sync, "location"))) report.sync.provider = "folderVault";
  report.sync.connected = report.sync.provider.has_value();
  report.sync.pendingEvents = count_of(member(sync, "pendingEvents"));
  report.sync.conflicts = count_of(member(sync, "conflicts"));

  report.ocr = {std::nullopt, "tesseract-deu+eng"};
  // The log's own count, which is not computed from the length of the event list.
  report.diagnostics.retainedEvents = recent.count;
  report.diagnostics.recentEvents = recent.events;
  return report;
}

// Copies field by field because the two report forms are unrelated types to the compiler. A field
// added to the report keeps its default online until it is copied here too.
OnlineSupportReport online_form(const SupportReport& report) {
  OnlineSupportReport online;
  online.product = report.product;
  online.appVersion = report.appVersion;
  online.databaseSchema = report.databaseSchema;
  online.backupFormat = report.backupFormat;
  online.syncFormat = report.syncFormat;
  online.receiptEventFormat = report.receiptEventFormat;
  online.platform = report.platform;
  online.data = report.data;
  online.sync = report.sync;
  online.ocr = report.ocr;
  online.diagnostics.retainedEvents = report.diagnostics.retainedEvents;
  // The values are matched to DiagnosticCode by position. Several are strings, so a swapped pair
  // would still compile.
  for (const auto& event : report.diagnostics.recentEvents)
    online.diagnostics.recentEvents.push_back({event.id, event.occurredAt, event.level, event.area,
                                               event.action, event.provider, event.operationId});
  return online;
}

}  // namespace moraven::support
