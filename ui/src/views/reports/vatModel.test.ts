import { describe, expect, it } from "vitest";
import { defaultVatPeriod, dueDay, smallBusinessCase, smallBusinessRule } from "./vatModel";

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
