// Taking over what an earlier receipt of the same partner says: vendor,
// partner, purpose, category, taxes, payment term, private share and the
// recurring flag.

import { daysBetween, addDays } from "../../documents/format";
import type { Receipt } from "./model";
import { applyTaxFields, setCategory, setPrivateShare, setRecurring } from "./rules";

/** Whether a receipt can lend its data: same kind, already reviewed, no invoice data, tax payment or asset. */
export const servesAsTemplate = (candidate: Receipt, kind: Receipt["kind"]) => candidate.kind === kind && candidate.status !== "Zu prüfen"
  && !candidate.invoiceData && !candidate.taxPayment && !candidate.asset;

/** One candidate per partner (else vendor) and purpose, the receipt itself left out. */
export function templateChoices(candidates: Receipt[], receipt: Receipt): Receipt[] {
  const seen = new Set<string>();
  return candidates.filter((candidate) => {
    if (candidate.id === receipt.id || !servesAsTemplate(candidate, receipt.kind)) return false;
    const key = `${candidate.partnerId || candidate.vendor.toLocaleLowerCase("de-DE")}\u0000${(candidate.purpose ?? "").toLocaleLowerCase("de-DE")}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** Whether the receipt's VAT came from its document's text, which a template then leaves alone. */
const taxesFromDocument = (receipt: Receipt) => receipt.extractionStatus === "ready"
  && (Boolean(receipt.vatSplits?.length) || (receipt.taxCase === "standard" && receipt.vatAmount !== 0));

export function applyTemplate(receipt: Receipt, template: Receipt, deductible: boolean): Receipt {
  let next: Receipt = { ...receipt, vendor: template.vendor, partnerId: template.partnerId ?? null, purpose: receipt.purpose || template.purpose || null };
  delete next.giftRecipients;
  next = setCategory(next, template.category, deductible);
  if (!taxesFromDocument(receipt)) {
    const split = Boolean(template.vatSplits?.length) || template.vatRate === null;
    next = applyTaxFields(next, split ? { taxCase: template.taxCase } : { taxCase: template.taxCase, vatRate: template.vatRate }, deductible);
  }
  const term = template.dueDate && template.invoiceDate ? daysBetween(template.invoiceDate, template.dueDate) : null;
  if (!next.dueDate && term !== null && term >= 0 && next.invoiceDate) next = { ...next, dueDate: addDays(next.invoiceDate, term) };
  if (template.privatePercent) next = setPrivateShare(next, template.privatePercent, deductible);
  return setRecurring(next, Boolean(template.recurring));
}
