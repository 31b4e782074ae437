/*
 * Turns a period review and the list of packaged files into the text of the manifest. The structs
 * hold the values, mostly with fixed defaults, and the json_form specializations tie each member
 * to its JSON key. package_manifest_text fills one PackageManifest and hands it to the sorted JSON
 * writer. The specializations stand between the structs and that function because a template must
 * be specialized before its first use.
 */
#include "exports/package_manifest.hpp"

#include <algorithm>

namespace moraven::exports {

namespace {

// Built entirely from these defaults; package_manifest_text decides only whether the block is
// present.
struct ManifestDatev {
  std::string acceptance = "Import durch Steuerberatung noch erforderlich";
  std::string dataCategory = "Buchungsstapel";
  std::string format = "DATEV-Format";
  int formatVersion = accounting::datev_batch_format_version;
};

// Only ruleVersion is filled from the review; the other two state that the data is prepared by
// hand and was not transmitted.
struct ManifestElster {
  std::string mode = "manual-preparation";
  std::string ruleVersion;
  bool transmitted = false;
};

struct ManifestPeriod {
  std::string from;
  std::string key;
  std::string kind;
  std::string to;
};

// Members with a default hold for each manifest written here; the rest is filled in by
// package_manifest_text. The two optional blocks stay empty unless the review or the files call
// for them.
struct PackageManifest {
  std::string createdAt;
  std::optional<ManifestDatev> datev;
  std::optional<ManifestElster> elster;
  std::vector<PackageFileEntry> files;
  int formatVersion = kPackageFormatVersion;
  std::vector<std::string> limitations;
  std::uint64_t openIssues = 0;
  ManifestPeriod period;
  std::string product = "Moraven";
  std::string taxYear;
};

}  // namespace

}  // namespace moraven::exports

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<exports::PackageFileEntry> = record("PackageFileEntry", Strict,
    always("bytes", &exports::PackageFileEntry::bytes),
    always("kind", &exports::PackageFileEntry::kind),
    always("path", &exports::PackageFileEntry::path),
    optional("receiptId", &exports::PackageFileEntry::receiptId),
    always("sha256", &exports::PackageFileEntry::sha256));
template <>
inline constexpr auto json_form<exports::ManifestDatev> = record("ManifestDatev", Strict,
    always("acceptance", &exports::ManifestDatev::acceptance),
    always("dataCategory", &exports::ManifestDatev::dataCategory),
    always("format", &exports::ManifestDatev::format),
    always("formatVersion", &exports::ManifestDatev::formatVersion));
template <>
inline constexpr auto json_form<exports::ManifestElster> = record("ManifestElster", Strict,
    always("mode", &exports::ManifestElster::mode),
    always("ruleVersion", &exports::ManifestElster::ruleVersion),
    always("transmitted", &exports::ManifestElster::transmitted));
template <>
inline constexpr auto json_form<exports::ManifestPeriod> = record("ManifestPeriod", Strict,
    always("from", &exports::ManifestPeriod::from),
    always("key", &exports::ManifestPeriod::key),
    always("kind", &exports::ManifestPeriod::kind),
    always("to", &exports::ManifestPeriod::to));
// A new member of PackageManifest reaches the text only if it is listed here too.
template <>
inline constexpr auto json_form<exports::PackageManifest> = record("PackageManifest", Strict,
    always("createdAt", &exports::PackageManifest::createdAt),
    unless_absent("datev", &exports::PackageManifest::datev),
    unless_absent("elster", &exports::PackageManifest::elster),
    always("files", &exports::PackageManifest::files),
    always("formatVersion", &exports::PackageManifest::formatVersion),
    always("limitations", &exports::PackageManifest::limitations),
    always("openIssues", &exports::PackageManifest::openIssues),
    always("period", &exports::PackageManifest::period),
    always("product", &exports::PackageManifest::product),
    always("taxYear", &exports::PackageManifest::taxYear));
// clang-format on
}  // namespace moraven::records

namespace moraven::exports {

// `files` is taken by value, so it can be sorted and moved from without changing the caller's
// list.
std::string package_manifest_text(const accounting::PeriodReview& review, std::vector<PackageFileEntry> files,
                                  const std::string& created_at) {
  // Makes the text independent of the order in which files were collected. Strings compare byte by
  // byte, so "B.pdf" comes before "a.pdf".
  std::ranges::sort(files, {}, &PackageFileEntry::path);
  PackageManifest manifest;
  manifest.createdAt = created_at;
  // Must look at `files` before they are moved into the manifest below. One booking batch is
  // enough for the block.
  if (std::ranges::any_of(files, [](const PackageFileEntry& f) { return f.kind == "datev-booking-batch"; }))
    manifest.datev = ManifestDatev{};
  // Without a rule version in the review there is no ELSTER block at all, rather than one with an
  // empty version.
  if (review.review.elsterRuleVersion) manifest.elster = ManifestElster{.ruleVersion = *review.review.elsterRuleVersion};
  manifest.files = std::move(files);
  manifest.limitations = {"Vorbereitende Buchhaltung; keine Steuerberatung.",
                          "Keine direkte DATEV- oder ELSTER-Übertragung.",
                          "Der technische Export ersetzt keine Verfahrensdokumentation oder organisatorischen "
                          "Aufbewahrungspflichten."};
  // Counts the blockers alone: a review with two of them gives openIssues 2, one without any gives
  // 0.
  manifest.openIssues = review.blockers.size();
  manifest.period = {.from = review.review.periodStart,
                     .key = review.review.period,
                     .kind = std::string(accounting::available_period_kind(review.period)),
                     .to = review.review.periodEnd};
  manifest.taxYear = review.review.taxYear;
  // The writer sorts the keys, so the order of members above has no effect on the text.
  return records::write_json_sorted(manifest, records::Layout::indented);
}

}  // namespace moraven::exports
