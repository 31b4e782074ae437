// Quotes and what follows them: writing and issuing a quote, the customer's
// decision, the order confirmation, delivery notes and the invoice drafts
// made from the quote or its confirmation.

import { invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { checkDocument } from "../../documents/checks";
import { withoutEmptyFields } from "../../documents/fields";
import { addDays, isValidIsoDate } from "../../documents/format";
import { generateInvoicePdf } from "../../documents/invoicePdf";
import { inLanguage, type DocumentLine, type InvoiceData, type InvoiceProfile } from "../../documents/model";
import { generateDeliveryNotePdf } from "../../documents/otherPdfs";
import { makeDocumentNumber, newDocument } from "../../documents/texts";
import { groupGross } from "../../documents/totals";
import type { Receipt } from "../receipts/model";
import { copyAsDraft } from "./copies";
import { documentOf, toReceipt } from "./document";
import { IssueRefused } from "./workflow";
import type { QuoteDocument } from "./quotes";
import { advanceInvoiceFrom, type PriorAdvance } from "./advanceInvoice";
import type { DeliveredMonth } from "./deliveredMonths";

export const QUOTE_CATEGORY = "Angebote";
const QUOTE_DAYS = 30;

const round4 = (value: number) => Math.round(value * 10_000) / 10_000;

/** A quote has to be dated validly to be stored, and dated today to be issued. */
export function quoteDateProblem(document: InvoiceData, today: string, issuing: boolean): string | null {
  if (!isValidIsoDate(document.issueDate)) return t("quotes.workflow.dateMissing");
  if (issuing && document.issueDate !== today) return t("quotes.workflow.notToday", { date: document.issueDate });
  return null;
}

export const newQuote = (profile: InvoiceProfile, today: string, currency: InvoiceData["currency"]) => newDocument(profile, today, currency, "quote");

/** A new version of a quote: dated today, valid 30 days, referring to the quote it replaces. */
export function followUpQuote(quote: Receipt, profile: InvoiceProfile, today: string): InvoiceData {
  const { quoteDecision: _decision, quoteDecidedAt: _decided, ...source } = documentOf(quote) as QuoteDocument;
  const copy = copyAsDraft(source, profile, today);
  return { ...copy, referenceDocumentId: quote.id, referenceInvoiceNumber: quote.invoiceNumber, serviceDate: today, dueDate: addDays(today, QUOTE_DAYS) };
}

export async function saveQuote(document: InvoiceData, existing: Receipt | null): Promise<Receipt> {
  return (await invoke("save_receipt", { receipt: toReceipt(document, existing, existing?.category || QUOTE_CATEGORY), archive: false })) as Receipt;
}

/** Numbers, checks and draws the quote, stores it once when new, then stores it issued with its PDF. */
export async function finalizeQuote(draft: InvoiceData, existing: Receipt | null, now: Date): Promise<Receipt> {
  const numbered = { ...draft, invoiceNumber: makeDocumentNumber(now, "quote") };
  const problems = checkDocument(numbered);
  if (problems.length > 0) throw new IssueRefused(problems[0]);
  const document = withoutEmptyFields(numbered);
  const pdfBytes = await generateInvoicePdf(document);
  const stored = existing ?? await saveQuote(draft, null);
  return (await invoke("save_generated_invoice", { receipt: toReceipt(document, stored, stored.category || QUOTE_CATEGORY), pdfBytes: Array.from(pdfBytes) })) as Receipt;
}

export async function recordDecision(quote: Receipt, decision: "accepted" | "rejected", today: string): Promise<Receipt> {
  return (await invoke("record_quote_decision", { id: quote.id, expectedEventId: quote.versionEventId ?? null, decision, decidedAt: today })) as Receipt;
}

export interface ConfirmedLine {
  id: string;
  quantity: number;
  discountPercent: number;
}

/** The order confirmation of the confirmed lines of a quote, numbered and dated today. */
export function confirmationOf(quote: Receipt, confirmed: ConfirmedLine[], deliveryDate: string, now: Date, today: string): InvoiceData {
  const { quoteDecision: _decision, quoteDecidedAt: _decided, ...source } = documentOf(quote) as QuoteDocument;
  const byId = new Map(confirmed.filter((line) => line.quantity > 0).map((line) => [line.id, line]));
  const lines = source.lines.filter((line) => byId.has(line.id))
    .map((line) => ({ ...line, quantity: round4(byId.get(line.id)!.quantity), discountPercent: round4(byId.get(line.id)!.discountPercent) }));
  const { recurrence: _recurrence, ...rest } = source;
  return {
    ...rest,
    documentType: "order-confirmation",
    referenceInvoiceNumber: quote.invoiceNumber,
    referenceDocumentId: quote.id,
    invoiceNumber: makeDocumentNumber(now, "order-confirmation"),
    issueDate: today,
    serviceDate: deliveryDate,
    dueDate: "",
    lines,
    quoteLines: source.lines,
    deliveryHistory: [],
    introText: inLanguage(source, `Hiermit bestätigen wir den Auftrag auf Basis des Angebots ${quote.invoiceNumber} wie folgt:`,
      `We hereby confirm the order based on quote ${quote.invoiceNumber} as follows:`),
    closingText: "",
  };
}

/** Accepts the quote first when needed, then stores the confirmation with its PDF. */
export async function createConfirmation(quote: Receipt, confirmation: InvoiceData): Promise<Receipt> {
  const pdfBytes = await generateInvoicePdf(confirmation);
  const decided = (documentOf(quote) as QuoteDocument).quoteDecision === "accepted" ? quote : await recordDecision(quote, "accepted", confirmation.issueDate);
  const receipt = { ...toReceipt(confirmation, null, QUOTE_CATEGORY), vendor: quote.vendor };
  return (await invoke("create_order_confirmation", {
    quoteId: quote.id, expectedQuoteEventId: decided.versionEventId ?? null, confirmation: receipt, pdfBytes: Array.from(pdfBytes),
  })) as Receipt;
}

export async function cancelConfirmation(confirmation: Receipt, reason: string, today: string): Promise<Receipt> {
  return (await invoke("cancel_order_confirmation", { id: confirmation.id, expectedEventId: confirmation.versionEventId ?? null, reason, cancelledAt: today })) as Receipt;
}

/** The confirmations of a quote, the active one (not cancelled) first. */
export async function confirmationsOf(quote: Receipt): Promise<Receipt[]> {
  const page = await invoke("receipt_page", { request: { documentType: "order-confirmation", referenceDocumentId: quote.id, search: "", page: 0, pageSize: 25 } });
  const items = (page as { items: Receipt[] }).items;
  const cancelled = (receipt: Receipt) => Boolean((documentOf(receipt) as { confirmationCancelledAt?: string } | null)?.confirmationCancelledAt);
  return [...items.filter((receipt) => !cancelled(receipt)), ...items.filter(cancelled)];
}

interface BillingBasis {
  sourceId: string;
  lines: { id: string; quantity: number; billed: number }[];
}

interface AdvanceCandidate {
  invoice: PriorAdvance;
  sameOrder: boolean;
  deduction?: { taxGroups: { net: number; tax: number }[] } & Record<string, unknown>;
}

/** The receipt the next invoice of a quote is made from, with what of each line is billed. */
export async function billingSource(quote: Receipt): Promise<{ basis: BillingBasis; source: Receipt }> {
  const basis = (await invoke("quote_billing_basis", { quoteId: quote.id })) as BillingBasis;
  const source = ((await invoke("receipt_context", { id: basis.sourceId })).receipts as Receipt[]).find((receipt) => receipt.id === basis.sourceId);
  if (!source || !documentOf(source)) throw new IssueRefused(t("quotes.workflow.sourceMissing"));
  if (source.id !== quote.id && documentOf(source)!.referenceDocumentId !== quote.id) throw new IssueRefused(t("invoices.validation.invoiceSource"));
  return { basis, source };
}

/**
 * The invoice draft over everything of the quote or its confirmation that is not billed yet, less the advances that fit;
 * with a percentage, the advance invoice over that share of it; with a month, what was delivered in it and not billed.
 */
export async function invoiceFromQuote(quote: Receipt, profile: InvoiceProfile, today: string, percent?: number, month?: DeliveredMonth): Promise<InvoiceData> {
  const { basis, source } = await billingSource(quote);
  const order = documentOf(source)!;
  const open = month ? new Map(month.quantities) : new Map(basis.lines.map((line) => [line.id, round4(line.quantity - line.billed)]));
  const lines: DocumentLine[] = order.lines.filter((line) => (open.get(line.id) ?? 0) > 0).map((line) => ({ ...line, quantity: open.get(line.id)! }));
  if (lines.length === 0) throw new IssueRefused(t("invoices.validation.allBilled"));
  const nothingBilled = basis.lines.every((line) => line.billed <= 0);
  const fresh = newDocument({ ...profile, documentLanguage: order.language === "en" ? "en" : "de" }, today, order.currency, "invoice");
  const confirmation = order.documentType === "order-confirmation";
  let invoice: InvoiceData = {
    ...fresh,
    referenceInvoiceNumber: source.invoiceNumber,
    referenceDocumentId: source.id,
    buyerReference: order.buyerReference,
    recipient: order.recipient,
    taxMode: order.taxMode,
    taxExemptionNote: order.taxExemptionNote,
    serviceDate: month ? month.lastDate : confirmation && isValidIsoDate(order.serviceDate) ? order.serviceDate : today,
    lines,
    ...(order.fields ? { fields: order.fields } : {}),
    ...(order.newVehicle ? { newVehicle: order.newVehicle } : {}),
    ...(nothingBilled && order.tradeIns ? { tradeIns: order.tradeIns } : {}),
  };
  const candidates = (await invoke("invoice_advances_of", { receipt: toReceipt(invoice, null, null) })) as unknown as AdvanceCandidate[];
  if (percent !== undefined) {
    const prior = candidates.filter((candidate) => candidate.sameOrder).map((candidate) => candidate.invoice);
    return advanceInvoiceFrom(invoice, prior, percent, { type: confirmation ? "order-confirmation" : "quote", number: source.invoiceNumber });
  }
  let remaining = toReceipt(invoice, null, null).grossAmount;
  const advances = [];
  for (const candidate of candidates) {
    if (!candidate.deduction) continue;
    const gross = groupGross(candidate.deduction.taxGroups as never);
    if (gross <= remaining + 0.005) {
      advances.push(candidate.deduction);
      remaining -= gross;
    }
  }
  if (advances.length > 0) invoice = { ...invoice, advances: advances as never };
  return invoice;
}

/** What of each order line is still to deliver after the delivery notes so far. */
export function openDeliveries(order: InvoiceData, notes: InvoiceData[]): Map<string, number> {
  const delivered = new Map<string, number>();
  for (const note of notes) for (const line of note.lines) delivered.set(line.id, (delivered.get(line.id) ?? 0) + line.quantity);
  return new Map(order.lines.map((line) => [line.id, Math.max(0, round4(line.quantity - (delivered.get(line.id) ?? 0)))]));
}

/** A delivery note of the delivered quantities: no prices, no texts, numbered and dated on the delivery day. */
export function deliveryNoteOf(order: InvoiceData, orderNumber: string, quoteId: string, quantities: Map<string, number>, date: string, now: Date): InvoiceData {
  const {
    recurrence: _recurrence, quoteDecision: _decision, quoteDecidedAt: _decided, quoteLines: _quoted,
    confirmationCancelledAt: _cancelledAt, confirmationCancelReason: _cancelReason, ...rest
  } = order as QuoteDocument & { confirmationCancelledAt?: string; confirmationCancelReason?: string };
  return {
    ...rest,
    documentType: "delivery-note",
    referenceInvoiceNumber: orderNumber,
    referenceDocumentId: quoteId,
    invoiceNumber: makeDocumentNumber(now, "delivery-note"),
    issueDate: date,
    serviceDate: date,
    dueDate: "",
    introText: "",
    closingText: "",
    deliveryHistory: [],
    lines: order.lines.filter((line) => (quantities.get(line.id) ?? 0) > 0)
      .map((line) => ({ ...line, quantity: round4(quantities.get(line.id)!), unitPrice: 0, discountPercent: 0 })),
  };
}

export async function deliveryNotesOf(quote: Receipt): Promise<Receipt[]> {
  const page = await invoke("receipt_page", { request: { documentType: "delivery-note", referenceDocumentId: quote.id, search: "", page: 0, pageSize: 1000 } });
  return (page as { items: Receipt[] }).items;
}

export async function createDeliveryNote(quote: Receipt, note: InvoiceData): Promise<{ receipt: Receipt; pdfBytes: Uint8Array }> {
  const pdfBytes = await generateDeliveryNotePdf(note);
  const receipt = (await invoke("create_delivery_note", {
    quoteId: quote.id, note: { ...toReceipt(note, null, QUOTE_CATEGORY), vendor: quote.vendor }, pdfBytes: Array.from(pdfBytes),
  })) as Receipt;
  return { receipt, pdfBytes };
}
