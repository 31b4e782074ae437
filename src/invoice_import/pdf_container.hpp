#pragma once
// Reading a PDF that came from outside without trusting it: its objects are
// loaded with the object streams expanded by us under a byte budget, its
// objects can be searched for actions and scripts, and the e-invoice XML it
// embeds (ZUGFeRD, Factur-X, XRechnung) is found and taken out within limits.

#include <cstdint>
#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace moraven::invoice_import {

inline constexpr std::size_t kMaxObjectStreamBytes = 4'194'304;
inline constexpr std::size_t kObjectStreamBudget = 16'777'216;
inline constexpr std::size_t kMaxEmbeddedFileBytes = 5'242'880;
inline constexpr int kMaxEmbeddedFileTries = 8;
inline constexpr std::size_t kMaxScannedNameLength = 33;

// The reader's objects of one PDF; the reader keeps pointing into `bytes`.
struct PdfDocument {
  std::string bytes;
  std::unique_ptr<QPDF> reader;
};

// A PDF file entry (/Filespec dictionary) that names an XML file.
struct EmbeddedFileCandidate {
  std::string fileName;  // ASCII lower case
  int kind = 4;       // 0 factur-x.xml, 1 zugferd-invoice.xml, 2 xrechnung.xml, 3 xrechnung-ubl.xml, 4 other
  QPDFObjGen stream;  // the embedded-file stream
};

struct EmbeddedFiles {
  std::vector<EmbeddedFileCandidate> candidates;  // by kind, then object id
  std::set<QPDFObjGen> examined;
  int triesLeft = kMaxEmbeddedFileTries;
};

// None for an encrypted PDF or one the reader cannot load; the translated
// "core-receipts.pdfUncheckable" when an object stream cannot be expanded
// within the limits.
[[nodiscard]] Result<std::optional<PdfDocument>> parse_pdf_objects(std::string_view bytes);

// Whether one dictionary is an action or script the program refuses.
bool pdf_object_has_active_content(QPDFObjectHandle dictionary);
// The object and everything it holds directly (references are not followed).
bool pdf_has_active_content(QPDFObjectHandle object);

EmbeddedFiles pdf_embedded_files_sorted(PdfDocument& document);
// The candidate's name and decoded bytes; none when the stream is too large
// or not one this reader decodes.
std::optional<std::pair<std::string, std::string>> embedded_file_bytes(
    PdfDocument& document, const EmbeddedFileCandidate& candidate);
// A stream's content without a filter, or inflated from plain FlateDecode.
std::optional<std::string> inflate_pdf_stream(QPDFObjectHandle stream);

// The first embedded XML that is an XRechnung, or none.
std::optional<std::string> embedded_e_invoice_of_pdf(std::string_view bytes);

}  // namespace moraven::invoice_import
