// Saving, issuing and cancelling invoices: the document becomes a receipt,
// issuing draws its number, runs the tests, makes the PDF (an e-invoice when
// nothing is missing for it) and hands the bytes to the backend.

import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { issueChecks } from "../../documents/checks";
import { issueDocumentPdf, type AccountingSettings } from "../../documents/eInvoicePdf";
import { withoutEmptyFields } from "../../documents/fields";
import type { InvoiceData } from "../../documents/model";
import { CORRECTION_REASON, inLanguageText, makeDocumentNumber } from "../../documents/texts";
import type { Receipt } from "../receipts/model";
import { documentOf, toReceipt } from "./document";

export class IssueRefused extends Error {}

/** A past issue date becomes today; due and service dates stay as the draft has them. */
export function issuedToday(document: InvoiceData, today: string): InvoiceData {
  return document.issueDate >= today ? document : { ...document, issueDate: today };
}

export async function saveDraft(document: InvoiceData, existing: Receipt | null, category: string): Promise<Receipt> {
  return (await invoke("save_receipt", { receipt: toReceipt(document, existing, category), archive: false })) as Receipt;
}

const ISSUED_KEYS: Record<string, string> = {
  invoice: "invoices.workflow.invoiceIssued",
  "credit-note": "invoices.workflow.creditNoteIssued",
  cancellation: "invoices.workflow.cancellationIssued",
};

export interface Issued {
  receipt: Receipt;
  message: string;
}

/** Issues an invoice or credit note; a refused test or a failed save leaves the draft as it was. */
export async function issueInvoice(draft: InvoiceData, existing: Receipt | null, category: string, accounting: AccountingSettings | null, now = new Date(), today: string): Promise<Issued> {
  const numbered: InvoiceData = { ...issuedToday(draft, today), invoiceNumber: makeDocumentNumber(now, draft.documentType) };
  const problems = issueChecks(numbered, category);
  if (problems.length > 0) throw new IssueRefused(problems[0]);
  const document = withoutEmptyFields(numbered);
  const { eInvoice, pdfBytes } = await issueDocumentPdf(document, accounting, category);
  const receipt = (await invoke("save_generated_invoice", { receipt: toReceipt(document, existing, category), pdfBytes: Array.from(pdfBytes) })) as Receipt;
  const format = eInvoice ? t("invoices.workflow.eInvoiceFormat") : "PDF";
  return { receipt, message: t(ISSUED_KEYS[document.documentType] ?? ISSUED_KEYS.invoice, { format }) };
}

/** A stored receipt matches its document when net, VAT and gross each lie within half a cent. */
export function matchesDocument(receipt: Receipt, document: InvoiceData): boolean {
  const expected = toReceipt(document, receipt, receipt.category);
  const close = (a: number | undefined, b: number) => Math.abs(Math.abs(a ?? 0) - Math.abs(b)) <= 0.005;
  return close(receipt.netAmount, expected.netAmount) && close(receipt.vatAmount, expected.vatAmount) && close(receipt.grossAmount, expected.grossAmount);
}

/** The cancellation draft of an issued invoice, dated today or on the invoice's later date. */
export async function prepareCancellation(original: Receipt, reason: string, today: string): Promise<Receipt> {
  const document = documentOf(original);
  if (document && !matchesDocument(original, document)) throw new IssueRefused(t("invoices.workflow.mismatchedTotals"));
  const issueDate = original.invoiceDate > today ? original.invoiceDate : today;
  const draft = (await invoke("prepare_invoice_cancellation", {
    originalId: original.id, expectedOriginalEventId: original.versionEventId ?? null, issueDate, reason,
  })) as Receipt;
  if (!documentOf(draft)) throw new IssueRefused(t("invoices.workflow.cancellationWithoutData"));
  return draft;
}

/** Issues a prepared cancellation under a number of its own with its PDF. */
export async function issueCancellation(draft: Receipt, original: Receipt, accounting: AccountingSettings | null, now: Date, today: string): Promise<Issued> {
  const prepared = documentOf(draft)!;
  const issueDate = prepared.issueDate < today ? today : prepared.issueDate;
  const document: InvoiceData = { ...prepared, invoiceNumber: makeDocumentNumber(now, "cancellation"), issueDate, dueDate: issueDate };
  const problems = issueChecks(document, draft.category);
  if (problems.length > 0) throw new IssueRefused(problems[0]);
  const { eInvoice, pdfBytes } = await issueDocumentPdf(withoutEmptyFields(document), accounting, draft.category);
  const receipt = (await invoke("issue_invoice_cancellation", {
    id: draft.id, expectedEventId: draft.versionEventId ?? null, expectedOriginalEventId: original.versionEventId ?? null,
    invoiceNumber: document.invoiceNumber, issueDate, pdfBytes: Array.from(pdfBytes),
  })) as Receipt;
  return { receipt, message: t("invoices.workflow.cancellationIssued", { format: eInvoice ? t("invoices.workflow.eInvoiceFormat") : "PDF" }) };
}

/** Cancels an issued invoice with a cancellation invoice of its own number and PDF. */
export async function cancelInvoice(original: Receipt, reason: string, accounting: AccountingSettings | null, now = new Date(), today: string): Promise<Issued> {
  return issueCancellation(await prepareCancellation(original, reason, today), original, accounting, now, today);
}

/** Why a correction stopped: the stage names the message. */
export class CorrectionFailed extends Error {}

/** Cancels an invoice for correction; the corrected copy then opens under a new number. */
export async function correctInvoice(original: Receipt, accounting: AccountingSettings | null, now: Date, today: string, reload: () => Promise<void>): Promise<Issued> {
  const document = documentOf(original);
  let draft: Receipt;
  try {
    draft = await prepareCancellation(original, document ? inLanguageText(document, CORRECTION_REASON) : CORRECTION_REASON[0]!, today);
  } catch (failure) {
    throw new CorrectionFailed(t("invoices.workflow.correctionFailed", { error: reasonOf(failure) }));
  }
  try {
    return await issueCancellation(draft, original, accounting, now, today);
  } catch (failure) {
    await reload().catch(() => {});
    throw new CorrectionFailed(t("invoices.workflow.correctionIssueFailed", { error: reasonOf(failure) }));
  }
}

const reasonOf = (failure: unknown) => (failure instanceof IssueRefused ? failure.message : errorText(failure));

/** The issued invoice a group of cancellations belongs to, and every receipt of the group with its version. */
export function deletionGroup(open: Receipt, related: Receipt[]): { original: Receipt; members: { id: string; versionEventId: string | null }[] } {
  const originalId = open.cancelsReceiptId ?? open.id;
  const original = related.find((receipt) => receipt.id === originalId);
  if (!original) throw new IssueRefused(t("invoices.workflow.originalMissing"));
  const members = related.filter((receipt) => receipt.id === originalId || receipt.cancelsReceiptId === originalId)
    .map((receipt) => ({ id: receipt.id, versionEventId: receipt.versionEventId ?? null }));
  return { original, members };
}

export type DeletionReason = "test" | "mistake";

/** Removes an issued invoice and its cancellations once the typed number is exactly the original's. */
export async function deleteIssuedInvoice(open: Receipt, related: Receipt[], typedNumber: string, reason: DeletionReason): Promise<boolean> {
  const { original, members } = deletionGroup(open, related);
  if (typedNumber !== original.invoiceNumber) return false;
  await invoke("delete_issued_invoice", { id: original.id, expectedMembers: members, confirmationInvoiceNumber: typedNumber, reason });
  return true;
}

/** Moves a stored draft invoice to the trash. */
export async function removeDraft(receipt: Receipt): Promise<void> {
  await invoke("delete_receipt", { id: receipt.id, expectedEventId: receipt.versionEventId ?? null });
}
