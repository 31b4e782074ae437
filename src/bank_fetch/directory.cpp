/*
 * Looks up a German bank code in a text table built into the program and returns the bank's name
 * and FinTS address. The table is scanned line by line without copying, and strings are made only
 * for the line that matches. A second small table adds what is known about the customer id.
 */
#include "bank_fetch/directory.hpp"

namespace moraven::bank_fetch {

namespace {

// Bank code, FinTS server, name.
constexpr std::string_view kDirectory =
    "10010010\thttps://hbci.postbank.de/banking/hbci.do\tPostbank Berlin\n"
    "12030000\thttps://fints.dkb.de/fints\tDeutsche Kreditbank Berlin\n"
    "20050550\thttps://banking-hh7.s-fints-pt-hh.de/fints30\tHamburger Sparkasse\n"
    "33020000\thttps://fints.akf.de/fints\takf bank Wuppertal\n"
    "37050198\thttps://banking-rl2.s-fints-pt-rl.de/fints30\tSparkasse KölnBonn\n"
    "43060967\thttps://hbci-pintan.gad.de/cgi-bin/hbciservlet\tGLS Gemeinschaftsbank\n"
    "50010517\thttps://fints.ing.de/fints/\tING-DiBa\n"
    "60050101\thttps://banking-bw4.s-fints-pt-bw.de/fints30\tBW-Bank Stuttgart\n"
    "70150000\thttps://banking-by1.s-fints-pt-by.de/fints30\tStadtsparkasse München\n";

// A bank missing from this table leaves customerId unset, which is a third answer besides true and
// false.
struct CustomerIdRule {
  std::string_view code;
  bool needed;
};
constexpr CustomerIdRule kCustomerIds[] = {{"33020000", true}, {"60050101", false}};

// Counts fields from zero and returns an empty view when the line has fewer. The last field has no
// tab after it, so find returns npos and substr takes the rest.
std::string_view field(std::string_view line, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

}  // namespace

std::string_view bank_directory_text() { return kDirectory; }

std::optional<records::FintsBankInfo> bank_directory_lookup(std::string_view code) {
  std::string_view rest = kDirectory;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    // After the last newline the rest is empty and the loop ends. The npos case covers a table
    // whose last line has no newline.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Compares the whole first field, so a shortened code such as "1001001" finds nothing.
    if (line.substr(0, line.find('\t')) != code) continue;
    // The record takes the name before the address, the reverse of the table's order.
    records::FintsBankInfo info{std::string(field(line, 2)), std::string(field(line, 1)), std::nullopt};
    for (const auto& rule : kCustomerIds)
      if (rule.code == code) info.customerId = rule.needed;
    return info;
  }
  return std::nullopt;
}

}  // namespace moraven::bank_fetch
