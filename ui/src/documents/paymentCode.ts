// The payment codes printed on invoices and reminder letters and shown in
// the payment dialog: the SEPA credit-transfer QR text ("GiroCode"), the
// PayPal payment link, and a QR matrix as a vector path for PDF and SVG.

import QRCode from "qrcode";
import type { InvoiceData } from "./model";

export interface PaymentQrInput {
  /** The payee, as the profile names the business. */
  name: string;
  iban: string;
  bic: string;
  /** Decimal euros. */
  amount: number;
  /** The document number the transfer refers to. */
  reference: string;
}

/** Host of the payment-link service, as printed in the link text. */
export const PAYPAL_ME_HOST = "paypal.me";
export const PAYPAL_ME_BASE = `https://${PAYPAL_ME_HOST}`;

const IBAN = /^[A-Z]{2}\d{2}[A-Z0-9]{11,30}$/;
const BIC = /^(?:[A-Z0-9]{8}|[A-Z0-9]{11})$/;
const HANDLE = /^[A-Za-z0-9]{1,20}$/;
const MAX_CENTS = 99_999_999_999;

const compact = (text: string) => text.replace(/\s+/g, "").toUpperCase();
/** A line break inside a field would shift every following line of the code. */
const oneLine = (text: string) => text.replace(/[\r\n\u2028\u2029]+/g, " ");
const firstCharacters = (text: string, count: number) => Array.from(text).slice(0, count).join("");
const cents = (amount: number) => Math.round(amount * 100);
const twoDecimals = (amountCents: number) => `${Math.floor(amountCents / 100)}.${String(amountCents % 100).padStart(2, "0")}`;

/** The EPC credit-transfer text (version 002, UTF-8), or null when no transfer can be prefilled. */
export function epcPaymentQrText(input: PaymentQrInput): string | null {
  const iban = compact(input.iban);
  const bic = compact(input.bic);
  const amountCents = cents(input.amount);
  if (!IBAN.test(iban) || !Number.isFinite(amountCents) || amountCents <= 0 || amountCents > MAX_CENTS) return null;
  return [
    "BCD",
    "002",
    "1",
    "SCT",
    BIC.test(bic) ? bic : "",
    firstCharacters(oneLine(input.name).trim(), 70),
    iban,
    `EUR${twoDecimals(amountCents)}`,
    "",
    "",
    firstCharacters(oneLine(input.reference), 140),
  ].join("\n");
}

/** The bare handle from what the profile holds (a handle or a full link), or "" when it is not a valid one. */
export function paypalHandle(text: string): string {
  const host = PAYPAL_ME_HOST.replace(/\./g, "\\.");
  const handle = text
    .trim()
    .replace(/^https?:\/\//i, "")
    .replace(new RegExp(`^(?:[a-z]{3}\\.)?${host}/`, "i"), "")
    .split(/[/?#]/, 1)[0];
  return HANDLE.test(handle) ? handle : "";
}

/** The payment link for an amount, or null without a valid handle, in another currency than EUR or for nothing to pay. */
export function paypalPaymentLink(paypalMe: string, currency: string, amount: number): string | null {
  const handle = paypalHandle(paypalMe);
  const amountCents = cents(amount);
  if (!handle || currency !== "EUR" || !Number.isFinite(amountCents) || amountCents <= 0) return null;
  return `${PAYPAL_ME_BASE}/${handle}/${twoDecimals(amountCents)}EUR`;
}

export interface QrPath {
  /** Modules per side; the symbol has no quiet zone. */
  size: number;
  /** One closed rectangle per run of dark modules, in module units from the top left. */
  path: string;
}

/** The QR symbol of a text (UTF-8 bytes, error correction M) as a vector path. */
export function qrCodePath(text: string): QrPath {
  const { modules } = QRCode.create([{ data: new TextEncoder().encode(text), mode: "byte" }], { errorCorrectionLevel: "M" });
  const size = modules.size;
  let path = "";
  for (let y = 0; y < size; y++) {
    let x = 0;
    while (x < size) {
      if (!modules.get(y, x)) {
        x++;
        continue;
      }
      const start = x;
      while (x < size && modules.get(y, x)) x++;
      path += `M${start} ${y}h${x - start}v1h${start - x}z`;
    }
  }
  return { size, path };
}

/** The credit-transfer text for a EUR document: its sender, account and number. */
export function documentPaymentQr(document: InvoiceData, amount: number): string | null {
  if (document.currency !== "EUR") return null;
  const { profile } = document;
  return epcPaymentQrText({ name: profile.sender.name, iban: profile.iban, bic: profile.bic, amount, reference: document.invoiceNumber });
}

/** The payment link of the document's business for an amount. */
export function paypalMeLink(document: InvoiceData, amount: number): string | null {
  return paypalPaymentLink(document.profile.paypalMe, document.currency, amount);
}
