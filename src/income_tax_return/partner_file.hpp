#pragma once
// The partner hand-over file: one spouse's person data and business figures
// of a year, sealed with a key derived from a code shown on the screen, and
// opened in the other spouse's workspace into its income-tax inputs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.hpp"
#include "core/result.hpp"
#include "records/income_tax.hpp"
#include "records/json_form.hpp"
#include "storage/storage.hpp"

namespace moraven::income_tax_return {

// Twelve characters of the code alphabet, grouped 4-4-4 with "-".
[[nodiscard]] Result<std::string> make_handover_code();
// The code as it is typed: anything but letters and digits dropped, capitals,
// "I" and "L" read as "1", "O" as "0".
[[nodiscard]] std::string normalize_handover_code(std::string_view code);

[[nodiscard]] Result<std::string> seal_partner_handover(const records::PartnerHandover& handover,
                                                        std::string_view code);
[[nodiscard]] Result<records::PartnerHandover> open_partner_handover_file(std::string_view bytes,
                                                                          std::string_view code);

// The year's stored taxpayer and the business figures, for the partner.
[[nodiscard]] Result<records::PartnerHandover> partner_handover_figures(storage::Storage& storage,
                                                                        std::int32_t year);

struct HandoverFile {
  std::string fileName;
  std::vector<std::uint8_t> bytes;
  std::string code;
};

[[nodiscard]] Result<HandoverFile> partner_handover(storage::Storage& storage, std::int32_t year);
// The year's inputs with the partner filled in; nothing is stored.
[[nodiscard]] Result<records::IncomeTaxInputs> open_partner_handover(app::Application& app,
                                                                     storage::Storage& storage,
                                                                     std::int32_t year, std::string_view path,
                                                                     std::string_view code);

constexpr auto record_form(records::FormOf<HandoverFile>) {
  return records::record(
      "HandoverFile", records::Strict, records::always("fileName", &HandoverFile::fileName),
      records::always("bytes", &HandoverFile::bytes), records::always("code", &HandoverFile::code));
}

}  // namespace moraven::income_tax_return
