#include "elster/data_retrieval.hpp"

#include <fmt/format.h>

namespace moraven::elster {

DeclarationData build_data_retrieval(std::string_view data_kind, std::string_view content, const Sender& sender,
                                     const TransferSettings& settings) {
  const std::string payload = fmt::format(
      R"(<Datenabholung xmlns="http://finkonsens.de/elster/elsterdatenabholung/v3" version="32">{}</Datenabholung>)",
      content);
  const EnvelopeHeader header{"ElsterDatenabholung", std::string(data_kind), "L", "CS", std::nullopt};
  return {build_elster_envelope(header, sender, settings, payload), std::string(data_kind) + "_32"};
}

}  // namespace moraven::elster
