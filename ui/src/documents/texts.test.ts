import { afterEach, describe, expect, it, vi } from "vitest";
import { checkCustomFields, customFieldNotes, customFieldRows } from "./fields";
import { sampleInvoice, sampleProfile } from "./fixtures";
import type { CustomField } from "./model";
import { documentTitle, fillTextPlaceholders, makeDocumentNumber, newDocument, standardTaxNote, switchDocumentLanguage } from "./texts";
import { t } from "../i18n";

afterEach(() => vi.restoreAllMocks());

/** Money carries a no-break space before the euro sign. */
const plain = (text: string) => text.replace(/\u00a0/g, " ");

describe("document numbers", () => {
  it("start with the type's prefix, the local date and time", () => {
    const number = makeDocumentNumber(new Date(2027, 0, 1, 9, 5), "quote");
    expect(number).toMatch(/^AN-270101-0905-[0-9ABCDEFGHJKMNPQRSTVWXYZ]{4}$/);
  });

  it.each(["invoice", "credit-note", "cancellation"] as const)("have no prefix on a %s", (type) => {
    expect(makeDocumentNumber(new Date(2026, 9, 5, 14, 30), type)).toMatch(/^261005-1430-[0-9A-Z]{4}$/);
  });

  it("differ only in their random part within one minute", () => {
    const values = [[0, 8, 31, 255], [1, 2, 3, 4]];
    vi.spyOn(crypto, "getRandomValues").mockImplementation(<T extends ArrayBufferView>(array: T) => {
      (array as unknown as Uint8Array).set(values.shift()!);
      return array;
    });
    const at = new Date(2026, 9, 5, 14, 30);
    expect([makeDocumentNumber(at, "invoice"), makeDocumentNumber(at, "invoice")]).toEqual(["261005-1430-08ZZ", "261005-1430-1234"]);
  });
});

describe("titles", () => {
  it.each([
    [{}, "Rechnung"],
    [{ advanceInvoice: true }, "Anzahlungsrechnung"],
    [{ advances: [{ receiptId: "a", invoiceNumber: "1", issueDate: "2026-01-01", taxGroups: [] }] }, "Schlussrechnung"],
    [{ documentType: "cancellation" as const }, "Stornorechnung"],
    [{ documentType: "order-confirmation" as const, language: "en" as const }, "Order confirmation"],
  ])("of %j read %j", (over, title) => {
    expect(documentTitle(sampleInvoice(over))).toBe(title);
  });
});

describe("placeholders", () => {
  const invoice = sampleInvoice({ dueDate: "2026-10-19" });
  const template = "Bitte zahlen Sie {gesamt_offen} einschließlich {mahngebuehr} Mahngebühr bis {neue_frist}, {kunde}.";

  it("fill the number, amount and due date in the document's language", () => {
    expect(plain(fillTextPlaceholders("{betrag} bis {faellig_am} für {rechnungsnummer}", invoice))).toBe("1.213,80 € bis 19.10.2026 für 261005-1430-7K4M");
    expect(plain(fillTextPlaceholders("{betrag} by {faellig_am}", { ...invoice, language: "en" }))).toBe("€1,213.80 by 19/10/2026");
  });

  it("drop the fee phrase without a fee and keep it with one", () => {
    expect(plain(fillTextPlaceholders(template, invoice, 100, { fee: 0, deadline: "2026-11-02" }))).toBe("Bitte zahlen Sie 100,00 € bis 02.11.2026, {kunde}.");
    expect(plain(fillTextPlaceholders(template, invoice, 100, { fee: 5, deadline: "2026-11-02" }))).toBe("Bitte zahlen Sie 105,00 € einschließlich 5,00 € Mahngebühr bis 02.11.2026, {kunde}.");
  });

  it("name the charges with the annex hint", () => {
    expect(plain(fillTextPlaceholders(template, invoice, 100, { fee: 5, total: 112.5, charges: "Mahngebühr und Zinsen" })))
      .toBe("Bitte zahlen Sie 112,50 € einschließlich Mahngebühr und Zinsen (siehe Anlage) bis , {kunde}.");
  });
});

describe("tax notes", () => {
  it("use the profile's note for an English tax-exempt document", () => {
    const document = sampleInvoice({ language: "en", taxMode: "tax-exempt" }, { taxExemptionNotes: { "tax-exempt": "Steuerfrei nach § 4 Nr. 14 UStG." } });
    expect(standardTaxNote(document)).toBe("Steuerfrei nach § 4 Nr. 14 UStG.");
  });

  it("treat reverse charge to a customer outside the EU as a service abroad", () => {
    const document = sampleInvoice({ taxMode: "reverse-charge", recipient: { ...sampleInvoice().recipient, country: "USA" } });
    expect(standardTaxNote(document)).toBe("Nicht im Inland steuerbare Leistung (Leistungsort im Ausland, § 3a Abs. 2 UStG).");
  });

  it("describe a new vehicle with its mileage and first use", () => {
    const document = sampleInvoice({ taxMode: "intra-eu-supply", newVehicle: { kilometres: 1250, engine: "Elektro, 150 kW" } });
    expect(standardTaxNote(document)).toMatch(/Elektro, 150 kW, Kilometerstand 1\.250 km, noch nicht in Betrieb genommen\.$/);
  });
});

describe("new documents", () => {
  it("close a quote with the footer alone when the profile has no terms", () => {
    expect(newDocument(sampleProfile(), "2026-10-05", "EUR", "quote").closingText).toBe("Vielen Dank für die gute Zusammenarbeit.");
    expect(newDocument(sampleProfile({ legalTerms: { fileName: "AGB.pdf" } }), "2026-10-05", "EUR", "quote").closingText)
      .toBe("Vielen Dank für die gute Zusammenarbeit.\nEs gelten unsere beigefügten AGB.");
  });

  it("are valid 30 days as quotes and due after the payment terms otherwise", () => {
    expect(newDocument(sampleProfile(), "2026-10-05", "EUR", "quote").dueDate).toBe("2026-11-04");
    expect(newDocument(sampleProfile(), "2026-10-05", "EUR", "invoice").dueDate).toBe("2026-10-19");
  });

  it("switch language with their standard texts and keep what the user wrote", () => {
    const draft = newDocument(sampleProfile({ legalTerms: { fileName: "AGB.pdf" } }), "2026-10-05", "EUR", "quote");
    const english = switchDocumentLanguage({ ...draft, introText: "Wie besprochen:" }, "en");
    expect(english.language).toBe("en");
    expect(english.introText).toBe("Wie besprochen:");
    expect(english.closingText).toBe("Thank you for working with us.\nOur attached terms and conditions apply.");
    expect(switchDocumentLanguage(english, "de").closingText).toBe(draft.closingText);
  });
});

describe("custom fields", () => {
  const field = (over: Partial<CustomField>): CustomField => ({
    id: crypto.randomUUID(), label: "Kilometerstand", labelEn: "Mileage", kind: "number", unit: "km", place: "before-lines", group: "Fahrzeug", groupEn: "Vehicle", value: "1234.5", ...over,
  });

  it("print a number with its unit in the document's locale", () => {
    expect(customFieldRows(sampleInvoice({ fields: [field({})] }), "before-lines")).toEqual([{ heading: "Fahrzeug", rows: [{ id: expect.any(String), label: "Kilometerstand", value: "1.234,5 km" }] }]);
    expect(customFieldRows(sampleInvoice({ language: "en", fields: [field({})] }), "before-lines")[0].rows[0]).toMatchObject({ label: "Mileage", value: "1,234.5 km" });
  });

  it("refuse a decimal comma in a number field", () => {
    expect(checkCustomFields(sampleInvoice({ fields: [field({ value: "12,5" })] }))).toEqual([t("invoices.customFields.valueInvalid", { label: "Kilometerstand" })]);
  });

  it("become one note per group over the places", () => {
    const fields = [
      field({ place: "header", label: "Projekt", group: "Auftrag", kind: "text", value: "Relaunch" }),
      field({}),
      field({ label: "Erstzulassung", kind: "date", value: "2026-03-01" }),
    ];
    expect(customFieldNotes(sampleInvoice({ fields }))).toEqual(["Auftrag – Projekt: Relaunch", "Fahrzeug – Kilometerstand: 1.234,5 km; Erstzulassung: 01.03.2026"]);
  });

  it("allow four filled fields in the header", () => {
    const header = (count: number) => Array.from({ length: count }, () => field({ place: "header", kind: "text", value: "x" }));
    expect(checkCustomFields(sampleInvoice({ fields: header(4) }))).toEqual([]);
    expect(checkCustomFields(sampleInvoice({ fields: header(5) }))).toEqual([t("invoices.customFields.headerFull")]);
  });
});
