/*
 * Divides a finished package held in memory into mail-sized archives and wraps an archive with a
 * password. plan_package_parts produces lists of entry indexes, package_plan_hash turns such a
 * plan into a digest that can be compared later, and build_part_archive copies the listed entries
 * into a new archive. The indexes refer to the entry order of one package, so plan, digest and
 * parts must all be made from the same bytes.
 */
#include "exports/package_parts.hpp"

#include <utility>

#include "exports/zip_memory.hpp"
#include "storage/files.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::exports {

namespace {

// These names must match the entry names in the package; a renamed folder or file would change
// both the division and the digest.
constexpr std::string_view kOriginalsFolder = "originale/";
constexpr std::string_view kPdfCopySuffix = "-kopie.pdf";
constexpr std::string_view kBookingLines = "daten/buchungszeilen.json";

// An upper estimate of an entry's share of the archive. The name is stored twice, in the local and
// in the central header, whose fixed fields take 30 + 46 bytes; 128 covers them with some room.
// With 1000 compressed bytes and a name of 20 the cost is 1000 + 40 + 128 = 1168.
std::uint64_t entry_cost(const ZipEntryInfo& entry) { return entry.compressedSize + 2 * entry.name.size() + 128; }

bool is_original(const ZipEntryInfo& entry) {
  return entry.name.size() >= kOriginalsFolder.size() && entry.name.starts_with(kOriginalsFolder);
}

// Four bytes, highest first: 0x01020304 is appended as 01 02 03 04.
void append_crc(std::string& out, std::uint32_t crc) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((crc >> shift) & 0xFF));
}

// What an entry adds to the plan digest: originals and the booking lines by
// name and content, PDF copies by name; generated files and the manifest nothing.
void append_plan_entry(std::string& out, const ZipEntryInfo& entry) {
  if (entry.name.starts_with(kOriginalsFolder)) {
    out += entry.name;
    // A PDF copy rendered again with other bytes thus leaves the digest as it was.
    if (!entry.name.ends_with(kPdfCopySuffix)) append_crc(out, entry.crc);
  } else if (entry.name == kBookingLines) {
    out += entry.name;
    append_crc(out, entry.crc);
  }
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// AE-2 leaves the CRC of the plain content out: its fields in the local and
// the central header of the archive's only entry are set to zero.
Status clear_single_entry_crc(std::string& archive) {
  constexpr std::size_t kLocalCrc = 14;
  constexpr std::size_t kEndRecordSize = 22;
  constexpr std::size_t kCentralCrc = 16;
  // ZIP stores numbers lowest byte first, so the loop starts at the last byte: 34 12 00 00 reads
  // as 0x1234.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(archive[at + i]);
    return value;
  };
  // Searched from the back because the end record closes the archive; its field at offset 16 holds
  // the start of the central directory.
  const std::size_t end = archive.rfind("PK\x05\x06", std::string::npos, 4);
  if (archive.size() < kEndRecordSize || end == std::string::npos || end + kEndRecordSize > archive.size() ||
      archive.compare(0, 4, "PK\x03\x04", 4) != 0)
    return fail(zip_inconsistent_text());
  const std::size_t central = u32(end + 16);
  if (central + kCentralCrc + 4 > archive.size() || archive.compare(central, 4, "PK\x01\x02", 4) != 0)
    return fail(zip_inconsistent_text());
  // Four bytes replace four, so the offset read above still holds for the second write.
  archive.replace(kLocalCrc, 4, 4, '\0');
  archive.replace(central + kCentralCrc, 4, 4, '\0');
  return {};
}

}  // namespace

// The other entries all go into the first part, then the originals follow in package order, each
// into the current last part or a new one. With a limit of 100, generated files of 30 and
// originals of 50, 40 and 60, the parts come to 80 and 100. An empty optional means no division is
// possible: an entry or the generated files exceed the limit, or there are too many parts.
Result<std::optional<PartPlan>> plan_package_parts(std::string_view package, std::uint64_t budget) {
  // Avoids wrapping below zero; with a limit of 0 every entry is too large, since each costs at
  // least 128.
  const std::uint64_t limit = budget < kPartReserveBytes ? 0 : budget - kPartReserveBytes;
  const ZipBytesReader reader = TRY(ZipBytesReader::open(package));
  PartPlan plan(1);
  std::uint64_t used = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> originals;  // index, cost
  for (std::uint64_t index = 0; index < reader.entries().size(); ++index) {
    const ZipEntryInfo& entry = reader.entries()[index];
    const std::uint64_t cost = entry_cost(entry);
    if (cost > limit) return std::optional<PartPlan>();
    if (is_original(entry)) {
      originals.emplace_back(index, cost);
      continue;
    }
    if (used + cost > limit) return std::optional<PartPlan>();
    used += cost;
    plan.back().push_back(index);
  }
  for (const auto& [index, cost] : originals) {
    if (used + cost <= limit) {
      used += cost;
      plan.back().push_back(index);
    } else {
      plan.push_back({index});
      used = cost;
    }
  }
  if (plan.size() > kMaxPackageParts) return std::optional<PartPlan>();
  return std::optional<PartPlan>(std::move(plan));
}

// A zero byte opens each part, so the same entries divided differently give a different digest.
// Generated files stay out, as the manifest's time of writing would otherwise change it with every
// build.
Result<std::string> package_plan_hash(std::string_view package, const PartPlan& plan, std::string_view recipient) {
  const ZipBytesReader reader = TRY(ZipBytesReader::open(package));
  std::string input(tax::trim_white_space(recipient));
  for (const auto& part : plan) {
    input.push_back('\0');
    for (const std::uint64_t index : part) {
      if (index >= reader.entries().size()) return fail(zip_inconsistent_text());
      append_plan_entry(input, reader.entries()[index]);
    }
  }
  return storage::sha256_hex(input);
}

Result<std::string> build_part_archive(std::string_view package, const std::vector<std::uint64_t>& entries) {
  const ZipBytesReader reader = TRY(ZipBytesReader::open(package));
  ZipBytesWriter writer = TRY(ZipBytesWriter::create());
  // Entries are taken over raw, without being unpacked and compressed again.
  for (const std::uint64_t index : entries) TRY(writer.copy_raw(reader, index));
  return writer.finish();
}

Result<std::string> protect_package(std::string bytes, const std::string& inner_name,
                                    const std::optional<std::string>& password) {
  if (!password || password->empty()) return bytes;
  ZipBytesWriter writer = TRY(ZipBytesWriter::create());
  // The bytes are already a ZIP, so they are stored as one entry. clear_single_entry_crc relies on
  // there being just that one.
  TRY(writer.add_stored(inner_name, bytes, &*password));
  std::string archive = TRY(writer.finish());
  TRY(clear_single_entry_crc(archive));
  return archive;
}

// The closing brace keeps the two apart: "{teil}" does not match inside "{teile}", so
// "{teil}/{teile}" becomes "2/3" for part 2 of 3.
std::string fill_part_placeholders(std::string_view text, std::uint32_t part, std::uint32_t parts) {
  std::string out(text);
  replace_all(out, "{teil}", std::to_string(part));
  replace_all(out, "{teile}", std::to_string(parts));
  return out;
}

}  // namespace moraven::exports
