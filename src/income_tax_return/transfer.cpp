/*
 * Builds one year's income-tax declaration as ELSTER data and passes it to the check or the send.
 * Both begin with prepare, which loads the stored inputs, works out the business figures, builds
 * the declaration and adds the settings. The elster_filing steps then get a builder that calls
 * build_income_tax_transfer once they have a sender and transfer settings. That function refuses
 * in a fixed order (tax office, year, stops, paths), then sorts the entries by keys from the
 * element order, because the order in which the declaration wrote them need not be that of the
 * forms.
 */
#include "income_tax_return/transfer.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "country/de/holidays.hpp"
#include "database/query.hpp"
#include "elster/field_tree.hpp"
#include "elster/xml_text.hpp"
#include "elster_filing/filing_steps.hpp"
#include "i18n/translate.hpp"
#include "income_tax_return/element_order_text.hpp"
#include "income_tax_return/view.hpp"
#include "workspace/bodies.hpp"

namespace moraven::income_tax_return {

namespace {

// Indexed by the numeric value of country::de::State, so the order here must follow that enum.
// State::none has no entry and has to be refused before the lookup.
constexpr std::string_view state_codes[] = {"BW", "BY", "BE", "BB", "HB", "HH", "HE", "MV",
                                            "NI", "NW", "RP", "SL", "SN", "ST", "SH", "TH"};

using SortKey = std::vector<std::pair<std::size_t, std::uint64_t>>;

// The instance number after "#": decimal digits with an optional "+".
std::optional<std::uint64_t> instance_of(std::string_view segment) {
  const std::size_t mark = segment.find('#');
  // A segment without a mark counts as instance 0 and so sorts ahead of "#1". A mark without
  // digits is an error instead.
  if (mark == std::string_view::npos) return 0;
  std::string_view digits = segment.substr(mark + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both tests are needed: a number beyond 64 bits sets the error, while "1x" parses as 1 and
  // shows only in the end pointer.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The key has one pair for each segment: the position of the path up to there, then the instance.
// "N#+1/Person" gives (position of "N", 1), (position of "N/Person", 0). Since pairs compare from
// the left, all fields of "N#1" come before those of "N#2", which sorting by the full path's
// position alone would interleave.
std::optional<SortKey> sort_key_of(std::string_view path) {
  const auto& order = income_tax_element_order();
  SortKey key;
  std::string prefix;
  std::size_t start = 0;
  // With <= a path that ends in a slash still has its empty last segment looked up, rather than
  // passing as the shorter path.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    if (!prefix.empty()) prefix += '/';
    prefix += elster::element_name_of(segment);
    const auto position = order.find(prefix);
    const std::optional<std::uint64_t> instance = instance_of(segment);
    if (position == order.end() || !instance) return std::nullopt;
    key.emplace_back(position->second, *instance);
    start = slash + 1;
  }
  return key;
}

// The builder holds a reference, so the submission must outlive it. Both callers keep theirs in a
// local until the filing step returns.
elster_filing::FormBuilder income_tax_builder(const IncomeTaxSubmission& submission) {
  return [&submission](const elster::Sender& sender, const elster::TransferSettings& settings) {
    return build_income_tax_transfer(submission.declaration, submission.inputs, sender, settings);
  };
}

Result<IncomeTaxSubmission> prepare(storage::Storage& storage, std::int32_t year) {
  std::optional<records::IncomeTaxInputs> inputs = TRY(load_income_tax_inputs(storage, year));
  // Absent inputs are no storage error, so they get their own message, before any figures are
  // computed.
  if (!inputs) return fail(i18n::translate("core-accounting.incomeTaxInputsMissing"));
  const BusinessTaxFigures figures = TRY(business_tax_figures(storage, year));
  IncomeTaxDeclaration declaration = TRY(income_tax_declaration_xml(
      storage, year, *inputs, estimate_figures_of(figures), partner_figures_of(*inputs)));
  workspace::WorkspaceSettings settings = TRY(workspace::current_workspace_state(storage));
  return IncomeTaxSubmission{std::move(*inputs), std::move(declaration), std::move(settings)};
}

}  // namespace

const std::unordered_map<std::string, std::size_t>& income_tax_element_order() {
  static const std::unordered_map<std::string, std::size_t> order = [] {
    std::unordered_map<std::string, std::size_t> positions;
    std::string_view text = kElementOrderText;
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      const std::string_view line = text.substr(0, end);
      // The last line may lack a newline; end + 1 would then exceed the size, which remove_prefix
      // does not allow.
      text.remove_prefix(std::min(end + 1, text.size()));
      if (line.empty() || line.starts_with('#')) continue;
      // The current size is the next position, so skipped lines use up no number, and a repeated
      // line keeps its first position.
      positions.emplace(std::string(line), positions.size());
    }
    return positions;
  }();
  return order;
}

Result<elster::DeclarationData> build_income_tax_transfer(const IncomeTaxDeclaration& declaration,
                                                          const records::IncomeTaxInputs& inputs,
                                                          const elster::Sender& sender,
                                                          const elster::TransferSettings& settings) {
  // A tax number in the inputs takes precedence over the sender's, both for finding the state and
  // in the envelope.
  const std::string tax_number = inputs.taxNumber.empty() ? sender.taxNumber : inputs.taxNumber;
  const country::de::State state = country::de::state_of_tax_office(
      tax_number.size() >= 4 ? std::string_view(tax_number).substr(0, 4) : "");
  if (state == country::de::State::none)
    return fail(i18n::translate("core-accounting.elsterTaxOfficeMissing"));
  // Name and address come from the declaration's first person, not from the sender's settings;
  // fields not set here keep the sender's values.
  elster::Sender envelope_sender = sender;
  envelope_sender.name = inputs.personA.firstName + " " + inputs.personA.lastName;
  envelope_sender.street = inputs.street + " " + inputs.houseNumber + inputs.houseNumberSuffix;
  envelope_sender.postalCode = inputs.postcode;
  envelope_sender.city = inputs.city;
  envelope_sender.taxNumber = tax_number;
  if (declaration.year != 2026)
    return fail(i18n::translate("core-accounting.elsterIncomeTaxYear", {{"year", declaration.year}}));
  const std::string incomplete = i18n::translate("core-accounting.elsterIncomeTaxIncomplete");
  if (!declaration.stops.empty()) return fail(incomplete);

  // The pointers lead into declaration.entries, so the entries are copied only once, after
  // sorting.
  std::vector<std::pair<SortKey, const elster::FieldElement*>> keyed;
  for (const elster::FieldElement& entry : declaration.entries) {
    std::optional<SortKey> key = sort_key_of(entry.path);
    if (!key) return fail(incomplete + " (" + entry.path + ")");
    keyed.emplace_back(std::move(*key), &entry);
  }
  // Entries with equal keys keep the order in which the declaration wrote them.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<elster::FieldElement> sorted;
  for (const auto& [key, entry] : keyed) sorted.push_back(*entry);

  std::string identification = "<ID>" + elster::escape_xml_text(declaration.idNumber) + "</ID>";
  if (declaration.spouseIdNumber)
    identification += "<IDEhefrau>" + elster::escape_xml_text(*declaration.spouseIdNumber) + "</IDEhefrau>";
  return elster::build_declaration_data(
      {"ESt", "est", "10"}, declaration.year, elster::render_field_tree(sorted), identification,
      std::string(state_codes[static_cast<int>(state)]), envelope_sender, settings);
}

Result<IncomeTaxSubmission> prepare_income_tax_submission(storage::Storage& storage, std::int32_t year) {
  return with_disk_text(prepare(storage, year));
}

Result<eric::CheckReply> check_income_tax(storage::Storage& storage, std::int32_t year) {
  const IncomeTaxSubmission submission = TRY(prepare_income_tax_submission(storage, year));
  return elster_filing::check_form(&submission.settings, false, income_tax_builder(submission));
}

Result<records::Filing> send_income_tax(storage::Storage& storage, std::int32_t year,
                                        const std::optional<std::string>& pin) {
  // The submission is prepared afresh from storage, so a send reflects inputs saved since the last
  // check.
  const IncomeTaxSubmission submission = TRY(prepare_income_tax_submission(storage, year));
  return elster_filing::submit_form(storage, {"income-tax", std::to_string(year), {}, false},
                                    &submission.settings, pin, income_tax_builder(submission));
}

}  // namespace moraven::income_tax_return
