// Foreign-currency payments: the euro amount from the reference rate or from
// the amount typed by hand, and the proposed euro VAT of an incoming payment.

import type { Receipt } from "../receipts/model";
import type { ExchangeRate } from "./model";

/** The answer of `exchange_rate_quote`. */
export interface Quote {
  currency: string;
  requestedDate: string;
  rateDate: string;
  foreignUnitsPerEur: number;
  cached?: boolean;
}

/** Euro cents of a foreign amount at a rate given as foreign units per euro, to the nearest cent. */
export function eurCentsAt(amountCents: number, foreignUnitsPerEur: number): number {
  return foreignUnitsPerEur > 0 ? Math.round(amountCents / foreignUnitsPerEur) : 0;
}

export function ecbRate(quote: Quote): ExchangeRate {
  return { source: "ecb", requestedDate: quote.requestedDate, rateDate: quote.rateDate, foreignUnitsPerEur: quote.foreignUnitsPerEur };
}

/** The rate a hand-typed euro amount gives; none without date, amount and euro amount. */
export function manualRate(date: string, amountCents: number, eurAmountCents: number | null): ExchangeRate | undefined {
  if (!date || !amountCents || !eurAmountCents) return undefined;
  return { source: "manual", requestedDate: date, rateDate: date, foreignUnitsPerEur: Math.abs(amountCents / eurAmountCents) };
}

/** A typed euro amount takes the sign of the payment's amount. */
export function signedLike(amountCents: number, eurAmountCents: number): number {
  return amountCents < 0 ? -Math.abs(eurAmountCents) : Math.abs(eurAmountCents);
}

/** Whether an incoming payment of this receipt carries the VAT in euros: foreign currency, taxed, with VAT. */
export function paymentCarriesVat(receipt: Receipt): boolean {
  return receipt.kind === "income" && (receipt.currency || "EUR") !== "EUR"
    && (receipt.taxCase === "standard" || receipt.taxCase === "reverse-charge")
    && Number(receipt.vatAmount) !== 0;
}

/** The euro VAT proposed for a payment: its share of the receipt's VAT at the month's average rate. */
export function proposedVatEurCents(receipt: Receipt, amountCents: number, monthlyForeignUnitsPerEur: number): number | null {
  const gross = Number(receipt.grossAmount);
  if (!gross || !(monthlyForeignUnitsPerEur > 0)) return null;
  const vatCents = Number(receipt.vatAmount) * 100;
  return Math.round((vatCents * amountCents) / (gross * 100) / monthlyForeignUnitsPerEur);
}

/** The rate with up to six decimals, as the note shows it after "1 EUR =". */
export function rateFigure(foreignUnitsPerEur: number, locale?: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 6 }).format(foreignUnitsPerEur);
}
