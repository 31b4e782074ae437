#pragma once
// The data-retrieval envelope of the requests that ask the tax
// administration for data (the mailbox, the pre-filled tax data).

#include <string_view>

#include "elster/envelope.hpp"

namespace moraven::elster {

// The content (already XML) inside "Datenabholung", addressed to "CS";
// the data kind and version is the data kind followed by "_32".
DeclarationData build_data_retrieval(std::string_view data_kind, std::string_view content, const Sender& sender,
                                     const TransferSettings& settings);

}  // namespace moraven::elster
