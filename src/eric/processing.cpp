/*
 * Hands transfer documents to the ERiC library and reads its XML answers. Checking, sending and
 * retrieving call the same library function with different flags and two fresh buffers, one for
 * rule findings and one for the server's answer. check_filing returns findings as its result,
 * while eric_process, behind send_filing and eric_retrieve, turns them into a failure. The check
 * and the send enter with_eric themselves; eric_retrieve and eric_decode_data rely on a
 * RetrievalContext whose certificate is already open.
 */
#include "eric/processing.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "xml/limits.hpp"

namespace moraven::eric {

namespace fs = std::filesystem;

namespace {

// A missing child and a child without text both give nullopt, so callers cannot tell them apart.
std::optional<std::string> first_child_text(const xml::XmlElement& element, std::string_view name) {
  const xml::XmlElement* child = element.first_child(name);
  if (child == nullptr) return std::nullopt;
  auto text = child->text();
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Takes the last path segment, cuts it at the first bracket and drops "Kz": "/A/B[1]/Kz21[1]"
// becomes "Kz21[1]", then "Kz21", then "21". A last segment without that prefix gives nullopt.
// Without a bracket, find returns npos and the whole segment stays.
std::optional<std::string> kennzahl_of(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  std::string_view segment = *field;
  if (const auto slash = segment.rfind('/'); slash != std::string_view::npos) segment.remove_prefix(slash + 1);
  segment = segment.substr(0, segment.find('['));
  if (segment.size() < 2 || !segment.starts_with("Kz")) return std::nullopt;
  return std::string(segment.substr(2));
}

// The two buffers of one processing call, created result first.
struct ProcessingBuffers {
  EricBuffer result;
  EricBuffer server;
};

Result<ProcessingBuffers> create_buffers(const EricLibrary& library) {
  EricBuffer result = TRY(create_eric_buffer(library));
  EricBuffer server = TRY(create_eric_buffer(library));
  return ProcessingBuffers{std::move(result), std::move(server)};
}

// The send and retrieval form: findings and codes are failures.
Result<std::string> eric_process(const EricLibrary& library, const CText& data, const CText& kind,
                                 std::uint32_t flags, const EricPrintParameters* print, std::uint32_t handle,
                                 const std::optional<CText>& pin) {
  const auto process = TRY(library.function<EricBearbeiteVorgangFn>("EricBearbeiteVorgang"));
  // Borrows the PIN's pointer, so the caller's pin must live until the call returns. Without a PIN
  // the library gets null.
  const EricEncryptionParameters encryption{3, handle, pin ? pin->get() : nullptr};
  auto buffers = TRY(create_buffers(library));
  const int code = process(data.get(), kind.get(), flags, print, &encryption, buffers.result.handle(),
                           buffers.server.handle());
  // Findings are read before the code is looked at, because they say more than the code's general
  // text. A buffer that cannot be read counts as having none.
  const auto findings = read_findings(eric_buffer_text(buffers.result, library).value_or(""));
  if (!findings.empty()) {
    std::string joined;
    for (const auto& finding : findings) {
      // Comparing addresses finds the first element, so spaces stand just between texts.
      if (&finding != &findings.front()) joined += ' ';
      joined += finding.text;
    }
    return fail(std::move(joined));
  }
  // Read before the code is tested, since a failed call may still carry the server's reason, which
  // is then added in brackets.
  const std::string answer = eric_buffer_text(buffers.server, library).value_or("");
  if (code != 0) {
    std::string message = eric_error_text(library, code);
    if (auto server = server_answer_message(answer)) message += " (" + *server + ")";
    return fail(std::move(message));
  }
  return answer;
}

// A file that cannot be opened gives an empty string, which SendResult uses for "no protocol
// printed".
std::string read_whole_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

// Process 4711 gets "sent-4711.pdf". Sends of one process share the name, which is why send_filing
// removes the file before and after its call.
fs::path protocol_path(const fs::path& work_folder) {
  return work_folder / ("sent-" + std::to_string(::getpid()) + ".pdf");
}

Result<std::vector<Finding>> check_filing(const EricLibrary& library, std::string_view data,
                                          std::string_view data_kind_version) {
  // Both texts are converted before with_eric, so input that CText refuses fails before the
  // library is used.
  const CText text = TRY(CText::of(data));
  const CText kind = TRY(CText::of(data_kind_version));
  return with_eric<std::vector<Finding>>(library, [&]() -> Result<std::vector<Finding>> {
    const auto process = TRY(library.function<EricBearbeiteVorgangFn>("EricBearbeiteVorgang"));
    auto buffers = TRY(create_buffers(library));
    const int code = process(text.get(), kind.get(), kFlagCheck, nullptr, nullptr, buffers.result.handle(),
                             buffers.server.handle());
    auto findings = read_findings(eric_buffer_text(buffers.result, library).value_or(""));
    // Findings make the check a success even with a nonzero code, as they are the answer wanted. A
    // nonzero code without findings is a failure, so an aborted check does not look like a filing
    // without errors.
    if (code == 0 || !findings.empty()) return findings;
    return fail(eric_error_text(library, code));
  });
}

// Sends the filing and returns the ticket with the printed protocol. The protocol passes through a
// file: an old one is removed, the library prints a new one, and it is read into memory and
// deleted before the outcome is examined.
Result<SendResult> send_filing(const EricLibrary& library, std::string_view data, std::string_view data_kind_version,
                               const CertificateSource& source) {
  const CText text = TRY(CText::of(data));
  const CText kind = TRY(CText::of(data_kind_version));
  const fs::path protocol = protocol_path(library.work_folder());
  const CText protocol_text = TRY(CText::of(protocol.string()));
  return with_eric<SendResult>(library, [&]() -> Result<SendResult> {
    // A protocol left by a program that ended during its send (process
    // numbers are reused) must not pass for this send's.
    std::error_code ignored;
    fs::remove(protocol, ignored);
    return with_certificate<SendResult>(library, source, [&](std::uint32_t handle) -> Result<SendResult> {
      std::optional<CText> pin;
      // The open certificate handle is not enough: the processing call takes the PIN as well. An
      // identity card leaves it empty.
      if (const auto* file = std::get_if<CertificateFile>(&source)) pin = TRY(CText::of(file->pin));
      EricPrintParameters print;
      // pdfName holds just a pointer; protocol_text in the enclosing function keeps the characters
      // alive during the call.
      print.pdfName = protocol_text.get();
      // Kept without TRY on purpose: returning here on failure would leave the printed file in the
      // work folder.
      auto answer = eric_process(library, text, kind, kFlagSendWithProtocol, &print, handle, pin);
      SendResult result{.protocol = read_whole_file(protocol)};
      fs::remove(protocol, ignored);
      if (!answer) return fail(answer.error());
      const auto tickets = element_texts(*answer, "TransferTicket");
      // An answer without a ticket is still a success, with transferTicket left empty.
      if (!tickets.empty()) result.transferTicket = tickets.front();
      return result;
    });
  });
}

// Does not enter with_eric or open a certificate; it belongs inside the operation given to
// with_retrieval, which does both and supplies the handle and PIN.
Result<std::string> eric_retrieve(const RetrievalContext& context, std::string_view data,
                                  std::string_view data_kind_version) {
  const CText text = TRY(CText::of(data));
  const CText kind = TRY(CText::of(data_kind_version));
  return eric_process(context.library, text, kind, kFlagRetrieve, nullptr, context.certificateHandle, context.pin);
}

Result<std::string> eric_decode_data(const RetrievalContext& context, std::string_view data) {
  const CText text = TRY(CText::of(data));
  const auto decode = TRY(context.library.function<EricDekodiereDatenFn>("EricDekodiereDaten"));
  EricBuffer buffer = TRY(create_eric_buffer(context.library));
  const int code =
      decode(context.certificateHandle, context.pin ? context.pin->get() : nullptr, text.get(), buffer.handle());
  // Unlike eric_process, this judges by the code alone and returns the buffer's content as the
  // decoded data.
  if (code != 0) return fail(eric_error_text(context.library, code));
  return eric_buffer_text(buffer, context.library);
}

// Turns a failed check into an ordinary reply with empty findings and the error text, so the
// failure travels as data.
CheckReply check_reply_of(Result<std::vector<Finding>> findings) {
  if (!findings) return {{}, findings.error()};
  return {std::move(*findings), std::nullopt};
}

// Text that does not parse gives an empty list, just like a document without findings, so callers
// must also look at the return code.
std::vector<Finding> read_findings(std::string_view text) {
  std::vector<Finding> findings;
  auto document = xml::parse_limited_xml(text);
  if (!document) return findings;
  for (const xml::XmlElement* element : xml::elements_in_order(document->root)) {
    if (element->localName != "FehlerRegelpruefung") continue;
    // A missing field or line stays nullopt, but a missing text becomes empty, so the finding
    // itself is not lost.
    findings.push_back({kennzahl_of(first_child_text(*element, "Feldidentifikator")),
                        first_child_text(*element, "VordruckZeilennummer"),
                        first_child_text(*element, "Text").value_or("")});
  }
  return findings;
}

// Returns the text of the last Rueckgabe that has a code other than "0" and a text that is not
// blank. With codes 0, 12, 0 in document order, the middle one's text is returned.
std::optional<std::string> server_answer_message(std::string_view text) {
  auto document = xml::parse_limited_xml(text);
  if (!document) return std::nullopt;
  const auto elements = xml::elements_in_order(document->root);
  const auto trimmed = [](std::string_view s) {
    const auto begin = s.find_first_not_of(" \t\r\n");
    // Blank input has no first character to keep and must return here, as npos would spoil the
    // length below. For " 0\n" both positions are 1, so the length is 1 and the result "0".
    if (begin == std::string_view::npos) return std::string();
    return std::string(s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1));
  };
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    if ((*it)->localName != "Rueckgabe") continue;
    const auto code = first_child_text(**it, "Code");
    const auto message = first_child_text(**it, "Text");
    if (!code || !message) continue;
    if (trimmed(*code) != "0" && !trimmed(*message).empty()) return trimmed(*message);
  }
  return std::nullopt;
}

// Matches the local name, so a namespace prefix does not matter. Elements without text are
// skipped, so the list can be shorter than the number of matches.
std::vector<std::string> element_texts(std::string_view text, std::string_view local_name) {
  std::vector<std::string> texts;
  auto document = xml::parse_limited_xml(text);
  if (!document) return texts;
  for (const xml::XmlElement* element : xml::elements_in_order(document->root)) {
    if (element->localName != local_name) continue;
    if (auto own = element->text()) texts.emplace_back(*own);
  }
  return texts;
}

}  // namespace moraven::eric
