// The JSON engine on a receipt-sized record (42 fields, about 2 KB of JSON):
// the strict record reader and writer beside nlohmann::json's parse and dump
// of the same text. Bytes per second are the figure to compare.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "records/json.hpp"
#include "records/receipt.hpp"

namespace {

using moraven::records::Receipt;

// A receipt as the program stores it: every field present, two VAT splits,
// invoice data with line items, recognised text with escapes.
const std::string& receipt_text() {
  // The measured text is what write_json makes of the record, not the literal below, so the
  // literal's layout does not count. It is made once; the cases call this function before their
  // loops, which keeps the making out of the timing.
  static const std::string text = [] {
    // In a raw literal the \n, \t and \" inside extractedText reach the parser as JSON escapes. An
    // ordinary literal would turn them into bare control characters and quotes, which JSON strings
    // do not allow.
    const char* raw = R"({
      "partnerId": "3f2b8c1e-7d4a-4e9b-9a61-2c5d8e0f1a73",
      "id": "9c1d7e42-5b3a-4f08-8e2d-6a7b9c0d1e2f",
      "versionEventId": "e7a1c3d5-2b4f-4a6c-8e9d-0f1a2b3c4d5e",
      "kind": "expense",
      "cancelsReceiptId": "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
      "vendor": "Bürobedarf Müller & Söhne GmbH",
      "purpose": "Druckerpapier, Toner und Ordner für das Büro",
      "invoiceDate": "2024-03-14",
      "dueDate": "2024-03-28",
      "serviceDate": "2024-03-12",
      "serviceEndDate": "2024-03-13",
      "invoiceNumber": "RE-2024-004711",
      "netAmount": 1234.56,
      "vatRate": 19.0,
      "vatAmount": 234.57,
      "deductibleVatAmount": 234.57,
      "vatAmountEur": 234.57,
      "taxCase": "standard",
      "vatSplits": [{"rate": 19.0, "netAmount": 1000.0, "vatAmount": 190.0},
                    {"rate": 7.0, "netAmount": 234.56, "vatAmount": 16.42, "margin": "taxed"}],
      "grossAmount": 1469.13,
      "currency": "EUR",
      "category": "Büromaterial",
      "taxPayment": {"tax": "vat", "period": "2024-Q1", "extendedDeadline": true},
      "asset": {"usefulLifeYears": 3, "disposal": {"date": "2026-12-31", "saleReceiptId": "s-1"}, "electric": false},
      "privatePercent": 10,
      "giftRecipients": ["Erika Mustermann", "Max Mustermann"],
      "entertainment": {"occasion": "Projektabschluss", "participants": ["A. Beispiel", "B. Beispiel"]},
      "travel": {"occasion": "Kundentermin", "destination": "Hamburg"},
      "breakfast": {"amount": 12.5, "vatRate": 7.0},
      "recurring": true,
      "status": "Bereit",
      "notes": "Lieferung vollständig; Rechnung per Mail am 15.03. erhalten.",
      "originalFileName": "Rechnung_RE-2024-004711.pdf",
      "originalPath": "originals/inbox/2024/03/9c1d7e42.pdf",
      "mimeType": "application/pdf",
      "filedPath": "Belege/2024/03/2024-03-14 Bürobedarf Müller RE-2024-004711.pdf",
      "createdAt": "2024-03-15T09:41:27.123Z",
      "invoiceData": {"buyerReference": "04011000-12345-34", "lines": [
        {"name": "Druckerpapier A4, 80 g", "quantity": 10, "unit": "Pack", "price": 4.99},
        {"name": "Toner schwarz", "quantity": 2, "unit": "Stück", "price": 89.9},
        {"name": "Ordner breit", "quantity": 25, "unit": "Stück", "price": 2.49}],
        "paymentTerms": "14 Tage netto", "seller": {"vatId": "DE123456789", "iban": "DE02120300000000202051"}},
      "extractedText": "Bürobedarf Müller & Söhne GmbH\nMusterstraße 1\n12345 Musterstadt\n\nRechnung RE-2024-004711\n\"Gesamt\": 1.469,13 EUR\tfällig 28.03.2024",
      "extractionStatus": "done",
      "extractionSource": "pdf-text",
      "extractionConfidence": 0.93
    })";
    auto r = moraven::records::read_json<Receipt>(raw);
    // A sample that no longer fits the record yields this message in place of JSON. It does not
    // start with '{', which is how engine_read_receipt recognises it and reports it as the error.
    if (!r) return "sample receipt does not read: " + r.error();
    return moraven::records::write_json(*r);
  }();
  return text;
}

// Call this after the loop, when the iteration count is final: 1,000 iterations over a text of
// 2,000 bytes report 2,000,000 bytes, which the library divides by the time. The writing cases use
// the size of the same input text and not of their own output, so reading and writing share one
// scale.
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(receipt_text().size()));
  state.counters["json_bytes"] = static_cast<double>(receipt_text().size());
}

void engine_read_receipt(benchmark::State& state) {
  const std::string& text = receipt_text();
  if (text.front() != '{') state.SkipWithError(text.c_str());
  for (auto _ : state) {
    auto r = moraven::records::read_json<Receipt>(text);
    // Keeps the compiler from dropping a result nobody reads. The record is declared inside the
    // loop, so freeing it is part of the measured time, as it is for the trees and strings of the
    // other cases.
    benchmark::DoNotOptimize(r);
  }
  set_bytes(state);
}
BENCHMARK(engine_read_receipt);

// This builds a generic tree and no typed record, so engine_parse_value_tree is the closest
// counterpart; engine_read_receipt also has to fill the fields of a Receipt.
void nlohmann_parse(benchmark::State& state) {
  const std::string& text = receipt_text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  set_bytes(state);
}
BENCHMARK(nlohmann_parse);

void engine_parse_value_tree(benchmark::State& state) {
  const std::string& text = receipt_text();
  for (auto _ : state) {
    auto v = moraven::records::parse_json(text);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state);
}
BENCHMARK(engine_parse_value_tree);

void engine_read_receipt_from_value_tree(benchmark::State& state) {
  // Parsed once outside the loop, so only the step from tree to record is timed. Added to
  // engine_parse_value_tree, it gives the cost of the route in two steps, to set beside the direct
  // read in engine_read_receipt.
  const auto tree = *moraven::records::parse_json(receipt_text());
  for (auto _ : state) {
    auto r = moraven::records::read_value<Receipt>(tree);
    benchmark::DoNotOptimize(r);
  }
  set_bytes(state);
}
BENCHMARK(engine_read_receipt_from_value_tree);

void engine_write_receipt(benchmark::State& state) {
  // The record is read before the loop, and each iteration writes it into a new string, so the
  // string's allocations are part of the figure.
  const Receipt receipt = *moraven::records::read_json<Receipt>(receipt_text());
  for (auto _ : state) {
    std::string s = moraven::records::write_json(receipt);
    benchmark::DoNotOptimize(s);
  }
  set_bytes(state);
}
BENCHMARK(engine_write_receipt);

void nlohmann_dump(benchmark::State& state) {
  const auto j = nlohmann::json::parse(receipt_text());
  for (auto _ : state) {
    // Without arguments dump() writes compact text with no indentation. The default object type
    // keeps its keys sorted, so their order can differ from that of the input.
    std::string s = j.dump();
    benchmark::DoNotOptimize(s);
  }
  set_bytes(state);
}
BENCHMARK(nlohmann_dump);

// The generic counterpart of nlohmann_dump: both write from a tree parsed beforehand, while
// engine_write_receipt starts from the typed record.
void engine_write_value_tree(benchmark::State& state) {
  const auto tree = *moraven::records::parse_json(receipt_text());
  for (auto _ : state) {
    std::string s = moraven::records::write_value(tree);
    benchmark::DoNotOptimize(s);
  }
  set_bytes(state);
}
BENCHMARK(engine_write_value_tree);

}  // namespace
