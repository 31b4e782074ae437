/*
 * Declares the requests, the builders of their XML and the tasks that run them. Obtaining the
 * right to another person's data takes two calls: permission_request_task returns a request id,
 * and permission_unlock_task later needs that id with the code. The tasks take settings and an
 * optional PIN and do the whole exchange, while the builders and read_request_id work without a
 * connection and can be tested alone.
 */
#pragma once
// Asking the tax administration for a person's pre-filled tax data, for the
// right to retrieve the data of another person, and activating that right
// with the code from the letter. The income-tax commands run these tasks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "records/workspace.hpp"

namespace moraven::elster_filing {

struct PrefilledDataRequest {
  std::string idNumber;
  std::int32_t year = 0;
  // Allows the fetch to request participation after a refusal for lack of a right and then try
  // again. It is off by default, so that refusal is returned as it is.
  bool participationAllowed = false;
};

// One decoded packet, not one item: id and kind repeat when an item brings several packets, so the
// id is no unique key.
struct FetchedDocument {
  std::string id;
  std::string kind;
  std::string xml;
  friend bool operator==(const FetchedDocument&, const FetchedDocument&) = default;
};

// The two names are joined to one ordering term in the request. The birth date is inserted as
// given, for example "1990-01-01", without a check of its form.
struct PermissionRequest {
  std::string idNumber;
  std::string firstName;
  std::string lastName;
  std::string birthDate;
};

struct PermissionUnlock {
  // The value that permission_request_task returned for the same request. The caller has to keep
  // it until the code is there.
  std::string requestId;
  std::string code;
};

// The envelope of the permission requests: procedure "ElsterBRM", the bare data kind.
elster::DeclarationData build_permission_envelope(std::string_view data_kind, std::string_view content,
                                                  const elster::Sender& sender,
                                                  const elster::TransferSettings& settings);
// Asks which items exist for a person and year. The ids in the answer feed build_vast_retrieval.
elster::DeclarationData build_vast_query(std::string_view id_number, std::int32_t year, const elster::Sender& sender,
                                         const elster::TransferSettings& settings);
elster::DeclarationData build_vast_retrieval(std::string_view item_id, std::string_view id_number, std::int32_t year,
                                             const elster::Sender& sender, const elster::TransferSettings& settings);
elster::DeclarationData build_permission_request(std::string_view id_number, std::string_view birth_date,
                                                 std::string_view ordering_term, const elster::Sender& sender,
                                                 const elster::TransferSettings& settings);
elster::DeclarationData build_permission_unlock(std::string_view request_id, std::string_view code,
                                                const elster::Sender& sender,
                                                const elster::TransferSettings& settings);
// Empty when the answer is not readable XML, has no AntragsID or has an empty one first.
std::optional<std::string> read_request_id(std::string_view answer);

// An empty list is a success and means that nothing was provided. An error means that no documents
// are returned, even if some were already fetched.
[[nodiscard]] Result<std::vector<FetchedDocument>> prefilled_data_task(const records::AppSettings& settings,
                                                                       const std::optional<std::string>& pin,
                                                                       const PrefilledDataRequest& request);
[[nodiscard]] Result<std::string> permission_request_task(const records::AppSettings& settings,
                                                          const std::optional<std::string>& pin,
                                                          const PermissionRequest& request);
// Returns a bare status, since a successful unlock has no value to hand back.
[[nodiscard]] Status permission_unlock_task(const records::AppSettings& settings, const std::optional<std::string>& pin,
                                            const PermissionUnlock& unlock);

}  // namespace moraven::elster_filing
