#pragma once
// Splitting an accounting package into parts that each fit into one mail,
// the digest that names such a split so an interrupted sending can resume,
// the archive of one part, the password wrapper of an attachment, and the
// part numbers in the mail text. Everything works on bytes in memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace moraven::exports {

// Room each part keeps for the mail around it and for a password wrapper.
inline constexpr std::uint64_t kPartReserveBytes = 65'536;
inline constexpr std::size_t kMaxPackageParts = 20;

// Per part the indices of its entries in the package's central directory.
using PartPlan = std::vector<std::vector<std::uint64_t>>;

// The first part takes every generated file and the manifest, the originals
// follow, each into the last part while it fits, else into a new one. None
// when the generated files do not fit into one part, an entry alone does not
// fit, or more than 20 parts would be needed.
[[nodiscard]] Result<std::optional<PartPlan>> plan_package_parts(std::string_view package, std::uint64_t budget);

// 64 lower-case hex characters over the recipient and, per part, the
// originals and booking lines it carries, so the same split of an unchanged
// period gives the same digest although the manifest's time differs.
[[nodiscard]] Result<std::string> package_plan_hash(std::string_view package, const PartPlan& plan,
                                                    std::string_view recipient);

// A new archive of the listed entries, copied as they are.
[[nodiscard]] Result<std::string> build_part_archive(std::string_view package,
                                                     const std::vector<std::uint64_t>& entries);

// Without a password the bytes themselves; with one an archive holding them
// as its one entry `inner_name`, stored and encrypted with WinZip AES-256
// (AE-2). The password is kept nowhere.
[[nodiscard]] Result<std::string> protect_package(std::string bytes, const std::string& inner_name,
                                                  const std::optional<std::string>& password);

// "{teil}" becomes the part number, then "{teile}" the number of parts.
std::string fill_part_placeholders(std::string_view text, std::uint32_t part, std::uint32_t parts);

}  // namespace moraven::exports
