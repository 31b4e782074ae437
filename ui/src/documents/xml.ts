// What the two e-invoice writers share: escaping, number forms, unit
// codes, the tax codes and texts, and a small element builder.

import { taxCategory } from "./checks";
import type { DocumentLine, InvoiceData, TaxGroup } from "./model";
import { fillTextPlaceholders, inLanguageText, MARGIN_SCHEME_TEXT, paymentInstruction, referenceSentence } from "./texts";
import { centRound, documentSign, isMarginLine } from "./totals";

export function escapeXmlText(text: string): string {
  return text
    .replace(/[\v\f]/g, "\n")
    .replace(/[\u0000-\u0008\u000E-\u001F\uFFFE\uFFFF]/g, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;");
}

/** An amount with exactly two decimals and a point. */
export function xmlAmount(value: number): string {
  const cents = Math.round(Math.abs(centRound(value)) * 100);
  const text = `${Math.floor(cents / 100)}.${String(cents % 100).padStart(2, "0")}`;
  return value < 0 && cents !== 0 ? `-${text}` : text;
}

/** A quantity, price or percentage: up to four decimals, no trailing zeros. */
export function xmlDecimal(value: number): string {
  const rounded = Math.round(value * 1e4) / 1e4;
  return (Object.is(rounded, -0) ? 0 : rounded).toFixed(4).replace(/\.?0+$/, "");
}

const UNIT_CODES: [string[], string][] = [
  [["h", "std", "stunde", "stunden", "hr", "hrs", "hour", "hours"], "HUR"],
  [["tag", "tage", "day", "days"], "DAY"],
  [["woche", "wochen", "week", "weeks"], "WEE"],
  [["monat", "monate", "month", "months"], "MON"],
  [["jahr", "jahre", "year", "years"], "ANN"],
  [["km"], "KMT"],
];

export function unitCode(unit: string): string {
  const key = unit.trim().toLowerCase().replace(/\.$/, "");
  return UNIT_CODES.find(([names]) => names.includes(key))?.[1] ?? "C62";
}

export function groupCategory(document: InvoiceData, group: TaxGroup, category: string): string {
  return taxCategory(document, group.rate, group.margin === true, category);
}

export function lineCategory(document: InvoiceData, line: DocumentLine, category: string): string {
  return taxCategory(document, document.taxMode === "standard" ? line.vatRate : 0, isMarginLine(document, line), category);
}

const EXEMPTION_CODES: Record<string, string> = { K: "VATEX-EU-IC", O: "VATEX-EU-O", G: "VATEX-EU-G" };

export function exemptionCode(categoryCode: string, margin: boolean): string | null {
  return margin ? "VATEX-EU-F" : (EXEMPTION_CODES[categoryCode] ?? null);
}

export function exemptionText(document: InvoiceData, margin: boolean): string | null {
  if (document.taxMode !== "standard") return fillTextPlaceholders(document.taxExemptionNote, document);
  return margin ? inLanguageText(document, MARGIN_SCHEME_TEXT) : null;
}

export const isCredit = (document: InvoiceData) => documentSign(document.documentType) < 0;
export const typeCode = (document: InvoiceData) => (isCredit(document) ? "381" : "380");
export const paymentMeansCode = (document: InvoiceData) => (isCredit(document) ? "1" : "58");

export function paymentTermsText(document: InvoiceData): string {
  return (isCredit(document) ? referenceSentence(document) : fillTextPlaceholders(paymentInstruction(document), document)).trim();
}

export const compactIban = (text: string) => text.replace(/\s+/g, "");


type Attributes = Record<string, string>;

/** One element with escaped text content, or "" when the content is missing. */
export function element(name: string, content: string | null | undefined, attributes: Attributes = {}): string {
  if (content === null || content === undefined) return "";
  const attributeText = Object.entries(attributes).map(([key, value]) => ` ${key}="${escapeXmlText(value)}"`).join("");
  return `<${name}${attributeText}>${escapeXmlText(content)}</${name}>`;
}

/** An element around child elements that are already written. */
export function parent(name: string, ...children: string[]): string {
  return `<${name}>${children.join("")}</${name}>`;
}

export const when = (condition: boolean, text: () => string) => (condition ? text() : "");
