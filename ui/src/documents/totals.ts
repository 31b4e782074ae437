// Line amounts, document totals and the amount still due, in the
// document currency, rounded to cents the same way everywhere.

import { centsFromEuros } from "../format/display";
import type { DocumentLine, DocumentType, InvoiceData, TaxGroup } from "./model";

/** Rounds to cents, halves away from zero, after cutting float noise to 15 significant digits. */
export const centRound = (value: number): number => centsFromEuros(value) / 100;

const finite = (value: number | undefined) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function documentSign(type: DocumentType): 1 | -1 {
  return type === "credit-note" || type === "cancellation" ? -1 : 1;
}

function unroundedLineAmount(line: DocumentLine): number {
  const discount = Math.min(100, Math.max(0, finite(line.discountPercent)));
  return finite(line.quantity) * finite(line.unitPrice) * (1 - discount / 100);
}

export function lineAmount(line: DocumentLine): number {
  return centRound(unroundedLineAmount(line));
}

export function lineDiscount(line: DocumentLine): { base: number; amount: number } {
  const base = centRound(finite(line.quantity) * finite(line.unitPrice));
  return { base, amount: centRound(base - lineAmount(line)) };
}

export const isMarginLine = (document: InvoiceData, line: DocumentLine) => document.taxMode === "standard" && line.margin !== undefined;

/** The margin a line earns under the margin scheme, the base of its contained VAT. */
export function lineMargin(document: InvoiceData, line: DocumentLine): number {
  if (!line.margin) return 0;
  const n = unroundedLineAmount(line);
  const p = finite(line.margin.purchasePrice);
  const creditNote = document.documentType === "credit-note";
  const sale = line.margin.salePrice;
  const s = creditNote || document.advanceInvoice ? Math.max(Number.isFinite(sale) ? (sale as number) : n, n) : n;
  if (s <= 0) return 0;
  if (creditNote) return centRound(Math.max(s - p, 0) - Math.max(s - n - p, 0));
  if (s === n) return centRound(Math.max(n - p, 0));
  return centRound((n * Math.max(s - p, 0)) / s);
}

export interface Totals {
  taxGroups: TaxGroup[];
  net: number;
  tax: number;
  gross: number;
  marginTax?: number;
}

export function documentTotals(document: InvoiceData): Totals {
  const standard = document.taxMode === "standard";
  const nets = new Map<number, number>();
  let marginNet = 0;
  let marginSum = 0;
  let hasMargin = false;
  for (const line of document.lines) {
    if (isMarginLine(document, line)) {
      hasMargin = true;
      marginNet = centRound(marginNet + lineAmount(line));
      marginSum = centRound(marginSum + lineMargin(document, line));
      continue;
    }
    const rate = standard ? finite(line.vatRate) : 0;
    nets.set(rate, centRound((nets.get(rate) ?? 0) + lineAmount(line)));
  }
  const taxGroups: TaxGroup[] = [...nets.entries()]
    .sort(([a], [b]) => b - a)
    .map(([rate, net]) => ({ rate, net, tax: centRound((net * rate) / 100) }));
  if (hasMargin) taxGroups.push({ rate: 0, net: marginNet, tax: 0, margin: true });
  const net = centRound(taxGroups.reduce((sum, group) => sum + group.net, 0));
  const tax = centRound(taxGroups.reduce((sum, group) => sum + group.tax, 0));
  const totals: Totals = { taxGroups, net, tax, gross: centRound(net + tax) };
  if (hasMargin) totals.marginTax = centRound((marginSum * 19) / 119);
  return totals;
}

export const groupGross = (groups: TaxGroup[]) => centRound(groups.reduce((sum, group) => sum + group.net + group.tax, 0));

export const deductsAdvances = (document: InvoiceData) => document.documentType === "invoice" || document.documentType === "cancellation";
export const countsTradeIns = (document: InvoiceData) =>
  !document.advanceInvoice && document.documentType !== "credit-note" && document.documentType !== "delivery-note";

/** What the advances and trade-ins already paid, unsigned. */
export function prepaidAmount(document: InvoiceData): number {
  const advances = deductsAdvances(document) ? (document.advances ?? []).reduce((sum, advance) => sum + groupGross(advance.taxGroups), 0) : 0;
  const tradeIns = countsTradeIns(document) ? (document.tradeIns ?? []).reduce((sum, item) => sum + finite(item.amount), 0) : 0;
  return centRound(advances + tradeIns);
}

/** What is still to pay after advances and trade-ins; `gross` is signed when given. */
export function amountDue(document: InvoiceData, gross?: number): number {
  const sign = documentSign(document.documentType);
  const amount = gross ?? sign * documentTotals(document).gross;
  return centRound(amount - sign * prepaidAmount(document));
}
