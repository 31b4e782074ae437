import { describe, expect, it } from "vitest";
import { sampleInvoice } from "../../documents/fixtures";
import type { InvoiceData } from "../../documents/model";
import { toReceipt } from "./document";
import { dueDrafts, nextSeriesDraft } from "./recurringDue";

const series = (seriesId: string, issueDate: string, nextDate: string, active = true): InvoiceData =>
  sampleInvoice({ issueDate, serviceDate: issueDate, dueDate: issueDate, recurrence: { active, seriesId, interval: "monthly", nextDate } });
const issued = (document: InvoiceData, id: string) => ({ ...toReceipt(document, null, null), id, originalPath: `${id}.pdf` });

describe("the due invoice drafts", () => {
  it("takes the latest member of each active series and the planned drafts of the coming week", () => {
    const planned = { ...toReceipt(sampleInvoice({ issueDate: "2025-03-14" }), null, null, new Date("2025-03-01T10:00:00Z")), id: "p" };
    const later = { ...toReceipt(sampleInvoice({ issueDate: "2025-04-14" }), null, null, new Date("2025-03-01T10:00:00Z")), id: "later" };
    const due = dueDrafts([
      issued(series("s1", "2025-01-05", "2025-02-05"), "jan"), issued(series("s1", "2025-02-05", "2025-03-05"), "feb"),
      issued(series("off", "2025-02-01", "2025-03-01", false), "off"), issued(series("far", "2025-03-01", "2025-04-01"), "far"),
      planned, later,
    ], "2025-03-10");
    expect(due.map((d) => [d.receipt.id, d.date, d.count])).toEqual([["feb", "2025-03-05", 1], ["p", "2025-03-14", 1]]);
  });

  it("counts the invoice dates a series missed and keeps its day of month in the next draft", () => {
    const late = dueDrafts([issued(series("s", "2024-12-31", "2025-01-31"), "dec")], "2025-03-10");
    expect(late[0]!.count).toBe(2);
    const profile = sampleInvoice().profile as never;
    const february = nextSeriesDraft(series("s", "2025-01-31", "2025-02-28"), profile);
    expect([february.issueDate, february.recurrence?.nextDate, february.invoiceNumber]).toEqual(["2025-02-28", "2025-03-31", ""]);
    const march = nextSeriesDraft({ ...february, recurrence: { ...february.recurrence!, nextDate: "2025-03-31" } }, profile);
    expect(march.recurrence?.nextDate).toBe("2025-04-30");
  });
});
