/*
 * Decides whether stored data can be read by comparing its version with one table of oldest and
 * current versions. The checks for events and for a vault's compatibility file draw on that table,
 * and so does the file this program writes itself. A version that is too new becomes an error text
 * with a machine-readable first line, which `parse_update_required` can turn back into the
 * component and version. The compatibility file is named by the hash of its bytes, so its name has
 * to be computed from the final serialised text.
 */
#include "formats/formats.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>

#include "i18n/translate.hpp"

namespace moraven::formats {

namespace {

// Serves both as the upper end of the range and as the `formatVersion` written to the policy, so
// raising it also changes the file's bytes and name.
constexpr std::uint64_t compatibility_current = 5;

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string out;
  out.reserve(length * 2);
  // Two digits per byte, leading zero kept: the 32 bytes of SHA-256 give 64 characters.
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string invalid_file() { return i18n::translate("core-storage.invalidCompatibilityFile"); }
std::string invalid_version() { return i18n::translate("core-storage.invalidCompatibilityVersion"); }

}  // namespace

std::string compatibility_file_name(std::string_view bytes) {
  return fmt::format("compatibility/{}.json", sha256_hex(bytes));
}

// Both ends are inclusive. Raising a `current` makes programs with the lower value refuse the new
// data; raising an `oldest` gives up reading data below it.
FormatRange format_range(FormatComponent component) {
  switch (component) {
    case FormatComponent::database:
      return {39, 47};
    case FormatComponent::vault:
      return {1, 1};
    case FormatComponent::vaultIdentity:
      return {1, 1};
    case FormatComponent::receiptEvents:
      return {26, 39};
    case FormatComponent::workspaceEvents:
      return {22, 41};
    case FormatComponent::masterEvents:
      return {5, 10};
    case FormatComponent::paymentEvents:
      return {8, 11};
    case FormatComponent::filingEvents:
      return {1, 5};
    case FormatComponent::bankEvents:
      return {1, 3};
    case FormatComponent::taxEvents:
      return {1, 2};
    case FormatComponent::compatibility:
      return {2, compatibility_current};
  }
  // Reached only by a value outside the enum; the range 0 to 0 then makes any version above 0 too
  // new.
  return {};
}

Status format_too_new_check(FormatComponent component, std::uint64_t version) {
  if (version > format_range(component).current) return fail(update_required_error({component, version}));
  return {};
}

std::string format_too_old_error(std::uint64_t version) {
  return i18n::translate("core-storage.earlierFormat", {{"version", version}});
}

// For receipt events, 26 to 39 pass, 40 gives the update-required error and 25 the earlier-format
// text.
Status check_format_version(FormatComponent component, std::uint64_t version) {
  TRY(format_too_new_check(component, version));
  if (version < format_range(component).oldest) return fail(format_too_old_error(version));
  return {};
}

// `version` comes from the caller and is not read from the event. The check precedes the stamp, so
// a refused event keeps its own number.
Status accept_event_format(FormatComponent component, std::uint64_t version, records::Value& event) {
  TRY(check_format_version(component, version));
  // A value that is not an object passes without a stamp.
  if (event.is_object())
    event.as_object().set("formatVersion", records::Value(format_range(component).current));
  return {};
}

// The JSON has to stay on one line, because the parser takes the first line feed as its end.
std::string update_required_error(const RequiredUpdate& update) {
  return fmt::format(
      "{}{}\n{}", update_required_marker, records::write_json(update),
      i18n::translate("core-storage.incompatibleFormat", {{"version", update.requiredVersion}}));
}

std::optional<RequiredUpdate> parse_update_required(std::string_view error_text) {
  if (!error_text.starts_with(update_required_marker)) return std::nullopt;
  auto rest = error_text.substr(update_required_marker.size());
  // Without a line feed, `find` gives npos and the whole rest is taken as the JSON.
  auto line = rest.substr(0, rest.find('\n'));
  auto parsed = records::read_json<RequiredUpdate>(line);
  if (!parsed) return std::nullopt;
  return *parsed;
}

CompatibilityFile compatibility_policy_json() {
  auto current = [](FormatComponent c) { return format_range(c).current; };
  Policy policy{
      .formatVersion = current(FormatComponent::compatibility),
      .vault = current(FormatComponent::vault),
      .receiptEvents = current(FormatComponent::receiptEvents),
      .workspaceEvents = current(FormatComponent::workspaceEvents),
      .masterEvents = current(FormatComponent::masterEvents),
      .paymentEvents = current(FormatComponent::paymentEvents),
      .filingEvents = current(FormatComponent::filingEvents),
      .bankEvents = current(FormatComponent::bankEvents),
      .taxEvents = current(FormatComponent::taxEvents),
  };
  // Serialised once, so that the hash and the stored bytes belong to the same text.
  auto bytes = records::write_json(policy);
  auto name = compatibility_file_name(bytes);
  return {std::move(name), std::move(bytes)};
}

Status check_vault_compatibility(std::string_view name, std::string_view bytes) {
  // The hash comes first: bytes that do not match their name are refused before being parsed.
  if (name != compatibility_file_name(bytes)) return fail(invalid_file());
  auto tree = records::parse_json(bytes);
  if (!tree) return fail(invalid_file());
  const records::Value* version = tree->is_object() ? tree->find("formatVersion") : nullptr;
  // 5.0 and -1 are numbers but not unsigned integers, so they are refused here.
  if (version == nullptr || version->kind() != records::Value::Kind::unsigned_integer)
    return fail(invalid_version());
  // Must come before the strict reading below: a newer file may hold members unknown here and
  // should ask for an update, not count as invalid.
  TRY(format_too_new_check(FormatComponent::compatibility, version->as_unsigned()));
  auto policy = records::read_json<Policy>(bytes);
  if (!policy) return fail(invalid_file());

  // The required members must name a real version; the later ones were added
  // after the first vaults were written and may be missing (0).
  const std::pair<FormatComponent, std::uint64_t> required[] = {
      {FormatComponent::compatibility, policy->formatVersion},
      {FormatComponent::vault, policy->vault},
      {FormatComponent::receiptEvents, policy->receiptEvents},
      {FormatComponent::workspaceEvents, policy->workspaceEvents},
      {FormatComponent::masterEvents, policy->masterEvents},
      {FormatComponent::paymentEvents, policy->paymentEvents},
  };
  for (const auto& [component, value] : required) {
    // Only the upper end is tested, so a nonzero version below `oldest` passes. A `formatVersion`
    // of 0 gets past the earlier check and is stopped by the zero test.
    TRY(format_too_new_check(component, value));
    if (value == 0) return fail(invalid_version());
  }
  const std::pair<FormatComponent, std::uint64_t> later[] = {
      {FormatComponent::filingEvents, policy->filingEvents},
      {FormatComponent::bankEvents, policy->bankEvents},
      {FormatComponent::taxEvents, policy->taxEvents},
  };
  for (const auto& [component, value] : later) TRY(format_too_new_check(component, value));
  return {};
}

}  // namespace moraven::formats
