/*
 * Builds the request segments that open, synchronise, confirm and end a dialog, and copies what
 * the bank offers from its answers into the dialog. What is read steers later requests: the HITANS
 * version becomes the version of HKTAN, and the dialog's security function picks one of the
 * methods read. A parameter segment that an answer lacks leaves the earlier value alone, so
 * several answers can be read in turn.
 */
#include "fints/parameters.hpp"

#include <algorithm>
#include <cctype>

#include "fints/latin1.hpp"

namespace moraven::fints {

namespace {

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The segment of that name with the highest accepted version (the last of equals).
const FintsSegment* best_parameter(const std::vector<FintsSegment>& answer, std::string_view name,
                                   std::uint32_t lowest, std::uint32_t highest) {
  // The result points into `answer` and is valid only as long as that vector is unchanged.
  const FintsSegment* best = nullptr;
  for (const auto& segment : answer) {
    if (segment.name != name || segment.version < lowest || segment.version > highest) continue;
    if (best == nullptr || segment.version >= best->version) best = &segment;
  }
  return best;
}

// The digit check comes first so that stoi cannot throw. The upper bound keeps out 999, the
// one-step procedure.
bool usable_function(std::string_view code) {
  if (code.size() != 3 || !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int value = std::stoi(std::string(code));
  return value >= 900 && value <= 997;
}

}  // namespace

// Without a customer id the user id stands in, and without a system id "0" is sent. Each value is
// escaped on its own, because a bare "+" or ":" inside it would split the data element.
std::vector<FintsRequestSegment> fints_init_segments(const FintsDialog& dialog) {
  const auto& access = dialog.access;
  const auto& customer = access.customer ? *access.customer : access.user;
  return {{"HKIDN", 2,
           "280:" + escape_fints_value(access.bankCode) + "+" + escape_fints_value(customer) + "+" +
               escape_fints_value(access.systemId.value_or("0")) + "+1"},
          {"HKVVB", 3, "0+0+1+" + escape_fints_value(dialog.product_id) + "+2.0"}};
}

FintsRequestSegment fints_sync_segment() { return {"HKSYN", 3, "0"}; }

FintsRequestSegment fints_tan_segment(const FintsDialog& dialog, std::string_view code) {
  std::string body = "4+" + std::string(code);
  // With the leading 4 as element 1 and the code as element 2, nine plus signs leave 3 to 10 empty
  // and put the medium name into element 11.
  if (dialog.access.medium) body += "+++++++++" + escape_fints_value(*dialog.access.medium);
  return {"HKTAN", dialog.hktan_version, std::move(body)};
}

// HKEND must carry the running dialog id, so the reset comes after sending. Only the id and the
// message number are reset here; the other results gathered in the dialog stay readable.
void end_fints_dialog(FintsDialog& dialog) {
  (void)send_fints_message(dialog, {{"HKEND", 1, escape_fints_value(dialog.dialog_id)}});
  dialog.dialog_id = "0";
  dialog.message_number = 1;
}

std::vector<BankTanMethod> read_tan_methods(const std::vector<std::string>& raw) {
  std::vector<std::string> c;
  c.reserve(raw.size());
  for (const auto& component : raw) c.push_back(latin1_to_utf8(component));
  std::vector<BankTanMethod> methods;
  // The methods follow each other in one flat list after three leading components. No record
  // length is assumed: every position is tried as a start, with the process at offset 1, the
  // family at 3, the name at 5 and the medium requirement at 18. A record that ends before offset
  // 18 counts as needing no medium.
  for (std::size_t i = 3; i < c.size(); ++i) {
    if (!usable_function(c[i])) continue;
    if (i + 1 >= c.size() || (c[i + 1] != "1" && c[i + 1] != "2")) continue;
    if (i + 5 >= c.size() || c[i + 5].empty()) continue;
    const std::string family = i + 3 < c.size() ? c[i + 3] : std::string();
    const auto family_upper = upper(family);
    if (family_upper.starts_with("HHDOPT") || family_upper.starts_with("HHDUSB")) continue;
    const auto family_lower = lower(family);
    methods.push_back({c[i], c[i + 5], i + 18 < c.size() && c[i + 18] == "2",
                       family_lower.size() >= 9 && family_lower.starts_with("decoupled")});
  }
  return methods;
}

void read_bank_parameters(FintsDialog& dialog, const std::vector<FintsSegment>& answer) {
  // With versions 6 and 7 both present, the methods come from 7 alone and are not merged. A chosen
  // segment with fewer than four elements empties the list.
  if (const auto* tans = best_parameter(answer, "HITANS", 6, 7)) {
    dialog.hktan_version = tans->version;
    dialog.tan_methods = tans->elements.size() >= 4 ? read_tan_methods(tans->elements[3]) : std::vector<BankTanMethod>{};
  }
  if (const auto* camt = best_parameter(answer, "HICAZS", 1, 1)) {
    // Cleared first, so a bank that now lists no camt.052 loses an earlier format. Otherwise the
    // first component that contains the name is kept whole, as it is sent back in HKCAZ.
    dialog.camt_format.reset();
    for (const auto& element : camt->elements) {
      for (const auto& component : element) {
        if (component.find("camt.052") == std::string::npos) continue;
        dialog.camt_format = latin1_to_utf8(component);
        break;
      }
      if (dialog.camt_format) break;
    }
  }
  if (const auto* mt940 = best_parameter(answer, "HIKAZS", 5, 7)) dialog.mt940_version = mt940->version;
  if (const auto* media = best_parameter(answer, "HITABS", 4, 5)) dialog.tan_media_version = media->version;
  if (const auto* pins = best_parameter(answer, "HIPINS", 1, 1)) {
    std::vector<std::string> texts;
    for (const auto& element : pins->elements)
      for (const auto& component : element) texts.push_back(latin1_to_utf8(component));
    // The elements are flattened and read as neighbouring pairs of segment name and "J" or "N":
    // HKKAZ, J, HKSPA, N, HKTAN, J yields HKKAZ and HKTAN. The set is replaced, not extended.
    dialog.tan_required_segments.clear();
    for (std::size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i].size() >= 2 && texts[i].starts_with("HK") && texts[i + 1] == "J")
        dialog.tan_required_segments.insert(texts[i]);
  }
  // Zero means that no version has been set, and the version stored in the access is then kept.
  if (dialog.hktan_version != 0) dialog.access.tanVersion = dialog.hktan_version;
}

// The pointer leads into tan_methods, so it must not be held across read_bank_parameters, which
// can replace that list.
const BankTanMethod* current_tan_method(const FintsDialog& dialog) {
  for (const auto& method : dialog.tan_methods)
    if (method.function == dialog.security_function) return &method;
  return nullptr;
}

}  // namespace moraven::fints
