import { describe, expect, it } from "vitest";
import { defaultVatPeriod, dueDay, showsAdvanceReturns, showsAnnualReturn, smallBusinessCase, smallBusinessRule } from "./vatModel";

const months = (year: number) => Array.from({ length: 12 }, (_, index) => `${year}-${String(index + 1).padStart(2, "0")}`);
const quarters = (year: number) => [1, 2, 3, 4].map((quarter) => `${year}-Q${quarter}`);
const entries = [...months(2024), ...quarters(2024), ...months(2025), ...quarters(2025)];

describe("the default VAT period", () => {
  it("moves the due day off the weekend", () => {
    expect(dueDay(2025, 8)).toBe(11); // 10 August 2025 is a Sunday
    expect(dueDay(2026, 1)).toBe(12); // 10 January 2026 is a Saturday
    expect(dueDay(2025, 9)).toBe(10);
  });

  it("follows the previous month, or the one before while an extension runs until the due day", () => {
    const cases: [string, Record<string, unknown>, string][] = [
      ["2025-08-08", { 2025: 12000 }, "2025-06"],
      ["2025-08-11", { 2025: 12000 }, "2025-06"], // the 10th is a Sunday
      ["2025-08-12", { 2025: 12000 }, "2025-07"],
      ["2025-08-13", { 2025: 12000 }, "2025-07"],
      ["2025-08-08", {}, "2025-07"],
      ["2025-08-08", { 2024: null }, "2025-07"],
      ["2025-02-05", { 2024: null }, "2024-12"],
    ];
    for (const [today, extensions, expected] of cases) expect(defaultVatPeriod(today, "month", extensions, entries), today).toBe(expected);
    expect(defaultVatPeriod("2026-01-12", "month", { 2025: 1 }, [...months(2025), "2026-01"])).toBe("2025-11"); // the 10th is a Saturday
    expect(defaultVatPeriod("2026-01-13", "month", { 2025: 1 }, [...months(2025), "2026-01"])).toBe("2025-12");
  });

  it("takes the quarter that ended last, and the last earlier entry when that one is missing", () => {
    expect(defaultVatPeriod("2026-01-02", "quarter", {}, entries)).toBe("2025-Q4");
    expect(defaultVatPeriod("2025-02-20", "quarter", {}, entries)).toBe("2024-Q4");
    expect(defaultVatPeriod("2025-05-02", "quarter", {}, entries)).toBe("2025-Q1");
    expect(defaultVatPeriod("2025-07-01", "quarter", {}, entries)).toBe("2025-Q2");
    expect(defaultVatPeriod("2027-07-01", "quarter", {}, entries)).toBe("2025-Q4");
    expect(defaultVatPeriod("2023-07-01", "quarter", {}, entries)).toBe("2024-Q1");
  });
});

describe("the small-business case", () => {
  it("holds under the rule unless a period owes tax of its own kind", () => {
    const field = (code: string, taxCents: number | null) => ({ code, label: "", taxCents });
    expect(smallBusinessCase({ fields: [field("48", null)] }, true)).toBe(true);
    expect(smallBusinessCase({ fields: [field("46", null), field("47", 1900)] }, true)).toBe(true);
    expect(smallBusinessCase({ fields: [field("46", 1900)] }, true)).toBe(false);
    expect(smallBusinessCase({ fields: [field("84", 0)] }, true)).toBe(true);
    expect(smallBusinessCase({ fields: [] }, false)).toBe(false);
  });

  it("applies from the year the profile names", () => {
    expect(smallBusinessRule({ taxModel: "small-business" }, 2025)).toBe(true);
    expect(smallBusinessRule({ taxModel: "small-business", taxModelFrom: 2026 }, 2025)).toBe(false);
    expect(smallBusinessRule({ taxModel: "standard" }, 2025)).toBe(false);
  });
});

describe("which VAT returns the page shows", () => {
  const entry = (period: string, fields: { code: string; taxCents?: number }[], taxCents = 0, hints: string[] = []) => ({
    period, label: period, basisNote: "", fields: fields.map((field) => ({ label: "", ...field })), balance: { code: "83", taxCents },
    hints: hints.map((code) => ({ code, severity: "warning", message: "", receiptIds: [] })), summaryReport: [],
  });
  const smallIn2025 = (year: number) => year === 2025;

  it("shows the advance returns of a small business only for what it still has to report", () => {
    const cases: [string, ReturnType<typeof entry>[], boolean][] = [
      ["own turnover only", [entry("2025-01", [{ code: "48" }])], false],
      ["no periods", [], false],
      ["a year without the rule", [entry("2026-01", [{ code: "48" }])], true],
      ["a balance", [entry("2025-02", [{ code: "48" }], 1900)], true],
      ["another Kennzahl", [entry("2025-03", [{ code: "46", taxCents: 0 }])], true],
      ["a reverse-charge hint", [entry("2025-04", [], 0, ["reverse-charge-missing"])], true],
    ];
    for (const [name, entries, expected] of cases) expect(showsAdvanceReturns(entries, smallIn2025), name).toBe(expected);
  });

  it("shows an annual return with fields outside a small-business year, or with a tax a small business owes", () => {
    expect(showsAnnualReturn(entry("2026", [{ code: "81", taxCents: 190 }]), smallIn2025)).toBe(true);
    expect(showsAnnualReturn(entry("2026", []), smallIn2025)).toBe(false);
    expect(showsAnnualReturn(entry("2025", [{ code: "48" }]), smallIn2025)).toBe(false);
    expect(showsAnnualReturn(entry("2025", [{ code: "46", taxCents: 0 }]), smallIn2025)).toBe(false);
    expect(showsAnnualReturn(entry("2025", [{ code: "46", taxCents: 3800 }]), smallIn2025)).toBe(true);
  });
});
