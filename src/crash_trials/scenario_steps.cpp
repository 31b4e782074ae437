/*
 * Builds what the scenarios feed to the program: files in a trial's home, receipts varied from one
 * sample and the JSON requests around them. Functions that take `binary` run the program at once,
 * while save_with_original only returns the call, so it can serve as a preparation step or as the
 * command on trial.
 */
#include "crash_trials/scenario_steps.hpp"

#include <fstream>

#include "receipts/test_support.hpp"

namespace moraven::crash_trials {

namespace fs = std::filesystem;

void write_file(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string json_text(std::string_view text) { return records::write_json(std::string(text)); }

std::string pdf_bytes(std::string_view label, std::size_t filler) {
  return fmt::format("%PDF-1.4\n% {}\n{}\n%%EOF\n", label, std::string(filler, 'x'));
}

records::Receipt expense(std::string_view id, std::string_view vendor) {
  records::Receipt r = receipts::testing_support::sample_expense();
  r.id = std::string(id);
  r.vendor = std::string(vendor);
  return r;
}

Invocation save_with_original(const fs::path& home, std::string_view id, std::string_view vendor) {
  const fs::path file = home / "Eingang" / (std::string(vendor) + ".pdf");
  // The vendor names the file, and a file already there is kept, so building the same call again
  // leaves the original's bytes alone.
  if (!fs::exists(file)) write_file(file, pdf_bytes(vendor));
  records::Receipt r = expense(id, vendor);
  r.originalFileName = file.filename().string();
  r.originalPath = file.string();
  r.mimeType = "application/pdf";
  return {{"--grant", file.string()}, "save_receipt",
          "{\"receipt\":" + records::write_json(r) + ",\"archive\":true}"};
}

void bootstrap(const fs::path& home, const fs::path& binary) { invoke(binary, home, {{}, "bootstrap", "{}"}); }

Findings expect(bool holds, std::string finding) {
  if (holds) return {};
  return {std::move(finding)};
}

bool answered(const ChildRun& run) { return !run.killed && run.status == 0; }

records::Receipt saved_receipt(const fs::path& binary, const fs::path& home, const records::Receipt& receipt) {
  // Returns the receipt as answered, from which callers take the versionEventId that later
  // requests name.
  return reply_of<records::Receipt>(
      invoke(binary, home, {{}, "save_receipt", "{\"receipt\":" + records::write_json(receipt) + ",\"archive\":true}"}),
      "save_receipt");
}

}  // namespace moraven::crash_trials
