#pragma once
// Handing a transfer document to the library: a check that answers the
// rule findings, a send that answers the transfer ticket and the printed
// protocol, and the retrieval form of the mailbox and data requests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "eric/library.hpp"
#include "records/json_form.hpp"

namespace moraven::eric {

struct Finding {
  std::optional<std::string> kennzahl;
  std::optional<std::string> line;
  std::string text;
  friend bool operator==(const Finding&, const Finding&) = default;
};

// What every check command answers.
struct CheckReply {
  std::vector<Finding> findings;
  std::optional<std::string> error;
  friend bool operator==(const CheckReply&, const CheckReply&) = default;
};

constexpr auto record_form(records::FormOf<Finding>) {
  return records::record("Finding", records::Strict, records::optional("kennzahl", &Finding::kennzahl),
                         records::optional("line", &Finding::line), records::always("text", &Finding::text));
}

constexpr auto record_form(records::FormOf<CheckReply>) {
  return records::record("CheckReply", records::Strict, records::always("findings", &CheckReply::findings),
                         records::optional("error", &CheckReply::error));
}

struct SendResult {
  std::string transferTicket;
  std::string protocol;  // the protocol PDF; empty when none was printed
};

// The library, the PIN (none for an identity-card login) and the opened
// certificate of a retrieval.
struct RetrievalContext {
  const EricLibrary& library;
  std::optional<CText> pin;
  std::uint32_t certificateHandle = 0;
};

[[nodiscard]] Result<std::vector<Finding>> check_filing(const EricLibrary& library, std::string_view data,
                                                        std::string_view data_kind_version);
[[nodiscard]] Result<SendResult> send_filing(const EricLibrary& library, std::string_view data,
                                             std::string_view data_kind_version, const CertificateSource& source);
[[nodiscard]] Result<std::string> eric_retrieve(const RetrievalContext& context, std::string_view data,
                                                std::string_view data_kind_version);
[[nodiscard]] Result<std::string> eric_decode_data(const RetrievalContext& context, std::string_view data);

// One run with the certificate opened for a retrieval operation.
template <class T>
[[nodiscard]] Result<T> with_retrieval(const EricLibrary& library, const CertificateSource& source,
                                       const std::function<Result<T>(const RetrievalContext&)>& operation) {
  return with_eric<T>(library, [&]() -> Result<T> {
    return with_certificate<T>(library, source, [&](std::uint32_t handle) -> Result<T> {
      std::optional<CText> pin;
      if (const auto* file = std::get_if<CertificateFile>(&source)) pin = TRY(CText::of(file->pin));
      return operation(RetrievalContext{library, std::move(pin), handle});
    });
  });
}

// A check's answer: the failure of a step before the form data existed
// fails the command; a failure while building or checking is the reply's error.
CheckReply check_reply_of(Result<std::vector<Finding>> findings);

// Where a send prints its protocol: one name per running program.
std::filesystem::path protocol_path(const std::filesystem::path& work_folder);

std::vector<Finding> read_findings(std::string_view text);
std::optional<std::string> server_answer_message(std::string_view text);
std::vector<std::string> element_texts(std::string_view text, std::string_view local_name);

}  // namespace moraven::eric
