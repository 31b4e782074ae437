import { describe, expect, it } from "vitest";
import {
  addRhythm, advanceContract, contractDue, contractReceipt, costSums, defaultFiguresPeriod, handInCandidates, missingReceipts,
  periodOf, planningFigures, savedContract, upcomingOccurrences, type Contract, type PlanningData, type RecurringCost,
} from "./planning";
import type { Receipt } from "../receipts/model";

const contract = (patch: Partial<Contract> = {}): Contract => ({
  id: "0f1e2d3c-4b5a-4697-8877-665544332211", vendor: "Büro Mitte GmbH", grossAmount: 595, vatRate: 19, category: "Miete & Pacht",
  rhythm: "monthly", nextDate: "2025-01-31", day: 31, ...patch,
});

const cost = (patch: Partial<RecurringCost> = {}): RecurringCost => ({
  lastReceiptId: "r-last", vendor: "Telekom", rhythm: "monthly", grossAmount: 39.95, currency: "EUR", cancelled: false,
  lastDate: "2025-05-03", nextDate: "2025-06-03", missing: [], settled: [], ...patch,
});

const empty: PlanningData = { series: [], contracts: [], costs: [], planned: [], financings: [] };

describe("dates of a rhythm", () => {
  it("keeps the day of month, clamps to the month's end and goes back to a preferred day", () => {
    expect(addRhythm("2025-01-31", "monthly", 31)).toBe("2025-02-28");
    expect(addRhythm("2025-02-28", "monthly", 31)).toBe("2025-03-31");
    expect(addRhythm("2025-02-28", "monthly")).toBe("2025-03-28");
    expect(addRhythm("2025-01-15", "monthly", 31)).toBe("2025-02-15");
    expect(addRhythm("2024-11-30", "quarterly", 30)).toBe("2025-02-28");
    expect(addRhythm("2024-02-29", "yearly", 29)).toBe("2025-02-28");
    expect(addRhythm("2025-12-29", "weekly")).toBe("2026-01-05");
  });

  it("labels the period a missing receipt stands for", () => {
    expect(periodOf("2025-05-03", "monthly")).toEqual({ kind: "month", month: "2025-05" });
    expect(periodOf("2025-08-01", "quarterly")).toEqual({ kind: "quarter", quarter: 3, year: "2025" });
    expect(periodOf("2025-08-01", "yearly")).toEqual({ kind: "year", year: "2025" });
    expect(periodOf("2025-08-01", "weekly")).toEqual({ kind: "date", date: "2025-08-01" });
  });
});

describe("contracts", () => {
  it("is due within the coming week and not after its end", () => {
    expect(contractDue(contract({ nextDate: "2025-03-08" }), "2025-03-01")).toBe(true);
    expect(contractDue(contract({ nextDate: "2025-03-09" }), "2025-03-01")).toBe(false);
    expect(contractDue(contract({ nextDate: "2025-03-05", until: "2025-03-04" }), "2025-03-01")).toBe(false);
  });

  it("moves on by its rhythm after booking and goes once the next date lies after its end", () => {
    expect(advanceContract(contract())).toEqual({ contract: contract({ nextDate: "2025-02-28" }), periodEnd: "2025-02-27" });
    expect(advanceContract(contract({ nextDate: "2025-06-15", day: 15, until: "2025-06-30" }))).toEqual({ contract: null, periodEnd: "2025-07-14" });
  });

  it("books an expense as a recurring receipt of the next date with the booked period", () => {
    const receipt = contractReceipt(contract(), "2025-02-27", "standard", new Date("2025-01-30T10:00:00Z"));
    expect(receipt).toMatchObject({
      id: "0f1e2d3c-4b5a-4697-8877-202501310000", kind: "expense", vendor: "Büro Mitte GmbH", invoiceDate: "2025-01-31",
      dueDate: "2025-01-31", serviceDate: "2025-01-31", serviceEndDate: "2025-02-27", invoiceNumber: "Büro Mitte GmbH 2025-01 0f1e",
      grossAmount: 595, netAmount: 500, vatAmount: 95, deductibleVatAmount: 95, taxCase: "standard", category: "Miete & Pacht", recurring: true,
    });
  });

  it("gives income the tax case of the business's model", () => {
    const income = (patch: Partial<Contract>, model: string) =>
      contractReceipt(contract({ kind: "income", category: "Dienstleistungen", ...patch }), "2025-02-27", model, new Date()).taxCase;
    expect(income({ vatRate: 0, turnover: true }, "small-business")).toBe("small-business");
    expect(income({ vatRate: 0, turnover: false }, "small-business")).toBe("tax-exempt");
    expect(income({ vatRate: 19 }, "standard")).toBe("standard");
    expect(income({ vatRate: 0, turnover: true }, "standard")).toBe("unassigned");
    expect(income({ vatRate: 0 }, "standard")).toBe("tax-exempt");
    expect(contractReceipt(contract({ kind: "income" }), "2025-02-27", "standard", new Date()).recurring).toBeUndefined();
  });

  it("saves a trimmed vendor, keeps the preferred day while the next date stays, and no rate for small-business income", () => {
    const before = contract({ day: 31 });
    expect(savedContract({ ...before, vendor: "  Büro  " }, before, false)).toEqual({ ...before, vendor: "Büro" });
    expect(savedContract({ ...before, nextDate: "2025-02-14", until: "" }, before, false).day).toBe(14);
    const income = savedContract(contract({ kind: "income", vatRate: 19, turnover: true, nextDate: "2025-02-03" }), null, true);
    expect(income).toMatchObject({ kind: "income", vatRate: 0, turnover: true, day: 3 });
  });
});

describe("recurring costs", () => {
  it("asks the inbox only for the missing receipts of the last two months", () => {
    const missing = ["2025-02-03", "2025-03-03", "2025-04-03", "2025-05-03"].map((date) => ({ date, key: `r@${date}` }));
    const listed = missingReceipts([cost({ missing }), cost({ missing, cancelled: true })], "2025-06-03");
    expect(listed.map((entry) => entry.missing.date)).toEqual(["2025-04-03", "2025-05-03"]);
  });

  it("sums the costs per currency for a month or a year", () => {
    const costs = [cost(), cost({ rhythm: "yearly", grossAmount: 120 }), cost({ rhythm: "weekly", grossAmount: 12, currency: "CHF" }), cost({ cancelled: true })];
    expect(costSums(costs, "month")).toEqual([{ currency: "EUR", amount: 49.95 }, { currency: "CHF", amount: 52 }]);
    expect(costSums(costs, "year")).toEqual([{ currency: "EUR", amount: 599.4 }, { currency: "CHF", amount: 624 }]);
  });

  it("offers the named receipts first, then those nearest to a missing date, never the cost's last receipt", () => {
    const receipt = (id: string, vendor: string, invoiceDate: string) => ({ id, vendor, invoiceDate, kind: "expense" }) as Receipt;
    const candidates = handInCandidates(cost({ missing: [{ date: "2025-05-03", key: "k" }] }), [
      receipt("far", "Anderer Laden", "2025-01-01"), receipt("near", "Anderer Laden", "2025-05-04"), receipt("named", "Telekom Deutschland", "2025-01-01"),
      receipt("r-last", "Telekom", "2025-05-03"),
    ]);
    expect(candidates.map((r) => r.id)).toEqual(["named", "near", "far"]);
  });
});

describe("the planning view's figures", () => {
  const data: PlanningData = {
    ...empty,
    series: [{ seriesId: "s1", receiptId: "t1", customer: "Kundin AG", service: "Pflege", interval: "monthly", amount: 1190, currency: "EUR",
      active: true, ended: false, nextDate: "2025-06-05", invoices: [] }],
    contracts: [contract({ nextDate: "2025-06-30", day: 30, until: "2025-12-31" })],
    costs: [cost({ rhythm: "quarterly", grossAmount: 90 }), cost({ currency: "USD", nextDate: "2025-06-20" })],
    planned: [{ receiptId: "p1", name: "Neukunde", date: "2025-06-20", amount: 500, currency: "EUR", recurring: false, version: null },
      { receiptId: "p2", name: "Später", date: "2025-08-01", amount: 9, currency: "EUR", recurring: false, version: null }],
    financings: [{ receiptId: "f1", lender: "Bank", dueDate: "2025-06-15", amountCents: 25000, remainingCents: 300000, currency: "EUR", income: false }],
  };

  it("lists the next thirty days of every source by date", () => {
    const upcoming = upcomingOccurrences(data, "2025-06-01");
    expect(upcoming.map((item) => [item.date, item.source, item.amount])).toEqual([
      ["2025-06-03", "cost", -90], ["2025-06-05", "series", 1190], ["2025-06-15", "rate", -250], ["2025-06-20", "cost", -39.95],
      ["2025-06-20", "planned", 500], ["2025-06-30", "contract", -595],
    ]);
    expect(upcoming.find((item) => item.source === "series")?.isNext).toBe(true);
  });

  it("counts euro items per month or year and the sum of the next thirty days", () => {
    const upcoming = upcomingOccurrences(data, "2025-06-01");
    expect(planningFigures(data, upcoming, "month", "2025-06-01")).toEqual({
      income: 1190, costs: 875, balance: 315, ahead: 1190 + 500 - 90 - 250 - 595, foreign: true,
    });
    expect(planningFigures(data, upcoming, "year", "2025-06-01").costs).toBe(10500);
  });

  it("shows the year by itself when most items come quarterly or yearly", () => {
    expect(defaultFiguresPeriod(null, { ...empty, costs: [cost({ rhythm: "yearly" }), cost({ rhythm: "quarterly" }), cost()] })).toBe("year");
    expect(defaultFiguresPeriod(null, { ...empty, costs: [cost({ rhythm: "yearly" }), cost()] })).toBe("month");
    expect(defaultFiguresPeriod("month", { ...empty, costs: [cost({ rhythm: "yearly" })] })).toBe("month");
  });
});
