import { describe, expect, it } from "vitest";
import { entryTitle, matchingEntries, monthlyIncome, recordSummary, type RecordEntry } from "./PartnerRecord";

const entry = (patch: Partial<RecordEntry>): RecordEntry => ({
  kind: "document", receiptId: "r1", documentType: "invoice", number: "R-1", date: "2026-09-01", at: "2026-09-01", amount: 119, currency: "EUR",
  income: true, openCents: 0, cancelled: false, positions: [], ...patch,
});

describe("a partner's record", () => {
  const entries = [
    entry({ kind: "mail", receiptId: "r2", number: "R-2", date: "2026-10-20", at: "2026-10-20T09:00:00", reminderKind: "dunning" }),
    entry({ kind: "payment", date: "2026-09-15" }),
    entry({ receiptId: "r2", number: "R-2", date: "2026-09-10", amount: 238, openCents: 23800, positions: ["Logo-Entwurf", "Reinzeichnung"] }),
    entry({ positions: ["Beratung"] }),
    entry({ receiptId: "e1", documentType: "receipt", number: "E-9", income: false, openCents: 5000, amount: 50 }),
  ];

  it("sums what is open and to pay, averages the invoices and the days until they were paid", () => {
    expect(recordSummary(entries)).toEqual({ open: 23800, toPay: 5000, invoices: 2, average: 178.5, payTime: 14, lastActivity: "2026-10-20" });
  });

  it("titles payments, reminders, mails and documents", () => {
    expect(entries.slice(0, 2).map(entryTitle)).toEqual(["Mahnung · R-2", "Zahlung zu Rechnung R-1"]);
    expect(entryTitle(entry({ kind: "mail" }))).toBe("Rechnung R-1 versendet");
    expect(entryTitle(entries[4]!)).toBe("Beleg E-9");
  });

  it("finds entries by title, date or a position, and filters them by kind", () => {
    expect(matchingEntries(entries, "reinzeich", "all")).toEqual([{ entry: entries[2], position: "Reinzeichnung" }]);
    expect(matchingEntries(entries, "15.09.2026", "all").map((found) => found.entry)).toEqual([entries[1]]);
    expect(matchingEntries(entries, "", "payments").map((found) => found.entry)).toEqual([entries[1]]);
  });

  it("sums the income payments of the twelve months ending with the current one", () => {
    const bars = monthlyIncome([
      entry({ kind: "payment", date: "2026-09-15", amount: 119 }), entry({ kind: "payment", date: "2026-09-30", amount: 81 }),
      entry({ kind: "payment", date: "2025-12-01", amount: 500 }), entry({ kind: "payment", date: "2025-11-30", amount: 7 }),
      entry({ kind: "payment", date: "2026-10-02", amount: 40, income: false }), entry({ date: "2026-10-05", amount: 999 }),
    ], "2026-11");
    expect(bars).toHaveLength(12);
    expect(bars[0]).toEqual({ month: "2025-12", amount: 500 });
    expect(bars.at(-1)).toEqual({ month: "2026-11", amount: 0 });
    expect(bars.find((bar) => bar.month === "2026-09")?.amount).toBe(200);
    expect(bars.find((bar) => bar.month === "2026-10")?.amount).toBe(0);
  });
});
