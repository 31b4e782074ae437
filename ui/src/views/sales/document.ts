// Sales documents as receipts: the receipt a document is stored as, which
// stored receipts are issued documents or drafts, and customers as recipients.

import type { InvoiceData, Recipient } from "../../documents/model";
import { centRound, documentSign, documentTotals } from "../../documents/totals";
import type { Receipt } from "../receipts/model";

export const DEFAULT_INCOME_CATEGORY = "Dienstleistungen";
const QUOTE_LIKE = ["quote", "order-confirmation", "delivery-note"];

export const documentOf = (receipt: Receipt): InvoiceData | null => (receipt.invoiceData as InvoiceData | null | undefined) ?? null;

/** An issued document has a stored file or is filed; quotes and their follow-ups are not invoices. */
export function isIssuedDocument(receipt: Receipt): boolean {
  const document = documentOf(receipt);
  if (!document || QUOTE_LIKE.includes(document.documentType)) return false;
  return Boolean(receipt.originalPath || receipt.filedPath || receipt.status === "Abgelegt");
}

export function isInvoiceDraft(receipt: Receipt): boolean {
  const document = documentOf(receipt);
  return document !== null && !QUOTE_LIKE.includes(document.documentType) && !isIssuedDocument(receipt);
}

/** A draft invoice dated later than the day it was created, issued then. */
export function isPlannedDraft(receipt: Receipt): boolean {
  return isInvoiceDraft(receipt) && Boolean(receipt.createdAt) && receipt.invoiceDate > receipt.createdAt!.slice(0, 10);
}

/** Whether a draft begins its recurring series: no issued invoice of that series is stored yet. */
export function beginsSeries(document: InvoiceData, receipts: Receipt[]): boolean {
  const series = document.recurrence?.seriesId;
  if (!series || document.documentType !== "invoice") return false;
  return !receipts.some((receipt) => isIssuedDocument(receipt) && documentOf(receipt)?.recurrence?.seriesId === series);
}

/** The receipt that carries a document, from the stored one when there is one. */
export function toReceipt(document: InvoiceData, existing: Receipt | null, category: string | null, now = new Date()): Receipt {
  const totals = documentTotals(document);
  const sign = documentSign(document.documentType);
  const marginTax = totals.marginTax ?? 0;
  const groups = totals.taxGroups.filter((group) => !group.margin);
  const single = document.taxMode === "standard" && groups.length === 1 && totals.taxGroups.length === 1;
  const receipt: Receipt = {
    id: existing?.id ?? crypto.randomUUID(),
    kind: "income",
    vendor: document.recipient.name,
    invoiceDate: document.issueDate,
    invoiceNumber: document.invoiceNumber,
    netAmount: sign * centRound(totals.net - marginTax),
    vatAmount: sign * centRound(totals.tax + marginTax),
    vatRate: single ? groups[0].rate : null,
    deductibleVatAmount: 0,
    taxCase: document.taxMode,
    grossAmount: sign * totals.gross,
    currency: document.currency,
    category: category ?? existing?.category ?? DEFAULT_INCOME_CATEGORY,
    status: existing?.status === "Abgelegt" ? "Abgelegt" : "Zu prüfen",
    notes: document.introText,
    createdAt: existing?.createdAt ?? now.toISOString(),
    invoiceData: document as unknown as Record<string, unknown>,
  };
  if (document.dueDate) receipt.dueDate = document.dueDate;
  if (document.vatAmountEur !== undefined) receipt.vatAmountEur = document.vatAmountEur;
  for (const key of ["cancelsReceiptId", "versionEventId", "originalPath", "originalFileName", "mimeType", "filedPath"] as const) {
    const value = existing?.[key];
    if (value !== undefined && value !== null) receipt[key] = value as string;
  }
  return receipt;
}

export interface Customer {
  role?: "customer" | "supplier" | "both";
  id: string;
  name: string;
  contactName?: string;
  street?: string;
  postalCode?: string;
  city?: string;
  country?: string;
  email?: string;
  vatId?: string;
  archivedAt?: string | null;
  mergedInto?: string | null;
  [key: string]: unknown;
}

/** The stored customers a document may go to: not suppliers, not archived and not merged into another. */
export const activeCustomers = (customers: Customer[]) =>
  customers.filter((customer) => customer.role !== "supplier" && !customer.archivedAt && !customer.mergedInto);

export function recipientFrom(customer: Customer): Recipient {
  return {
    name: customer.name ?? "", contactName: customer.contactName ?? "", street: customer.street ?? "", postalCode: customer.postalCode ?? "",
    city: customer.city ?? "", country: customer.country || "Deutschland", email: customer.email ?? "", vatId: customer.vatId ?? "",
  };
}
