// Which of a receipt's fields still hold what the full-text reader finds in
// its extracted text: those carry the "recognised" badge in the editor.

import { isEInvoice, type Receipt } from "./model";
import { readFields, type ExtractedFields } from "./reader";

export type BadgeField = "vendor" | "invoiceDate" | "invoiceNumber" | "grossAmount" | "currency" | "dueDate" | "serviceDate"
  | "serviceEndDate" | "vatSplits" | "purpose";

const close = (a: number | undefined, b: number | undefined) => a !== undefined && b !== undefined && Math.abs(a - b) <= 0.005;

let last: { text: string; fields: ExtractedFields } | null = null;

/** The reader's findings of one text, kept for the text read last (the editor asks on every change). */
function fieldsOf(text: string): ExtractedFields {
  if (last?.text !== text) last = { text, fields: readFields(text) };
  return last.fields;
}

/** A purpose that stands in the text as a whole word, case ignored. */
export function purposeInText(purpose: string, text: string): boolean {
  const wanted = purpose.trim().toLocaleLowerCase("de-DE");
  if (!wanted) return false;
  const haystack = text.toLocaleLowerCase("de-DE");
  for (let at = haystack.indexOf(wanted); at >= 0; at = haystack.indexOf(wanted, at + 1)) {
    const before = haystack[at - 1];
    const after = haystack[at + wanted.length];
    if (!(before && /[\p{L}\d]/u.test(before)) && !(after && /[\p{L}\d]/u.test(after))) return true;
  }
  return false;
}

export function recognizedFields(receipt: Receipt): Set<BadgeField> {
  const text = receipt.extractedText ?? "";
  const found = new Set<BadgeField>();
  if (!text.trim() || isEInvoice(receipt)) return found;
  const read = fieldsOf(text);
  const same: [BadgeField, boolean][] = [
    ["vendor", Boolean(read.vendor) && read.vendor === receipt.vendor],
    ["invoiceDate", Boolean(read.invoiceDate) && read.invoiceDate === receipt.invoiceDate],
    ["invoiceNumber", Boolean(read.invoiceNumber) && read.invoiceNumber === receipt.invoiceNumber],
    ["grossAmount", close(read.grossAmount, receipt.grossAmount)],
    ["currency", Boolean(read.currency) && read.currency === receipt.currency],
    ["dueDate", Boolean(read.dueDate) && read.dueDate === receipt.dueDate],
    ["serviceDate", Boolean(read.serviceDate) && read.serviceDate === receipt.serviceDate],
    ["serviceEndDate", Boolean(read.serviceEndDate) && read.serviceEndDate === receipt.serviceEndDate],
    ["vatSplits", Boolean(read.vatSplits?.length) && read.vatSplits!.length === (receipt.vatSplits?.length ?? 0)
      && read.vatSplits!.every((split, index) => split.rate === receipt.vatSplits![index]!.rate && close(split.netAmount, receipt.vatSplits![index]!.netAmount))],
    ["purpose", receipt.status !== "Abgelegt" && Boolean(receipt.purpose) && purposeInText(receipt.purpose!, text)],
  ];
  for (const [field, holds] of same) if (holds) found.add(field);
  return found;
}
