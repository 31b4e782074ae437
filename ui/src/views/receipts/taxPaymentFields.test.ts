import { describe, expect, it } from "vitest";
import type { BookingContext } from "../bank/model";
import { fiscalYearClosedBy, periodLastDay, switchExtendedDeadline } from "./TaxPaymentFields";

const context = (patch: Partial<BookingContext> = {}): BookingContext => ({
  taxModel: "standard", deducts: true, now: new Date(2026, 0, 5),
  tax: { quarterly: false, extended: false, recentVatPayment: null }, fiscalYears: [], fiscalYearStartMonth: 1, ...patch,
});
const julyToJune = context({ fiscalYearStartMonth: 7 });
const shortYear = context({ fiscalYearStartMonth: 9, fiscalYears: [{ key: "2026-R", from: "2026-01-01", to: "2026-08-31", name: "Rumpfwirtschaftsjahr 2026", label: "" }] });

describe("the VAT periods that close a fiscal year", () => {
  it.each([
    ["2026-Q4", "calendar", context(), "2026-12-31"],
    ["2026-12", "calendar", context(), "2026-12-31"],
    ["2026-Q2", "calendar", context(), null],
    ["2026-11", "calendar", context(), null],
    ["2026", "calendar", context(), null],
    ["2026-06", "July to June", julyToJune, "2026-06-30"],
    ["2026-Q2", "July to June", julyToJune, "2026-06-30"],
    ["2026-12", "July to June", julyToJune, null],
    ["2026-08", "short", shortYear, "2026-08-31"],
    ["2026-12", "short", shortYear, null],
  ])("%s of a %s fiscal year closes the year of %s", (period, _name, settings, end) => {
    expect(fiscalYearClosedBy(period, settings)?.to ?? null).toBe(end);
  });

  it("knows the last day of quarters and months, February of a leap year among them", () => {
    expect([periodLastDay("2028-02"), periodLastDay("2026-Q1"), periodLastDay("2026")]).toEqual(["2028-02-29", "2026-03-31", null]);
  });
});

describe("switching the extended deadline of a VAT payment", () => {
  it("moves the period that was guessed for the date to the guess under the new setting", () => {
    // Paid on 10 May: without extension the April return, with it the March one.
    expect(switchExtendedDeadline({ tax: "vat", period: "2026-04" }, "2026-05-10", context(), true))
      .toEqual({ tax: "vat", period: "2026-03", extendedDeadline: true });
    expect(switchExtendedDeadline({ tax: "vat", period: "2026-03", extendedDeadline: true }, "2026-05-10", context(), false))
      .toEqual({ tax: "vat", period: "2026-04", extendedDeadline: false });
  });

  it("keeps a period the user chose", () => {
    expect(switchExtendedDeadline({ tax: "vat", period: "2025-11" }, "2026-05-10", context(), true))
      .toEqual({ tax: "vat", period: "2025-11", extendedDeadline: true });
  });
});
