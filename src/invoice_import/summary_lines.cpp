#include "invoice_import/imported_e_invoice.hpp"

namespace moraven::invoice_import {

namespace {

constexpr std::string_view kReferenceLabel = "Bezug auf Rechnung: ";

}  // namespace

void push_labeled_line(std::vector<std::string>& lines, std::string_view label,
                       const std::optional<std::string>& value) {
  if (!value) return;
  std::string line(label);
  line += ": ";
  line += *value;
  lines.push_back(std::move(line));
}

std::optional<std::string> invoice_reference_in_summary(std::string_view summary) {
  while (true) {
    const std::size_t end = summary.find('\n');
    const std::string_view line = summary.substr(0, end);
    if (line.starts_with(kReferenceLabel)) return std::string(line.substr(kReferenceLabel.size()));
    if (end == std::string_view::npos) return std::nullopt;
    summary.remove_prefix(end + 1);
  }
}

}  // namespace moraven::invoice_import
