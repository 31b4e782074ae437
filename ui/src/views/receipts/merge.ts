// Merging what the reader found into a receipt, and finding where on the page
// each readable field stands (the reading spots shown on the preview).

import type { Receipt, ReadableField, ReadingSpot } from "./model";
import { READABLE_FIELDS } from "./model";
import { LEGAL_FORM, amountsIn, type ExtractedFields, type TextLine } from "./reader";
import { applyTaxFields, DEDUCTIBLE_RATES, round, setCategory, setTaxPayment, setVatSplits } from "./rules";
import { THRESHOLDS } from "../../lists/accounting";

const TEXT_LIMIT = 200_000;

export interface MergeInput {
  fields: ExtractedFields;
  text: string;
  source: string;
  confidence?: number | null;
  /** Input VAT may be deducted (the business's model and the receipt's text allow it). */
  deductible: boolean;
}

export function mergeReading(receipt: Receipt, { fields: found, text, source, confidence, deductible }: MergeInput): Receipt {
  const fields = { ...found };
  if (source === "email-text" && fields.vendor && !LEGAL_FORM.test(fields.vendor)) delete fields.vendor;
  const nothingNewOnTax = fields.vatRate === undefined && fields.vatAmount === undefined
    && (fields.grossAmount === undefined || fields.grossAmount === receipt.grossAmount);
  let next: Receipt = { ...receipt };
  if (!nothingNewOnTax) delete next.vatSplits;
  const foundTax = Boolean(fields.vatSplits?.length) || typeof fields.vatRate === "number" || fields.vatAmount !== undefined;
  next.taxCase = fields.taxCase
    ?? (!["standard", "unassigned"].includes(receipt.taxCase) ? receipt.taxCase
      : foundTax || (nothingNewOnTax && (receipt.vatSplits?.length || receipt.vatAmountEur)) ? "standard" : "unassigned");
  for (const key of ["vendor", "invoiceDate", "dueDate", "invoiceNumber", "grossAmount", "currency"] as const) {
    if (fields[key] !== undefined) (next as Record<string, unknown>)[key] = fields[key];
  }
  if (fields.serviceDate) {
    next.serviceDate = fields.serviceDate;
    next.serviceEndDate = fields.serviceEndDate ?? null;
  }
  let rate: number | null;
  if (next.taxCase === "small-business" || next.taxCase === "tax-exempt") rate = 0;
  else if (next.taxCase === "reverse-charge" && fields.vatRate === 0) rate = null;
  else rate = fields.vatRate ?? receipt.vatRate ?? receipt.vatSplits?.[0]?.rate ?? null;
  if (rate === null && fields.netAmount && fields.vatAmount !== undefined) rate = Math.round(fields.vatAmount / fields.netAmount * 1000) / 10;
  next.vatRate = rate;
  next.extractedText = text.slice(0, TEXT_LIMIT);
  next.extractionStatus = "ready";
  next.extractionSource = source;
  next.extractionConfidence = confidence ?? null;
  if (!next.extractionConfidence) delete next.extractionConfidence;

  if (fields.category && receipt.category === "Sonstiges") next = setCategory(next, fields.category, deductible);
  if (next.taxPayment) return setTaxPayment(next, next.taxPayment, deductible);
  if (fields.vatSplits?.length && next.taxCase === "standard") return keepDeductible(receipt, setVatSplits(next, fields.vatSplits, deductible));
  if (fields.netAmount !== undefined && fields.vatAmount !== undefined && Math.abs(fields.netAmount + fields.vatAmount - next.grossAmount) <= THRESHOLDS.sumTolerance) {
    const rateOk = rate === null || DEDUCTIBLE_RATES.includes(rate);
    next = {
      ...next, netAmount: round(fields.netAmount), vatAmount: round(fields.vatAmount),
      deductibleVatAmount: next.kind === "expense" && deductible && rateOk ? round(fields.vatAmount) : 0,
    };
    return keepDeductible(receipt, next);
  }
  return keepDeductible(receipt, applyTaxFields(next, { grossAmount: next.grossAmount, vatRate: rate ?? undefined, taxCase: next.taxCase }, deductible));
}

function keepDeductible(before: Receipt, after: Receipt): Receipt {
  return after.vatAmount === before.vatAmount ? { ...after, deductibleVatAmount: before.deductibleVatAmount } : after;
}

// --- Reading spots -------------------------------------------------------------------

const normalise = (text: string) => text.toLocaleLowerCase("de").replace(/\s+/g, " ").trim();

export function writtenAmounts(value: number): string[] {
  const fixed = Math.abs(value).toFixed(2);
  const [whole, decimals] = fixed.split(".") as [string, string];
  const grouped = (separator: string) => whole.replace(/\B(?=(\d{3})+(?!\d))/g, separator);
  return [...new Set([`${grouped(".")},${decimals}`, `${whole},${decimals}`, `${grouped(",")}.${decimals}`, `${whole}.${decimals}`,
    `${grouped(" ")},${decimals}`])];
}

const LABEL_WORDS: Partial<Record<ReadableField, RegExp>> = {
  invoiceDate: /rechnungsdatum|belegdatum|datum|invoice date|date/i,
  invoiceNumber: /rechnung|beleg|invoice|nr|no|number|#/i,
  grossAmount: /zu zahlen|zahlbetrag|rechnungsbetrag|gesamt|summe|brutto|endbetrag|total|amount due/i,
  dueDate: /fällig|zahlbar|zahlungsziel|due|payable/i,
};

function datesIn(text: string): string[] {
  const found: string[] = [];
  for (const m of text.matchAll(/(?<!\d)(\d{1,2})[./-](\d{1,2})[./-](\d{4}|\d{2})(?!\d)/g)) {
    const year = m[3]!.length === 2 ? `20${m[3]}` : m[3]!;
    found.push(`${year}-${m[2]!.padStart(2, "0")}-${m[1]!.padStart(2, "0")}`);
  }
  for (const m of text.matchAll(/(?<!\d)(\d{4})-(\d{1,2})-(\d{1,2})(?!\d)/g)) found.push(`${m[1]}-${m[2]!.padStart(2, "0")}-${m[3]!.padStart(2, "0")}`);
  return found;
}

function holds(field: ReadableField, line: TextLine, receipt: Receipt): boolean {
  const value = receipt[field];
  if (value === undefined || value === null || value === "" || value === 0) return false;
  if (field === "vendor") return normalise(line.text).includes(normalise(String(value)));
  if (field === "grossAmount") {
    const amount = Number(value);
    return writtenAmounts(amount).some((form) => line.text.includes(form))
      && amountsIn(line.text).some((a) => Math.abs(a.value - Math.abs(amount)) < 0.005);
  }
  if (field === "invoiceNumber") return line.text.split(/[\s:#]+/).includes(String(value));
  return datesIn(line.text).includes(String(value));
}

function leftNeighbours(line: TextLine, lines: TextLine[]): TextLine[] {
  return lines.filter((other) => other !== line && other.page === line.page && other.x < line.x
    && Math.abs(other.y + other.height / 2 - (line.y + line.height / 2)) <= Math.max(other.height, line.height) / 2);
}

const centre = (box: { x: number; y: number; width: number; height: number }) => [box.x + box.width / 2, box.y + box.height / 2] as const;

/** The line that holds each readable field, nearest to a remembered spot when there is one. */
export function locateFields(receipt: Receipt, lines: TextLine[], remembered: Partial<Record<ReadableField, ReadingSpot>> = {}) {
  const sorted = [...lines].sort((a, b) => a.page - b.page || a.y - b.y);
  const located: Partial<Record<ReadableField, TextLine>> = {};
  for (const field of READABLE_FIELDS) {
    const holding = sorted.filter((line) => holds(field, line, receipt));
    if (!holding.length) continue;
    const spot = remembered[field];
    if (spot) {
      const [sx, sy] = centre(spot);
      const near = holding.filter((l) => l.page === spot.page).map((l) => ({ l, d: Math.hypot(centre(l)[0] - sx, centre(l)[1] - sy) }))
        .filter((c) => c.d < 0.06).sort((a, b) => a.d - b.d)[0];
      if (near) {
        located[field] = near.l;
        continue;
      }
    }
    const words = LABEL_WORDS[field];
    const preferred = words ? holding.filter((l) => words.test(l.text) || leftNeighbours(l, sorted).some((n) => words.test(n.text))) : [];
    const pool = preferred.length ? preferred : holding;
    located[field] = field === "grossAmount" || field === "dueDate" ? pool.at(-1) : pool[0];
  }
  return located;
}

export interface ReadingMark {
  line: TextLine;
  fields: ReadableField[];
}

/** One mark per located line; fields found on the same line share it. */
export function readingMarks(located: Partial<Record<ReadableField, TextLine>>): ReadingMark[] {
  const marks: ReadingMark[] = [];
  for (const field of READABLE_FIELDS) {
    const line = located[field];
    if (!line) continue;
    const mark = marks.find((m) => m.line === line);
    if (mark) mark.fields.push(field);
    else marks.push({ line, fields: [field] });
  }
  return marks;
}

const r4 = (n: number) => Math.round(Math.min(1, Math.max(0, n)) * 10_000) / 10_000;

/** The spot to remember for a field the user assigned to a line. */
export function spotOf(line: TextLine, label: string): ReadingSpot {
  const spot: ReadingSpot = { page: Math.max(1, line.page), x: r4(line.x), y: r4(line.y), width: r4(line.width), height: r4(line.height) };
  const cleaned = label.replace(/[\s:#=€$£-]+$/u, "").slice(0, 100);
  if (cleaned) spot.label = cleaned;
  return spot;
}
