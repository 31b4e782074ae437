import { describe, expect, it } from "vitest";
import { t } from "../i18n";
import { sampleInvoice, sampleLine } from "./fixtures";
import type { InvoiceData } from "./model";
import { baseRateNotice, defaultInterest, defaultStart, isBusinessRecipient, nextReminder, reminderDetails, reminderFee, reminderStage, reminderTitle, type DeliveryEntry } from "./reminders";

const business = (over: Partial<InvoiceData> = {}) => sampleInvoice({
  issueDate: "2025-04-17", serviceDate: "2025-04-17", dueDate: "2025-05-01", lines: [sampleLine({ unitPrice: 1000, vatRate: 0 })],
  deliveryHistory: [{ id: "a", createdAt: "2025-04-17T09:00:00", type: "invoice", status: "sent" }], ...over,
});
const consumer = (over: Partial<InvoiceData> = {}) => business({ recipient: { ...sampleInvoice().recipient, name: "Tom Becker", vatId: "" }, ...over });
const reminderSent = (createdAt: string, reminderDueDate: string, kind: "payment-reminder" | "dunning" = "payment-reminder"): DeliveryEntry =>
  ({ id: createdAt, createdAt, type: "reminder", status: "sent", reminderKind: kind, reminderDueDate });

describe("business recipients", () => {
  it.each([
    ["Nordlicht Media GmbH", true], ["Holz & Co. KG", true], ["Blau e. K.", true], ["Verein Nord e.V.", true], ["Acme Inc.", true],
    ["Studio (UG)", true], ["Tom Becker", false], ["Gagmbh Berlin", false], ["Agathe Müller", false],
  ])("reads %j as a business: %s", (name, expected) => {
    expect(isBusinessRecipient({ name, vatId: "" })).toBe(expected);
  });
});

describe("the next letter", () => {
  it("follows the plan from the due date and not before the last deadline", () => {
    expect(nextReminder(business())).toEqual({ stage: 1, date: "2025-05-08" });
    const reminded = business({ deliveryHistory: [reminderSent("2025-05-08T10:00:00", "2025-06-15")] });
    expect(reminderStage(reminded).stage).toBe(1);
    expect(nextReminder(reminded)).toEqual({ stage: 2, date: "2025-06-16" });
  });

  it("ends after the second dunning letter", () => {
    const history = [reminderSent("2025-05-08T10:00:00", "2025-05-15"), reminderSent("2025-05-22T10:00:00", "2025-05-29", "dunning"), reminderSent("2025-06-05T10:00:00", "2025-06-12", "dunning")];
    expect(reminderStage(business({ deliveryHistory: history })).stage).toBe(3);
    expect(nextReminder(business({ deliveryHistory: history }))).toBeNull();
  });
});

describe("default", () => {
  it("starts 30 days after the due date for a business", () => {
    expect(defaultStart(business(), true)).toEqual({ since: "2025-06-01", reason: t("invoices.reminder.afterDue") });
    expect(defaultStart(consumer(), false)).toBeNull();
  });

  it("starts after a payment reminder's deadline, unless the 30-day rule came first", () => {
    const history = [{ id: "a", createdAt: "2025-04-17T09:00:00", type: "invoice", status: "sent" }, reminderSent("2025-06-08T10:00:00", "2025-06-15")];
    expect(defaultStart(consumer({ deliveryHistory: history }), false)?.since).toBe("2025-06-16");
    expect(defaultStart(business({ deliveryHistory: history }), true)?.since).toBe("2025-06-01");
  });

  it("charges interest at the base rate of each period plus nine points for a business", () => {
    const interest = defaultInterest(1000, "2025-06-01", "2025-07-10", true);
    expect(interest.amount).toBe(12.08);
    expect(interest.days).toBe(40);
    expect(interest.rates).toEqual([{ base: 2.27, since: "2025-01-01", until: "2025-06-30" }, { base: 1.27, since: "2025-07-01", until: "2025-07-10" }]);
  });
});

describe("the claim", () => {
  it("adds interest and the lump sum to a business's dunning letter and no fee", () => {
    const details = reminderDetails(business(), "dunning", 1000, 5, "2025-07-10", true, "2025-06-20");
    expect(details.rows.map((row) => [row.label, row.amount])).toEqual([
      ["Offener Rechnungsbetrag", 1000], ["Verzugszinsen (11,27 / 10,27 % p. a.)", 12.08], ["Verzugspauschale (§ 288 Abs. 5 BGB)", 40],
    ]);
    expect(details.total).toBe(1052.08);
    expect(details.fee).toBe(0);
    expect(details.charges).toBe("Verzugszinsen und Verzugspauschale");
    expect(details.basis.replace(/\u00a0/g, " ")).toBe(
      "Verzugszinsen: 9 Prozentpunkte über dem Basiszinssatz (§ 288 Abs. 2 BGB; 2,27 % bis 30.06.2025, 1,27 % ab 01.07.2025) auf 1.000,00 € für 40 Tage vom 01.06.2025 bis zur neuen Zahlungsfrist am 10.07.2025. Bei früherer Zahlung verringern sich die Zinsen entsprechend.",
    );
    expect(details.title).toBe("1. Mahnung");
  });

  it("charges a consumer no fee before default and nothing on a CHF invoice", () => {
    const plan = { days: [7, 21, 35], secondDunningFee: 7.5 };
    expect(reminderFee(consumer(), plan, 5, "dunning", false, "2025-06-20")).toBe(0);
    const reminded = consumer({ deliveryHistory: [reminderSent("2025-05-08T10:00:00", "2025-05-15"), reminderSent("2025-05-22T10:00:00", "2025-05-29", "dunning")] });
    expect(reminderFee(reminded, plan, 5, "dunning", false, "2025-06-20")).toBe(7.5);
    const swiss = reminderDetails(business({ currency: "CHF" }), "dunning", 1000, 5, "2025-07-10", true, "2025-06-20");
    expect([swiss.total, swiss.interest, swiss.lumpSum, swiss.fee]).toEqual([1000, 0, 0, 0]);
  });

  it("names its letters", () => {
    expect([reminderTitle("payment-reminder", 0, undefined), reminderTitle("dunning", 1, undefined), reminderTitle("dunning", 0, "en")]).toEqual(["Zahlungserinnerung", "2. Mahnung", "Overdue notice 1"]);
  });

  it("warns when the deadline lies beyond the base rates known here", () => {
    expect(baseRateNotice("2026-10-01", "2026-12-20")).toBeNull();
    expect(baseRateNotice("2026-12-20", "2027-01-05")).toBe(t("invoices.reminder.baseRateUpcoming", { date: "01.01.2027", rate: "1,52 %" }));
    expect(baseRateNotice("2027-01-02", "2027-01-09")).toBe(t("invoices.reminder.baseRateMissing", { date: "01.01.2027", rate: "1,52 %" }));
  });
});
