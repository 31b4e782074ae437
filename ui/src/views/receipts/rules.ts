// The amount and tax rules of a receipt: pure functions on the record that
// keep net, VAT, deductible VAT, splits, private share, gifts, tax payments
// and assets consistent while the user types. The backend checks the saved
// receipt again.

import { ASSET_CATEGORIES, defaultCategory, TAX_PAYMENT_CATEGORIES } from "../../lists/categories";
import { CATEGORY_GROUPS, THRESHOLDS } from "../../lists/accounting";
import { TAX_PAYMENT_LABELS, VEHICLE_ASSET, type Receipt, type TaxPayment, type VatSplit } from "./model";

/** Rounds to cents through the value's 15-digit representation, so 1.005 becomes 1.01. */
export function round(value: number): number {
  if (!Number.isFinite(value)) return 0;
  const cents = Math.round(Number((Math.abs(value) * 100).toPrecision(15)));
  return (Math.sign(value) * cents) / 100 || 0;
}

export const DEDUCTIBLE_RATES: readonly number[] = THRESHOLDS.acceptedVatRates;
export const GIFT_LIMIT = THRESHOLDS.giftLimitCents / 100;
export const TAX_EXEMPT_CATEGORIES: readonly string[] = CATEGORY_GROUPS.personnel;
export const VEHICLE_CATEGORIES: readonly string[] = CATEGORY_GROUPS.vehicleCosts;
export const FOREIGN_VAT_MARKER = THRESHOLDS.foreignVatLine;
const ZERO_RATE_CASES = ["small-business", "tax-exempt", "intra-eu-supply"];

const rateDeductible = (rate: number | null | undefined) => rate === null || rate === undefined || DEDUCTIBLE_RATES.includes(rate);

export function newReceipt(now: Date, id: string, kind: Receipt["kind"] = "expense", currency = "EUR"): Receipt {
  const pad = (n: number) => String(n).padStart(2, "0");
  return {
    id, kind, vendor: "", invoiceNumber: "",
    invoiceDate: `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`,
    grossAmount: 0, netAmount: 0, vatAmount: 0, deductibleVatAmount: 0, vatRate: 19, taxCase: "standard",
    currency, category: defaultCategory(kind), status: "Zu prüfen", notes: "", createdAt: now.toISOString(),
  };
}

/** Whether the receipt's input VAT may be deducted, given the business may deduct at all. */
export function deductibleFor(receipt: Pick<Receipt, "extractedText" | "taxCase">, businessDeducts: boolean): boolean {
  if (!businessDeducts) return false;
  return !(receipt.taxCase === "standard" && (receipt.extractedText ?? "").includes(FOREIGN_VAT_MARKER));
}

export interface GrossSplit {
  netAmount: number;
  vatAmount: number;
  deductibleVatAmount: number;
  vatRate: number;
}

export function splitGross(gross: number, rate: number | null, taxCase: string, kind: Receipt["kind"], deductible: boolean): GrossSplit {
  const g = round(gross);
  const r = typeof rate === "number" && Number.isFinite(rate) ? Math.min(100, Math.max(0, rate)) : 0;
  if (taxCase === "standard") {
    const net = round(g / (1 + r / 100));
    const vat = round(g - net);
    return { netAmount: net, vatAmount: vat, vatRate: r,
      deductibleVatAmount: kind === "expense" && deductible && rateDeductible(r) ? vat : 0 };
  }
  if (taxCase === "reverse-charge" && kind === "expense") {
    const vat = round(g * r / 100);
    return { netAmount: g, vatAmount: vat, vatRate: r, deductibleVatAmount: deductible ? vat : 0 };
  }
  return { netAmount: g, vatAmount: 0, deductibleVatAmount: 0, vatRate: ZERO_RATE_CASES.includes(taxCase) ? 0 : r };
}

export function splitRow(rate: number, gross: number): VatSplit {
  const { netAmount, vatAmount } = splitGross(gross, rate, "standard", "income", false);
  return { rate, netAmount, vatAmount };
}

export function setVatSplits(receipt: Receipt, splits: VatSplit[], deductible: boolean): Receipt {
  const netAmount = round(splits.reduce((sum, s) => sum + s.netAmount, 0));
  const vatAmount = round(splits.reduce((sum, s) => sum + s.vatAmount, 0));
  const allDeductible = splits.every((s) => rateDeductible(s.rate));
  return applyPrivateShare({
    ...receipt, vatSplits: splits, vatRate: null, netAmount, vatAmount,
    deductibleVatAmount: receipt.kind === "expense" && deductible && allDeductible ? vatAmount : 0,
  });
}

export function remainingGross(receipt: Receipt): number {
  return round(receipt.grossAmount - (receipt.vatSplits ?? []).reduce((sum, s) => sum + s.netAmount + s.vatAmount, 0));
}

export type TaxPatch = Partial<Pick<Receipt, "taxCase" | "vatRate" | "grossAmount" | "kind" | "currency">>;

export function applyTaxFields(receipt: Receipt, patch: TaxPatch, deductible: boolean): Receipt {
  const next: Receipt = { ...receipt, ...patch };
  if (next.vatSplits?.length && next.taxCase === "standard" && patch.vatRate === undefined) {
    const kept = setVatSplits(next, next.vatSplits.map((s) => splitRow(s.rate, s.netAmount + s.vatAmount)), deductible);
    return keepEuroVat(receipt, kept);
  }
  let rate: number;
  if (typeof patch.vatRate === "number") rate = patch.vatRate;
  else if (ZERO_RATE_CASES.includes(receipt.taxCase) && ["standard", "reverse-charge"].includes(next.taxCase)) rate = 19;
  else if (typeof receipt.vatRate === "number") rate = receipt.vatRate;
  else if (receipt.vatSplits?.length) rate = receipt.vatSplits[0]!.rate;
  else rate = ["standard", "reverse-charge"].includes(next.taxCase) ? 19 : 0;
  const split = splitGross(next.grossAmount, rate, next.taxCase, next.kind, deductible);
  const result = applyPrivateShare({ ...next, ...split, grossAmount: round(next.grossAmount), vatSplits: undefined });
  delete result.vatSplits;
  return keepEuroVat(receipt, result);
}

function keepEuroVat(before: Receipt, after: Receipt): Receipt {
  const same = (["currency", "taxCase", "kind", "grossAmount", "vatRate", "vatAmount"] as const).every((k) => before[k] === after[k]);
  if (same && needsEuroVat(after)) return after;
  const { vatAmountEur: _dropped, ...rest } = after;
  return rest as Receipt;
}

export function needsEuroVat(receipt: Receipt): boolean {
  if (receipt.currency === "EUR" || !receipt.currency) return false;
  const kind = (receipt.invoiceData as { kind?: string } | null | undefined)?.kind;
  if (kind === "quote" || kind === "order-confirmation" || kind === "delivery-note") return false;
  if (receipt.taxCase === "reverse-charge") return receipt.vatAmount !== 0;
  if (receipt.taxCase !== "standard") return false;
  return receipt.kind === "income" ? receipt.vatAmount !== 0 : receipt.deductibleVatAmount !== 0;
}

export function privateShareAllowed(receipt: Receipt): boolean {
  return receipt.kind === "expense" && !receipt.invoiceData && !receipt.taxPayment && !receipt.asset
    && !["Bewirtung", "Geschenke", ...VEHICLE_CATEGORIES].includes(receipt.category);
}

/** Reapplies the stored private share to the deductible amount. */
function applyPrivateShare(receipt: Receipt): Receipt {
  const p = receipt.privatePercent ?? 0;
  if (p <= 0 || receipt.deductibleVatAmount === 0) return receipt;
  return { ...receipt, deductibleVatAmount: round(receipt.vatAmount - round(receipt.vatAmount * p / 100)) };
}

export function setPrivateShare(receipt: Receipt, percent: number, deductible: boolean): Receipt {
  if (!privateShareAllowed(receipt)) {
    const { privatePercent: _dropped, ...rest } = receipt;
    return rest as Receipt;
  }
  const rounded = Math.round(percent);
  const privatePercent = rounded <= 0 ? 0 : Math.min(99, Math.max(1, rounded));
  const full = receipt.kind === "expense" && deductible && (receipt.vatSplits?.length
    ? receipt.vatSplits.every((s) => rateDeductible(s.rate)) : rateDeductible(receipt.vatRate));
  const base = { ...receipt, privatePercent, deductibleVatAmount: full ? receipt.vatAmount : 0 };
  return applyPrivateShare(base);
}

export function setGifts(receipt: Receipt, recipients: string[], netBased: boolean, previous: Receipt | null, deductible: boolean): Receipt {
  if (receipt.category !== "Geschenke") {
    const { giftRecipients: _dropped, ...rest } = receipt;
    return rest as Receipt;
  }
  const names = recipients.map((r) => r.trim()).filter(Boolean);
  const perHead = (r: Receipt, count: number) => (netBased ? r.netAmount : r.grossAmount) / Math.max(1, count);
  const next: Receipt = { ...receipt, giftRecipients: names };
  if (perHead(next, names.length) > GIFT_LIMIT) return { ...next, deductibleVatAmount: 0 };
  const wasOver = previous !== null && perHead(previous, previous.giftRecipients?.length ?? 0) > GIFT_LIMIT;
  if (wasOver && next.deductibleVatAmount === 0) {
    const all = next.vatSplits?.length ? next.vatSplits.every((s) => rateDeductible(s.rate)) : rateDeductible(next.vatRate);
    return { ...next, deductibleVatAmount: deductible && all && next.kind === "expense" ? next.vatAmount : 0 };
  }
  return next;
}

export function setEntertainment(receipt: Receipt, occasion: string, participants: string[]): Receipt {
  const people = participants.map((p) => p.trim()).filter(Boolean);
  const { entertainment: _dropped, ...rest } = receipt;
  if (receipt.kind !== "expense" || receipt.category !== "Bewirtung" || (!occasion.trim() && people.length === 0)) return rest as Receipt;
  return { ...rest, entertainment: { occasion, participants: people } } as Receipt;
}

export function setTravel(receipt: Receipt, occasion: string, destination: string): Receipt {
  const { travel: _dropped, ...rest } = receipt;
  if (receipt.kind !== "expense" || !["Fahrtkosten", "Reisen"].includes(receipt.category) || (!occasion.trim() && !destination.trim())) {
    return rest as Receipt;
  }
  return { ...rest, travel: { occasion, destination } } as Receipt;
}

// --- Tax payments ------------------------------------------------------------

export const payeeOf = (tax: TaxPayment["tax"]) => (tax === "trade-tax" ? "Gemeinde" : "Finanzamt");
export const taxPaymentNumber = (payment: TaxPayment) => `${TAX_PAYMENT_LABELS[payment.tax]} ${payment.period}`;

function automaticNumber(receipt: Receipt): boolean {
  return !receipt.invoiceNumber || (receipt.taxPayment ? receipt.invoiceNumber === taxPaymentNumber(receipt.taxPayment) : false);
}

export function setTaxPayment(receipt: Receipt, payment: TaxPayment | null, deductible: boolean): Receipt {
  const previous = receipt.taxPayment ?? null;
  if (payment === null) {
    if (!previous) return receipt;
    const { taxPayment: _dropped, ...rest } = receipt;
    const cleared: Receipt = {
      ...(rest as Receipt), category: defaultCategory(receipt.kind),
      invoiceNumber: receipt.invoiceNumber === taxPaymentNumber(previous) ? "" : receipt.invoiceNumber,
    };
    return applyTaxFields({ ...cleared, taxCase: "standard", vatRate: 19 }, { taxCase: "standard", vatRate: 19 }, deductible);
  }
  const vendorAutomatic = !receipt.vendor.trim() || (previous !== null && receipt.vendor === payeeOf(previous.tax));
  const payee = payeeOf(payment.tax);
  const next: Receipt = {
    ...receipt, taxPayment: payment, category: TAX_PAYMENT_CATEGORIES[payment.tax], currency: "EUR", taxCase: "tax-exempt",
    grossAmount: round(receipt.grossAmount), netAmount: round(receipt.grossAmount), vatRate: null, vatAmount: 0,
    deductibleVatAmount: 0,
  };
  if (vendorAutomatic && receipt.vendor !== payee) {
    next.vendor = payee;
    delete next.partnerId;
  }
  if (automaticNumber(receipt)) next.invoiceNumber = taxPaymentNumber(payment);
  for (const key of ["vatSplits", "vatAmountEur", "serviceDate", "serviceEndDate", "purpose", "asset"] as const) delete next[key];
  return next;
}

const MUNICIPALITY = /(gemeinde|verwaltungsgemeinschaft)|^(markt|amt) |^\S*?(?:landeshaupt|hanse|kreis)?stadt(?:verwaltung|kasse|kämmerei|steueramt)?(?!\p{L})/iu;

/** Which tax office a payee names: the Finanzamt, a municipality (trade tax), or neither. */
export function payeeKind(vendor: string): "finanzamt" | "municipality" | null {
  const name = vendor.trim();
  if (/finanzamt/i.test(name)) return "finanzamt";
  if (MUNICIPALITY.test(name)) return "municipality";
  return null;
}

const pad2 = (n: number) => String(n).padStart(2, "0");
const quarterOfMonth = (month: number) => Math.ceil(month / 3);

function monthBefore(year: number, month: number, count: number): [number, number] {
  const index = year * 12 + (month - 1) - count;
  return [Math.floor(index / 12), (index % 12) + 1];
}

export interface TaxPaymentContext {
  /** The business files VAT quarterly. */
  quarterly: boolean;
  /** The previous VAT payment had the permanent extension. */
  extended: boolean;
  /** A monthly or quarterly VAT payment was made in the four months before (null: not known). */
  recentVatPayment: boolean | null;
}

/** The tax and period of a payment to the Finanzamt on a date. */
export function guessFinanzamtPayment(date: string, context: TaxPaymentContext): TaxPayment {
  const [year, month, day] = date.split("-").map(Number) as [number, number, number];
  const [vy, vm] = monthBefore(year, month, context.extended ? 2 : 1);
  const vatPeriod = context.quarterly ? `${vy}-Q${quarterOfMonth(vm)}` : `${vy}-${pad2(vm)}`;
  const ownQuarter = vy === year && quarterOfMonth(vm) === quarterOfMonth(month);
  const quarterEnd = month % 3 === 0;
  const afterQuarter = context.quarterly ? vm % 3 === 0 : true;
  const vat = context.recentVatPayment !== false && day <= 15 && !quarterEnd && afterQuarter && !(context.quarterly && ownQuarter);
  if (vat) return { tax: "vat", period: vatPeriod };
  const [py, pm] = monthBefore(year, month, 1);
  return { tax: "income-tax", period: `${py}-Q${quarterOfMonth(pm)}` };
}

/** A guessed tax payment for a payee, or null when the payee is no tax office. */
export function guessTaxPayment(vendor: string, date: string, context: TaxPaymentContext): TaxPayment | null {
  const kind = payeeKind(vendor);
  if (kind === "finanzamt") return guessFinanzamtPayment(date, context);
  if (kind === "municipality") {
    const [year, month] = date.split("-").map(Number) as [number, number];
    return { tax: "trade-tax", period: `${year}-Q${quarterOfMonth(month)}` };
  }
  return null;
}

// --- Category, asset, recurring ------------------------------------------------

export function setAsset(receipt: Receipt, on: boolean): Receipt {
  if (on) {
    const category = receipt.category in ASSET_CATEGORIES ? receipt.category : "Anlage: Computer & Peripherie";
    const { serviceEndDate: _dropped, ...rest } = receipt;
    const asset: Receipt["asset"] = { usefulLifeYears: ASSET_CATEGORIES[category] ?? 0 };
    if (category === VEHICLE_ASSET && receipt.asset?.electric) asset.electric = true;
    return { ...(rest as Receipt), category, asset };
  }
  const { asset: _dropped, ...rest } = receipt;
  return { ...(rest as Receipt), category: receipt.category in ASSET_CATEGORIES ? defaultCategory(receipt.kind) : receipt.category };
}

export function setCategory(receipt: Receipt, category: string, deductible: boolean): Receipt {
  let next: Receipt = { ...receipt, category };
  if (category in ASSET_CATEGORIES && receipt.kind === "expense") next = setAsset(next, true);
  else if (receipt.asset) next = { ...setAsset(next, false), category };
  const wasExempt = TAX_EXEMPT_CATEGORIES.includes(receipt.category);
  const isExempt = TAX_EXEMPT_CATEGORIES.includes(category);
  if (isExempt && !wasExempt) next = applyTaxFields(next, { taxCase: "tax-exempt" }, deductible);
  else if (wasExempt && !isExempt) next = applyTaxFields(next, { taxCase: "standard" }, deductible);
  if (!privateShareAllowed(next) && next.privatePercent !== undefined) next = setPrivateShare(next, 0, deductible);
  if (next.recurring && !recurringAllowed(next)) delete next.recurring;
  if (category !== "Geschenke") delete next.giftRecipients;
  return next;
}

export const recurringAllowed = (receipt: Receipt) =>
  receipt.kind === "expense" && !receipt.taxPayment && !receipt.asset && receipt.category !== "Geschenke";

export function setRecurring(receipt: Receipt, on: boolean): Receipt {
  if (on && recurringAllowed(receipt)) return { ...receipt, recurring: true };
  const { recurring: _dropped, ...rest } = receipt;
  return rest as Receipt;
}

/** The tax case the business's tax model gives a receipt of this kind by default. */
export function profileTaxCase(kind: Receipt["kind"], model: string): string {
  return taxCaseUnderModel({ kind, taxCase: "standard" }, model);
}

/** The tax case a receipt takes when the business's tax model or the receipt's kind changes. */
export function taxCaseUnderModel(receipt: Pick<Receipt, "kind" | "taxCase">, model: string): string {
  if (receipt.kind === "expense" && receipt.taxCase === "intra-eu-supply") return "unassigned";
  if (model === "standard") return receipt.taxCase;
  if (receipt.kind === "income") return model;
  return receipt.taxCase === model ? "standard" : receipt.taxCase;
}
