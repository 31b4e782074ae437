#pragma once
// The steps the crash scenarios share: preparing homes, the receipts they
// save and the findings they report.

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crash_trials/trials.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"

namespace moraven::crash_trials {

using Findings = std::vector<std::string>;

inline constexpr std::string_view kFirst = "c7a5e2f0-0000-4000-8000-000000000001";
inline constexpr std::string_view kSecond = "c7a5e2f0-0000-4000-8000-000000000002";

void write_file(const std::filesystem::path& file, std::string_view bytes);

std::string json_text(std::string_view text);

// A PDF that differs per label; the filler makes a write take a moment.
std::string pdf_bytes(std::string_view label, std::size_t filler = 256 * 1024);

records::Receipt expense(std::string_view id, std::string_view vendor);

// save_receipt with an original picked from outside the workspace, filed under "Belege".
Invocation save_with_original(const std::filesystem::path& home, std::string_view id, std::string_view vendor);

void bootstrap(const std::filesystem::path& home, const std::filesystem::path& binary);

// The finding when `holds` does not.
Findings expect(bool holds, std::string finding);

// The command answered before any kill, with success.
bool answered(const ChildRun& run);

template <class T>
T reply_of(const ChildRun& run, std::string_view command) {
  auto read = records::read_json<T>(run.out);
  if (!read) throw std::runtime_error(fmt::format("preparing: the answer of {} cannot be read: {}", command, read.error()));
  return std::move(*read);
}

records::Receipt saved_receipt(const std::filesystem::path& binary, const std::filesystem::path& home,
                               const records::Receipt& receipt);

}  // namespace moraven::crash_trials
