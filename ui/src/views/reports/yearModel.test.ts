import { describe, expect, it } from "vitest";
import { shortMonthName } from "../../format/display";
import {
  barPercent, chartColumns, defaultColumn, defaultYearKey, emptyReport, fiscalYearOfPeriod, initialBwaMonth, keepsChosenYear, periodText, spanMonths, statusText,
  yearChoices, type YearSpan,
} from "./yearModel";

const span = (key: string, from: string, to: string, name = key, label = key): YearSpan => ({ key, from, to, name, label });
const july = span("2025", "2024-07-01", "2025-06-30");
const short = span("2025-R", "2025-01-01", "2025-05-31", "Rumpfjahr 2025", "Rumpfwirtschaftsjahr 01.01.–31.05.2025");

describe("the business year", () => {
  it("runs a fiscal year from July to June and names it 2024/25", () => {
    expect(spanMonths(july)).toEqual(["2024-07", "2024-08", "2024-09", "2024-10", "2024-11", "2024-12", "2025-01", "2025-02", "2025-03",
      "2025-04", "2025-05", "2025-06"]);
    expect(periodText(july)).toBe("2024/25");
    expect(statusText(july)).toBe("Wirtschaftsjahr 2024/25");
    expect(statusText(span("2025", "2025-01-01", "2025-12-31"))).toBe("Geschäftsjahr 2025");
  });

  it("shows a short year by its label and name", () => {
    expect(spanMonths(short)).toHaveLength(5);
    expect(statusText(short)).toBe(short.label);
    expect(periodText(short)).toBe("Rumpfjahr 2025");
  });

  it.each([
    ["2026-03-05", true, "2025"],
    ["2026-04-05", true, "2026"],
    ["2026-01-20", false, "2025"],
    ["2026-02-20", false, "2026"],
  ])("on %s (quarterly %s) opens %s", (today, quarterly, key) => expect(defaultYearKey(today, [], quarterly)).toBe(key));

  it("takes the known fiscal year holding the month, and continues yearly spans past the last one", () => {
    expect(defaultYearKey("2025-03-05", [july], true)).toBe("2025");
    expect(defaultYearKey("2025-08-05", [july], false, 7)).toBe("2026");
  });

  it("keeps a chosen year while it is known or earlier than every known year, and lists the years newest first", () => {
    const years = [span("2025", "2025-01-01", "2025-12-31"), span("2024", "2024-01-01", "2024-12-31")];
    expect(keepsChosenYear("2024", years)).toBe(true);
    expect(keepsChosenYear("2019", years)).toBe(true);
    expect(keepsChosenYear("2031", years)).toBe(false);
    expect(yearChoices("2026", "2024", years)).toEqual(["2026", "2025", "2024"]);
  });
});

describe("the period chart", () => {
  const report = emptyReport();
  report.income.monthsCents = [100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5000, 0];
  report.expenses.monthsCents = [0, -300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
  report.income.quartersCents = [100, 0, 0, 5000];

  it("names quarters of a calendar year and those of other spans by their months", () => {
    const calendar = chartColumns(span("2025", "2025-01-01", "2025-12-31"), report, "quarters");
    expect(calendar.map((column) => [column.name, column.label])).toEqual([["1. Quartal", "Q1"], ["2. Quartal", "Q2"], ["3. Quartal", "Q3"], ["4. Quartal", "Q4"]]);
    expect(chartColumns(july, report, "quarters").map((column) => column.name)).toEqual([[7, 9], [10, 12], [1, 3], [4, 6]]
      .map(([first, last]) => `${shortMonthName(first!)}–${shortMonthName(last!)}`));
    expect(chartColumns(short, report, "quarters").map((column) => column.name)).toEqual(["1. Quartal", `${shortMonthName(4)}–${shortMonthName(5)}`]);
  });

  it("names month columns with month and year", () => {
    const columns = chartColumns(span("2025", "2025-01-01", "2025-12-31"), report, "months");
    expect(columns).toHaveLength(12);
    expect(columns[10]).toMatchObject({ name: "November 2025", label: shortMonthName(11), narrowLabel: "N", incomeCents: 5000 });
  });

  it("selects the current month with a value, else the last column with a value, else the last column", () => {
    const year = span("2025", "2025-01-01", "2025-12-31");
    const columns = chartColumns(year, report, "months");
    expect(defaultColumn(columns, year, "2025-02-10", "months")).toBe(1);
    expect(defaultColumn(columns, year, "2025-03-10", "months")).toBe(10);
    expect(defaultColumn(chartColumns(year, emptyReport(), "months"), year, "2025-03-10", "months")).toBe(11);
    expect(defaultColumn(chartColumns(year, report, "quarters"), year, "2025-02-10", "quarters")).toBe(0);
  });

  it.each([
    [0, 5000, 2, 0],
    [5000, 5000, 2, 100],
    [50, 5000, 2, 2],
    [-300, 5000, 2, -6],
    [-10, 5000, 2, -2],
    [10, 0, 2, 0],
    [40, 2000, 3, 3],
  ])("draws %i of largest %i with minimum %i at %i %", (value, largest, minimum, percent) => expect(barPercent(value, largest, minimum)).toBe(percent));

  it("opens the BWA on the latest month not after today, else the first", () => {
    expect(initialBwaMonth(july, "2025-02-14")).toBe("2025-02");
    expect(initialBwaMonth(july, "2024-01-14")).toBe("2024-07");
    expect(initialBwaMonth(july, "2027-01-14")).toBe("2025-06");
  });
});

describe("the fiscal year of a deadline's period", () => {
  const julyYears = [
    { key: "2025", from: "2024-07-01", to: "2025-06-30", name: "2024/25", label: "Wirtschaftsjahr 2024/25" },
    { key: "2026", from: "2025-07-01", to: "2026-06-30", name: "2025/26", label: "Wirtschaftsjahr 2025/26" },
  ];
  it("takes the month, a quarter's last month, or the fiscal year ending in a year", () => {
    expect(fiscalYearOfPeriod("2025-08", julyYears, 7)).toBe("2026");
    expect(fiscalYearOfPeriod("2025-Q2", julyYears, 7)).toBe("2025");
    expect(fiscalYearOfPeriod("2025-Q3", julyYears, 7)).toBe("2026");
    expect(fiscalYearOfPeriod("2026", julyYears, 7)).toBe("2026");
    expect(fiscalYearOfPeriod("2019", julyYears, 7)).toBe("2019");
    expect(fiscalYearOfPeriod("2024-11", [], 1)).toBe("2024");
  });
});
