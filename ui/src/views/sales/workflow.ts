// Saving, issuing and cancelling invoices: the document becomes a receipt,
// issuing draws its number, runs the tests, makes the PDF (an e-invoice when
// nothing is missing for it) and hands the bytes to the backend.

import { invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { issueChecks } from "../../documents/checks";
import { issueDocumentPdf, type AccountingSettings } from "../../documents/eInvoicePdf";
import { withoutEmptyFields } from "../../documents/fields";
import { addDays } from "../../documents/format";
import type { InvoiceData } from "../../documents/model";
import { makeDocumentNumber } from "../../documents/texts";
import type { Receipt } from "../receipts/model";
import { documentOf, toReceipt } from "./document";

export class IssueRefused extends Error {}

const daysBetween = (from: string, to: string) => Math.round((Date.parse(`${to}T12:00:00Z`) - Date.parse(`${from}T12:00:00Z`)) / 86_400_000);

/** A past issue date moves to today, the due date keeping its distance. */
export function issuedToday(document: InvoiceData, today: string): InvoiceData {
  if (document.issueDate >= today) return document;
  const gap = daysBetween(document.issueDate, document.dueDate);
  return {
    ...document,
    issueDate: today,
    dueDate: Number.isFinite(gap) ? addDays(today, gap) : document.dueDate,
    serviceDate: document.serviceDate === document.issueDate ? today : document.serviceDate,
  };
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

/** Cancels an issued invoice with a cancellation invoice of its own number and PDF. */
export async function cancelInvoice(original: Receipt, reason: string, accounting: AccountingSettings | null, now = new Date(), today: string): Promise<Issued> {
  const issueDate = original.invoiceDate > today ? original.invoiceDate : today;
  const draft = (await invoke("prepare_invoice_cancellation", {
    originalId: original.id, expectedOriginalEventId: original.versionEventId ?? null, issueDate, reason,
  })) as Receipt;
  const prepared = documentOf(draft);
  if (!prepared) throw new IssueRefused(t("invoices.workflow.issueFailed", { error: "" }));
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
