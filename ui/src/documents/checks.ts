// The tests a document passes before it is issued, the e-invoice and
// XRechnung tests, and the choice between e-invoice and plain PDF.

import { t } from "../i18n";
import { countryCode, euCountryOf, isDomesticRecipient, isRecipientOutsideEu } from "./countries";
import { checkCustomFields } from "./fields";
import { isValidIsoDate } from "./format";
import type { InvoiceData } from "./model";
import { isThirdCountryReverseCharge } from "./texts";
import { centRound, countsTradeIns, deductsAdvances, documentSign, documentTotals, groupGross, lineAmount } from "./totals";

export type EInvoiceFormat = "ZUGFeRD" | "XRechnung";
export const GOODS_CATEGORIES = ["Warenverkauf", "Anlagenverkauf"];
export const isGoodsCategory = (category: string) => GOODS_CATEGORIES.includes(category);

const blank = (text: string | undefined) => (text ?? "").trim() === "";
/** At most four decimals: ten-thousandths are whole (rounding to cents there would let six through). */
const fourDecimals = (value: number) => Math.abs(value * 1e4 - Math.round(value * 1e4)) <= 1e-6;

function lineInvalid(line: InvoiceData["lines"][number]): boolean {
  const numbers = [line.quantity, line.unitPrice, line.vatRate, line.discountPercent];
  if (blank(line.description) || numbers.some((value) => typeof value !== "number" || !Number.isFinite(value))) return true;
  if (line.vatRate < 0 || line.vatRate > 100) return true;
  if (![line.quantity, line.unitPrice, line.discountPercent].every(fourDecimals)) return true;
  return line.quantity <= 0 || line.unitPrice < 0 || line.discountPercent < 0 || line.discountPercent > 100;
}

/** Six months after a date, the day clamped to the month's last day. */
function sixMonthsAfter(iso: string): string {
  const [year, month, day] = iso.split("-").map(Number);
  const target = new Date(Date.UTC(year, month - 1 + 6, 1));
  const last = new Date(Date.UTC(target.getUTCFullYear(), target.getUTCMonth() + 1, 0)).getUTCDate();
  target.setUTCDate(Math.min(day, last));
  return target.toISOString().slice(0, 10);
}

export function isNewVehicle(document: InvoiceData): boolean {
  const vehicle = document.newVehicle;
  if (!vehicle || !Number.isFinite(vehicle.kilometres) || vehicle.kilometres < 0) return false;
  if (vehicle.kilometres <= 6000) return true;
  return isValidIsoDate(vehicle.firstUse) && isValidIsoDate(document.serviceDate) && document.serviceDate <= sixMonthsAfter(vehicle.firstUse);
}

/** The sender's and recipient's VAT IDs for reverse charge and intra-Community supplies. */
export function vatIdChecks(document: InvoiceData, eInvoice: boolean): string[] {
  const { taxMode, profile, recipient } = document;
  if (taxMode !== "reverse-charge" && taxMode !== "intra-eu-supply") return [];
  if (isThirdCountryReverseCharge(document)) return [];
  const reverse = taxMode === "reverse-charge";
  const messages: string[] = [];
  const senderPasses = !blank(profile.vatId) || (eInvoice && reverse && isDomesticRecipient(recipient) && !blank(profile.taxNumber));
  if (!senderPasses) messages.push(t(reverse ? "invoices.validation.senderVatIdReverseCharge" : "invoices.validation.senderVatIdIntraEu"));
  const compactId = recipient.vatId.replace(/[^\p{L}\p{N}]/gu, "");
  const northernIrelandWithBritishId = euCountryOf(recipient) === "XI" && /^(gb|uk)/i.test(recipient.vatId.trim());
  if (compactId === "" || northernIrelandWithBritishId) {
    messages.push(t(reverse ? "invoices.validation.recipientVatIdReverseCharge" : "invoices.validation.recipientVatIdIntraEu"));
  }
  return messages;
}

const isCancellation = (document: InvoiceData) => document.documentType === "cancellation";

/** The tests every issued document passes, in their fixed order. */
export function checkDocument(document: InvoiceData): string[] {
  const messages: string[] = [];
  const push = (key: string) => messages.push(t(key));
  const { profile, recipient, documentType } = document;
  const sender = profile.sender;
  const domestic = isDomesticRecipient(recipient);
  if ([sender.name, sender.street, sender.postalCode, sender.city].some(blank)) push("invoices.validation.sender");
  if ([recipient.name, recipient.street, recipient.city].some(blank) || (domestic && blank(recipient.postalCode))) push("invoices.validation.recipient");
  if (documentType !== "quote" && blank(profile.taxNumber) && blank(profile.vatId)) push("invoices.validation.taxId");
  if (documentSign(documentType) < 0 && blank(document.referenceInvoiceNumber)) push("invoices.validation.reference");
  if (!isValidIsoDate(document.issueDate)) push("invoices.validation.issueDate");
  if (!isValidIsoDate(document.serviceDate)) push("invoices.validation.serviceDate");
  if (!isValidIsoDate(document.dueDate)) push(documentType === "quote" ? "invoices.validation.validUntil" : "invoices.validation.dueDate");
  if (document.recurrence?.active) {
    if (!isValidIsoDate(document.recurrence.nextDate)) push("invoices.validation.nextRecurrence");
    else if (blank(document.recurrence.seriesId)) push("invoices.validation.series");
  }
  if (document.lines.length === 0 || document.lines.some(lineInvalid)) push("invoices.validation.lines");

  const gross = documentTotals(document).gross;
  const advances = document.advances ?? [];
  const advanceSum = centRound(advances.reduce((sum, advance) => sum + groupGross(advance.taxGroups), 0));
  if (advances.length > 0) {
    if (!deductsAdvances(document)) push("invoices.validation.advancesInvoiceOnly");
    else if (document.advanceInvoice) push("invoices.validation.advanceDeductsNone");
    else if (gross < advanceSum) push("invoices.validation.advancesExceed");
  }
  const tradeIns = document.tradeIns ?? [];
  if (tradeIns.length > 0) {
    const tradeInSum = centRound(tradeIns.reduce((sum, item) => sum + (Number.isFinite(item.amount) ? item.amount : 0), 0));
    const deducted = deductsAdvances(document) && !document.advanceInvoice ? advanceSum : 0;
    if (!countsTradeIns(document)) push("invoices.validation.tradeInInvoiceOnly");
    else if (document.currency !== "EUR") push("invoices.validation.tradeInEur");
    else if (tradeIns.some((item) => blank(item.description) || !Number.isFinite(item.amount) || item.amount <= 0 || Math.abs(item.amount * 100 - Math.round(item.amount * 100)) > 1e-6)) push("invoices.validation.tradeIn");
    else if (gross < centRound(deducted + tradeInSum)) push("invoices.validation.tradeInExceeds");
  }
  if (document.taxMode !== "standard" && blank(document.taxExemptionNote)) push("invoices.validation.taxNote");
  messages.push(...checkCustomFields(document));

  const marginLines = document.lines.filter((line) => line.margin !== undefined);
  if (marginLines.length > 0) {
    if (document.taxMode !== "standard" || document.currency !== "EUR") push("core-receipts.marginOnlyStandardEur");
    else {
      if (marginLines.some((line) => !Number.isFinite(line.margin!.purchasePrice) || line.margin!.purchasePrice < 0)) push("invoices.validation.marginPurchasePrice");
      if (!isCancellation(document) && marginLines.some((line) => line.quantity !== 1)) push("invoices.validation.marginQuantity");
      if ((documentType === "credit-note" || document.advanceInvoice) && marginLines.some((line) => !Number.isFinite(line.margin!.salePrice) || (line.margin!.salePrice as number) < lineAmount(line))) {
        push("invoices.validation.marginSalePrice");
      }
    }
  }

  const euCountry = euCountryOf(recipient);
  if (document.taxMode === "intra-eu-supply" && (euCountry === null || euCountry === "DE")) push("invoices.validation.intraEuRecipient");
  else if (document.taxMode === "intra-eu-supply" && document.newVehicle && !isCancellation(document)) {
    if (!blank(recipient.vatId)) push("core-receipts.newVehicleBuyer");
    else if (!isNewVehicle(document)) push("core-receipts.newVehicleNotNew");
    else if (blank(document.newVehicle.engine)) push("invoices.validation.newVehicleEngine");
  } else if (!domestic && !isCancellation(document)) messages.push(...vatIdChecks(document, false));

  const hasVat = document.taxMode === "standard" && documentTotals(document).tax !== 0;
  if (!isCancellation(document) && document.currency !== "EUR" && hasVat && document.vatAmountEur === undefined) push("core-receipts.eurVatMissing");
  return messages;
}

/** The tax category of a line or group: standard, zero, exempt, reverse charge, outside scope, intra-EU, export. */
export function taxCategory(document: InvoiceData, rate: number, margin: boolean, category: string): string {
  switch (document.taxMode) {
    case "standard":
      return margin ? "E" : rate !== 0 ? "S" : "Z";
    case "small-business":
      return "E";
    case "reverse-charge":
      return isRecipientOutsideEu(document.recipient) ? "O" : "AE";
    case "intra-eu-supply":
      return "K";
    case "tax-exempt":
      return isGoodsCategory(category) && isRecipientOutsideEu(document.recipient, true) ? "G" : "E";
  }
}

export function checkEInvoice(document: InvoiceData, format: EInvoiceFormat, category: string): string[] {
  const messages: string[] = [];
  const { profile, recipient } = document;
  if (documentSign(document.documentType) > 0 && blank(profile.iban)) messages.push(t("common.eInvoice.iban", { format }));
  if (countryCode(profile.sender.country) === null) messages.push(t("common.eInvoice.senderCountry"));
  if (countryCode(recipient.country) === null) messages.push(t("common.eInvoice.recipientCountry"));
  if (isDomesticRecipient(recipient) || isCancellation(document)) messages.push(...vatIdChecks(document, true));
  if (document.taxMode === "intra-eu-supply" && document.newVehicle) messages.push(t("common.eInvoice.newVehicle"));
  if (taxCategory(document, 0, false, category) === "G" && blank(profile.vatId)) messages.push(t("common.eInvoice.exportVatId", { format }));
  if (!isThirdCountryReverseCharge(document)) {
    if (!blank(profile.vatId) && !/^\p{L}{2}/u.test(profile.vatId.trim())) messages.push(t("common.eInvoice.senderVatIdPrefix"));
    if (!blank(recipient.vatId) && !/^\p{L}{2}/u.test(recipient.vatId.trim())) messages.push(t("common.eInvoice.recipientVatIdPrefix"));
  }
  return messages;
}

export function checkXRechnung(document: InvoiceData, category: string): string[] {
  const messages = checkEInvoice(document, "XRechnung", category);
  const push = (key: string) => messages.push(t(key));
  if (blank(document.buyerReference)) push("invoices.validation.buyerReference");
  if (blank(document.profile.email)) push("invoices.validation.senderEmail");
  if (blank(document.profile.phone)) push("invoices.validation.senderPhone");
  if (blank(document.recipient.email)) push("invoices.validation.recipientEmail");
  if (blank(document.recipient.postalCode)) push("invoices.validation.recipientPostalCode");
  return messages;
}

/** A German public buyer's routing ID, with its MOD 97-10 check digits. */
export function isLeitwegId(text: string): boolean {
  const trimmed = text.trim();
  if (!/^\d{2,12}(?:-[A-Za-z0-9]{1,30})?-\d{2}$/.test(trimmed)) return false;
  let remainder = 0;
  for (const character of trimmed.replace(/-/g, "").toUpperCase()) {
    const digits = /\d/.test(character) ? character : String(character.charCodeAt(0) - 55);
    for (const digit of digits) remainder = (remainder * 10 + Number(digit)) % 97;
  }
  return remainder === 1;
}

export function eInvoiceGaps(document: InvoiceData, category: string): { blocking: boolean; gaps: string[] } {
  const blocking = isLeitwegId(document.buyerReference);
  return { blocking, gaps: blocking ? checkXRechnung(document, category) : checkEInvoice(document, "ZUGFeRD", category) };
}

export function issueChecks(document: InvoiceData, category: string): string[] {
  const messages = checkDocument(document);
  if (document.documentType === "invoice" && document.taxMode === "intra-eu-supply" && !isGoodsCategory(category)) messages.push(t("core-receipts.intraEuSupplyOfServices"));
  const { blocking, gaps } = eInvoiceGaps(document, category);
  if (blocking) messages.push(...gaps);
  return messages;
}

const EXEMPTION_NUMBER = /§\s*4\s*(?:nr\.?|nummer)\s*(\d+)/i;

/** The editor's hint that a domestic invoice above 250 goes out as a plain PDF where an e-invoice is due. */
export function plainPdfHint(document: InvoiceData, category: string): string | null {
  const { blocking, gaps } = eInvoiceGaps(document, category);
  if (blocking || gaps.length === 0) return null;
  if (!isDomesticRecipient(document.recipient) || document.serviceDate < "2027-01-01" || document.taxMode === "small-business") return null;
  if (documentTotals(document).gross <= 250) return null;
  if (document.taxMode === "tax-exempt") {
    const match = document.taxExemptionNote.match(EXEMPTION_NUMBER);
    if (match && Number(match[1]) >= 8 && Number(match[1]) <= 29) return null;
    if (!match) return `${t("invoices.validation.plainPdf")} ${t("invoices.validation.plainPdfExemptions")}`;
  }
  return t("invoices.validation.plainPdf");
}
