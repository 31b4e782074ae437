// New drafts made from documents: a copy as a new draft, a credit note for
// an invoice, and the correction copy of a cancelled invoice.

import { addDays, addMonths, daysBetween, isValidIsoDate } from "../../documents/format";
import { documentProfile, type InvoiceData, type InvoiceProfile } from "../../documents/model";
import { standardTaxNote } from "../../documents/texts";
import { documentSign, documentTotals, lineAmount } from "../../documents/totals";

/** A document as stored may carry the receipt it corrects. */
export type StoredDocument = InvoiceData & { correctsReceiptId?: string };

const QUOTE_OR_ORDER = ["quote", "order-confirmation"];

/** The document in the current profile: its default tax mode and VAT rate replace the old defaults. */
export function adoptProfile(document: InvoiceData, profile: InvoiceProfile, keepTaxMode: boolean): InvoiceData {
  const old = document.profile;
  const taxMode = !keepTaxMode && document.taxMode === old.defaultTaxMode ? profile.defaultTaxMode : document.taxMode;
  let lines = document.lines;
  if (taxMode !== "standard") lines = lines.map(({ margin: _margin, ...line }) => ({ ...line, vatRate: 0 }));
  else if (document.taxMode !== "standard") lines = lines.map((line) => (line.vatRate === 0 ? { ...line, vatRate: profile.defaultVatRate } : line));
  else if (old.defaultVatRate !== profile.defaultVatRate) lines = lines.map((line) => (line.vatRate === old.defaultVatRate ? { ...line, vatRate: profile.defaultVatRate } : line));
  const closingText = document.closingText === old.footerText ? profile.footerText : document.closingText;
  const adopted: InvoiceData = { ...document, profile: documentProfile(profile), taxMode, lines, closingText };
  return document.taxExemptionNote === standardTaxNote(document) ? { ...adopted, taxExemptionNote: standardTaxNote(adopted) } : adopted;
}


export type Interval = "monthly" | "quarterly" | "yearly";
const MONTHS: Record<Interval, number> = { monthly: 1, quarterly: 3, yearly: 12 };

/** One interval later on the same day of month, or the last day of a shorter month. */
export function addInterval(iso: string, interval: Interval): string {
  return addMonths(iso, MONTHS[interval]);
}

/** A new issue date keeps the time to the due date; the service date follows when it was the issue date. */
export function withIssueDate(document: InvoiceData, issueDate: string): InvoiceData {
  const valid = isValidIsoDate(document.issueDate) && isValidIsoDate(document.dueDate);
  const gap = valid ? daysBetween(document.issueDate, document.dueDate) : document.documentType === "quote" ? 30 : document.profile.paymentTermsDays;
  const moved: InvoiceData = {
    ...document,
    issueDate,
    dueDate: isValidIsoDate(issueDate) ? addDays(issueDate, gap) : document.dueDate,
    serviceDate: document.serviceDate === document.issueDate ? issueDate : document.serviceDate,
  };
  const recurrence = document.recurrence;
  if (recurrence?.active && recurrence.interval && isValidIsoDate(issueDate)) moved.recurrence = { ...recurrence, nextDate: addInterval(issueDate, recurrence.interval) };
  return moved;
}

/** The euro VAT stays only while currency, tax mode, VAT month and tax total are those of the source. */
function keptEuroVat(source: InvoiceData, copy: InvoiceData): number | undefined {
  if (source.vatAmountEur === undefined) return undefined;
  const same = source.currency === copy.currency && source.taxMode === copy.taxMode && source.issueDate.slice(0, 7) === copy.issueDate.slice(0, 7)
    && Math.abs(documentTotals(source).tax - documentTotals(copy).tax) < 0.005;
  if (!same) return undefined;
  return documentSign(source.documentType) === documentSign(copy.documentType) ? source.vatAmountEur : -source.vatAmountEur;
}

export interface CopyOptions {
  keepSeries?: boolean;
  keepMargins?: boolean;
  documentType?: InvoiceData["documentType"];
}

/** A stored document as a new draft dated today in the current profile. */
export function copyAsDraft(source: InvoiceData, profile: InvoiceProfile, today: string, options: CopyOptions = {}): StoredDocument {
  const { keepSeries = false, keepMargins = false } = options;
  const { advances: _advances, correctsReceiptId: _corrects, vatAmountEur: _vat, ...rest } = source as StoredDocument;
  const copy: InvoiceData = adoptProfile({ ...rest, documentType: options.documentType ?? source.documentType }, profile, keepMargins);
  if (!keepSeries) {
    const quoteLike = QUOTE_OR_ORDER.includes(copy.documentType);
    if (!quoteLike) delete copy.tradeIns;
    if (copy.referenceDocumentId) {
      delete copy.referenceDocumentId;
      copy.referenceInvoiceNumber = "";
    }
    copy.lines = copy.lines.map((line) => {
      const fresh = { ...line, id: crypto.randomUUID() };
      if (!line.margin) return fresh;
      if (keepMargins) return { ...fresh, margin: { ...line.margin, salePrice: line.margin.salePrice ?? lineAmount(line) } };
      return quoteLike ? fresh : { ...fresh, margin: { purchasePrice: 0 } };
    });
    delete copy.recurrence;
  }
  copy.issueDate = today;
  if (!keepMargins && source.serviceDate === source.issueDate) copy.serviceDate = today;
  copy.dueDate = addDays(today, profile.paymentTermsDays);
  copy.invoiceNumber = "";
  copy.deliveryHistory = [];
  const vatAmountEur = keptEuroVat(source, copy);
  return vatAmountEur === undefined ? copy : { ...copy, vatAmountEur };
}

/** A credit note for an invoice: its lines and margins, referring to its number. */
export function creditNoteFor(invoice: InvoiceData, profile: InvoiceProfile, today: string): StoredDocument {
  const copy = copyAsDraft(invoice, profile, today, { keepMargins: true, documentType: "credit-note" });
  return { ...copy, referenceInvoiceNumber: invoice.invoiceNumber };
}

/** The corrected invoice to follow a cancellation: the original with its series, correcting that receipt. */
export function correctionCopy(original: InvoiceData, originalId: string, profile: InvoiceProfile, today: string): StoredDocument {
  return { ...copyAsDraft(original, profile, today, { keepSeries: true }), correctsReceiptId: originalId };
}
