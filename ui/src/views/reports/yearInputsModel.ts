// The year inputs of a fiscal year (flat rates without receipts, company
// car, withdrawals and deposits, trade-tax details): the flat rates per
// calendar year, the span's months and days, and the object that is saved.

import { spanMonths, type YearSpan } from "./yearModel";

export interface CompanyCar {
  listPrice: number; listPricePercent: 100 | 50 | 25; fromMonth: number; toMonth: number; inputVat: boolean; logbook: boolean;
  privatePercent?: number; commutePercent?: number;
}
export interface TradeTaxInputs {
  severalMunicipalities?: boolean; outOfScope?: boolean; premisesPostcode?: string; premisesCity?: string; licencesCents?: number;
  licencesForeignCents?: number; propertyTaxCents?: number; lossCarryforwardCents?: number; beganOn?: string;
}
export interface YearInputs {
  homeOfficeDays?: number; officeMonths?: number; shortTripDays?: number; fullTripDays?: number; businessKilometers?: number;
  commuteDays?: number; commuteKilometers?: number; companyCar?: CompanyCar; furtherWithdrawalsCents?: number; furtherDepositsCents?: number;
  propertyWithdrawn?: boolean; tradeTax?: TradeTaxInputs;
}

export interface FlatRates { day: number; cap: number; study: number; shortTrip: number; fullTrip: number; kilometre: number; commute: [number, number] }

// Cents; each year's row carries over from the program version that knew it.
const RATES: Record<string, FlatRates> = {
  2024: { day: 600, cap: 126000, study: 10500, shortTrip: 1400, fullTrip: 2800, kilometre: 30, commute: [30, 38] },
  2025: { day: 600, cap: 126000, study: 10500, shortTrip: 1400, fullTrip: 2800, kilometre: 30, commute: [30, 38] },
  2026: { day: 600, cap: 126000, study: 10500, shortTrip: 1400, fullTrip: 2800, kilometre: 30, commute: [38, 38] },
  2027: { day: 600, cap: 126000, study: 10500, shortTrip: 1400, fullTrip: 2800, kilometre: 30, commute: [38, 38] },
};

/** The flat rates of the fiscal year's key (its first four characters), or null past the table. */
export const flatRatesOf = (key: string): FlatRates | null => RATES[key.slice(0, 4)] ?? null;

/** M: the months of the span; D: the days from the first day of its first month to the last day of its last month. */
export function spanSize(span: Pick<YearSpan, "from" | "to">): { months: number; days: number } {
  const months = spanMonths(span);
  const first = Date.UTC(Number(span.from.slice(0, 4)), Number(span.from.slice(5, 7)) - 1, 1);
  const lastMonth = months[months.length - 1]!;
  const last = Date.UTC(Number(lastMonth.slice(0, 4)), Number(lastMonth.slice(5, 7)), 0);
  return { months: months.length, days: Math.round((last - first) / 86_400_000) + 1 };
}

export type HomeOfficeMode = "none" | "days" | "months";

export const initialMode = (inputs: YearInputs): HomeOfficeMode =>
  inputs.officeMonths ? "months" : inputs.homeOfficeDays ? "days" : "none";

/** Whether the days field is shown: in days mode, or in months mode while fewer than all months are entered. */
export const daysShown = (mode: HomeOfficeMode, inputs: YearInputs, months: number) =>
  mode === "days" || (mode === "months" && (inputs.officeMonths ?? 0) < months);

/** The car's questions: the private share with a logbook or an estimate for VAT, the commute share with a logbook and commute days. */
export function carAsks(car: CompanyCar, inputs: YearInputs, vatDeductedInSpan: boolean) {
  return {
    privateShare: car.logbook || (vatDeductedInSpan && !car.inputVat),
    commuteShare: car.logbook && (inputs.commuteDays ?? 0) > 0,
  };
}

const empty = (value: unknown) => value === undefined || value === null || value === 0 || value === false || value === "";

function dropEmpty<T extends object>(value: T): Partial<T> {
  return Object.fromEntries(Object.entries(value).filter(([, entry]) => !empty(entry))) as Partial<T>;
}

/**
 * What is saved: home-office days only while the days field is shown, the
 * office months only in months mode, the car's shares only when asked, the
 * premises trimmed, and no empty, zero or false value; null when nothing is left.
 */
export function savedInputs(inputs: YearInputs, mode: HomeOfficeMode, months: number, vatDeductedInSpan: boolean): YearInputs | null {
  const next: YearInputs = { ...inputs };
  if (!daysShown(mode, inputs, months)) delete next.homeOfficeDays;
  if (mode !== "months") delete next.officeMonths;
  if (next.companyCar) {
    const car = { ...next.companyCar };
    const asks = carAsks(car, inputs, vatDeductedInSpan);
    if (!asks.privateShare) delete car.privatePercent;
    if (!asks.commuteShare) delete car.commutePercent;
    next.companyCar = car;
  }
  if (next.tradeTax) {
    const trade = { ...next.tradeTax, premisesPostcode: next.tradeTax.premisesPostcode?.trim(), premisesCity: next.tradeTax.premisesCity?.trim() };
    const kept = dropEmpty(trade) as TradeTaxInputs;
    if (Object.keys(kept).length > 0) next.tradeTax = kept; else delete next.tradeTax;
  }
  const kept = dropEmpty(next) as YearInputs;
  return Object.keys(kept).length > 0 ? kept : null;
}
