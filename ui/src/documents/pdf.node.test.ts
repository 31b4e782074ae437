// @vitest-environment node
// The invoice PDFs as files: their structure checked by qpdf, the attached
// e-invoice data taken out again, and the pages rendered by poppler.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { PDFDocument } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { t } from "../i18n";
import { ASSET_URLS, setAssetSource } from "./assets";
import { buildZugferdCii } from "./cii";
import { generateZugferdPdf, issueDocumentPdf, pdfFileId } from "./eInvoicePdf";
import { sampleInvoice, sampleLine, sampleProfile } from "./fixtures";
import { generateInvoicePdf } from "./invoicePdf";
import { documentPaymentQr } from "./paymentCode";
import { generateDeliveryNotePdf, generateLegalPdf, generatePurchaseReceiptPdf } from "./otherPdfs";
import { generatePaymentReminderPdf } from "./reminderPdf";
import { reminderDetails } from "./reminders";
import { hasTool } from "./tools";

const ui = fileURLToPath(new URL("../..", import.meta.url));
const tools = hasTool("qpdf", "--version") && hasTool("pdftoppm", "-v");
const category = "Dienstleistungen";
/** Drawing, checking and rendering a file takes a few seconds on a busy machine. */
const FILE_TEST_TIMEOUT = 60_000;

beforeAll(() => {
  // Under the test runner an asset's address is its path inside the interface folder.
  setAssetSource(async (name) => new Uint8Array(readFileSync(join(ui, ASSET_URLS[name]))));
});

/** Text from the page content streams is not readable; the page count and tree are. */
async function pageCount(bytes: Uint8Array): Promise<number> {
  return (await PDFDocument.load(bytes)).getPageCount();
}

describe("the invoice layout", { timeout: FILE_TEST_TIMEOUT }, () => {
  it("spreads forty lines over several pages", async () => {
    const lines = Array.from({ length: 40 }, (_, index) => sampleLine({ description: `Leistung ${index + 1}`, unitPrice: 10 + index }));
    expect(await pageCount(await generateInvoicePdf(sampleInvoice({ lines })))).toBeGreaterThan(1);
  });

  it("keeps the same file identifier for the same document", () => {
    expect(pdfFileId(sampleInvoice())).toBe(pdfFileId(sampleInvoice()));
    expect(pdfFileId(sampleInvoice())).toMatch(/^[0-9a-f]{32}$/);
    expect(pdfFileId(sampleInvoice({ invoiceNumber: "X" }))).not.toBe(pdfFileId(sampleInvoice()));
  });

  it("stops on contact data too long for the footer", async () => {
    const invoice = sampleInvoice({}, { website: "sehr-lange-adresse ".repeat(120) });
    await expect(generateInvoicePdf(invoice)).rejects.toThrow(t("invoices.pdf.footerTooLong"));
  });

  it("stops on addresses that reach the footer", async () => {
    const invoice = sampleInvoice({ recipient: { ...sampleInvoice().recipient, street: "Hinterhof ".repeat(400) } });
    await expect(generateInvoicePdf(invoice)).rejects.toThrow(t("invoices.pdf.addressesTooLong"));
  });

  it("stops when the profile's logo has not arrived", async () => {
    await expect(generateInvoicePdf(sampleInvoice({}, { logoFile: "logo.png" }))).rejects.toThrow(t("invoices.profile.fileMissing"));
  });
});

describe("issuing", { timeout: FILE_TEST_TIMEOUT }, () => {
  it("makes an e-invoice when nothing is missing and a plain PDF otherwise", async () => {
    const complete = await issueDocumentPdf(sampleInvoice(), null, category);
    expect(complete.eInvoice).toBe(true);
    const withoutIban = await issueDocumentPdf(sampleInvoice({ buyerReference: "" }, { iban: "" }), null, category);
    expect(withoutIban.eInvoice).toBe(false);
  });
});

describe.runIf(tools)("the PDF files", { timeout: FILE_TEST_TIMEOUT }, () => {
  const folder = process.env.MORAVEN_TEST_OUTPUT ?? mkdtempSync(join(tmpdir(), "moraven-pdf-"));
  afterAll(() => {
    if (!process.env.MORAVEN_TEST_OUTPUT) rmSync(folder, { recursive: true, force: true });
  });
  const write = (name: string, bytes: Uint8Array) => {
    mkdirSync(folder, { recursive: true });
    const path = join(folder, name);
    writeFileSync(path, bytes);
    return path;
  };
  const attachments = (path: string) => execFileSync("qpdf", ["--list-attachments", path]).toString();
  const attachment = (path: string, name: string) => execFileSync("qpdf", [`--show-attachment=${name}`, path]).toString();

  it("carries the CII and UBL of a routing-ID invoice, passes qpdf's check and renders", async () => {
    const invoice = sampleInvoice({
      lines: [
        sampleLine({ description: "Gestaltung Logo", details: "Entwürfe & Reinzeichnung, zwei Korrekturschleifen", quantity: 12, unitPrice: 85 }),
        sampleLine({ description: "Fachbuch Typografie", unit: "Stück", quantity: 2, unitPrice: 24.9, vatRate: 7, discountPercent: 10 }),
      ],
    }, { paypalMe: "https://www.paypal.me/janaweber" });
    const path = write("e-invoice.pdf", await generateZugferdPdf(invoice, undefined, category));
    execFileSync("qpdf", ["--check", path]);
    const listed = attachments(path);
    expect(listed).toContain("factur-x.xml");
    expect(listed).toContain("xrechnung-ubl.xml");
    expect(attachment(path, "factur-x.xml")).toBe(buildZugferdCii(invoice, undefined, category));
    const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=attachments", path]).toString());
    expect(json.attachments["factur-x.xml"]).toBeDefined();
    const catalog = execFileSync("qpdf", ["--show-object=trailer", path]).toString();
    expect(catalog).toContain(`<${pdfFileId(invoice)}>`);
    execFileSync("pdftoppm", ["-r", "150", "-png", path, join(folder, "e-invoice")]);
    if (hasTool("zbarimg", "--version")) {
      const scanned = execFileSync("zbarimg", ["-q", "--raw", "-Sbinary", join(folder, "e-invoice-1.png")], { stdio: ["ignore", "pipe", "ignore"] }).toString("utf8");
      expect(scanned).toContain(documentPaymentQr(invoice, 1261.76));
      expect(scanned).toContain("https://paypal.me/janaweber/1261.76EUR");
    }
  });

  it("carries only the CII when the XRechnung fields are incomplete", async () => {
    const invoice = sampleInvoice({ buyerReference: "", recipient: { ...sampleInvoice().recipient, email: "" } });
    const path = write("zugferd-only.pdf", await generateZugferdPdf(invoice, undefined, category));
    execFileSync("qpdf", ["--check", path]);
    const listed = attachments(path);
    expect(listed).toContain("factur-x.xml");
    expect(listed).not.toContain("xrechnung-ubl.xml");
  });

  it("draws a dunning letter whose payment code asks for the whole claim", async () => {
    const invoice = sampleInvoice({ issueDate: "2025-04-17", serviceDate: "2025-04-17", dueDate: "2025-05-01", lines: [sampleLine({ unitPrice: 1000, vatRate: 0 })] });
    const details = reminderDetails(invoice, "dunning", 1000, 0, "2025-07-10", true, "2025-06-20");
    const path = write("dunning.pdf", await generatePaymentReminderPdf(invoice, details));
    execFileSync("qpdf", ["--check", path]);
    expect(await pageCount(readFileSync(path))).toBe(1);
    execFileSync("pdftoppm", ["-r", "150", "-png", path, join(folder, "dunning")]);
    if (hasTool("zbarimg", "--version")) {
      const scanned = execFileSync("zbarimg", ["-q", "--raw", "-Sbinary", join(folder, "dunning-1.png")], { stdio: ["ignore", "pipe", "ignore"] }).toString("utf8");
      expect(scanned).toBe(documentPaymentQr(invoice, 1052.08));
    }
  });

  it("draws a delivery note without prices, the legal texts in columns and a purchase receipt", async () => {
    const pdfText = (path: string) => execFileSync("pdftotext", ["-layout", path, "-"]).toString();
    const note = sampleInvoice({ documentType: "delivery-note", invoiceNumber: "LS-261005-1430-AB12", referenceInvoiceNumber: "AN-261001-0900-CD34" });
    const notePath = write("delivery-note.pdf", await generateDeliveryNotePdf(note));
    execFileSync("qpdf", ["--check", notePath]);
    const noteText = pdfText(notePath);
    expect(noteText).toContain("LIEFERSCHEIN");
    expect(noteText).toContain("Lieferschein-Nr.");
    expect(noteText).not.toMatch(/€|Seite \d/);

    expect(await pageCount(await generateLegalPdf(sampleProfile(), "Widerrufsbelehrung", ""))).toBe(1);
    const terms = write("terms.pdf", await generateLegalPdf(sampleProfile(), "Allgemeine Geschäftsbedingungen", "§ 1 Geltung. Diese Bedingungen gelten für alle Aufträge. ".repeat(300)));
    execFileSync("qpdf", ["--check", terms]);
    expect(await pageCount(readFileSync(terms))).toBeGreaterThan(1);

    const invoice = sampleInvoice({ tradeIns: [{ id: "t1", description: "Gebrauchtgerät, Seriennummer 4711", amount: 150 }] });
    const receiptPath = write("purchase-receipt.pdf", await generatePurchaseReceiptPdf(invoice, invoice.tradeIns![0], { number: `${invoice.invoiceNumber}-A1`, date: "2026-10-07" }));
    execFileSync("qpdf", ["--check", receiptPath]);
    expect(pdfText(receiptPath)).toContain("Der Ankaufspreis wird mit der Rechnung 261005-1430-7K4M vom 05.10.2026 verrechnet");
  });

  it("renders a credit note and a long invoice page by page", async () => {
    const credit = write("credit-note.pdf", await generateInvoicePdf(sampleInvoice({ documentType: "credit-note", referenceInvoiceNumber: "261001-0800-AAAA" })));
    execFileSync("qpdf", ["--check", credit]);
    const lines = Array.from({ length: 40 }, (_, index) => sampleLine({ description: `Leistung ${index + 1} – Łódź, Đakovo, Straße ẞ`, unitPrice: 10 + index }));
    const long = write("long-invoice.pdf", await generateInvoicePdf(sampleInvoice({ lines })));
    execFileSync("qpdf", ["--check", long]);
    execFileSync("pdftoppm", ["-r", "60", "-png", long, join(folder, "long-invoice")]);
    const pages = await pageCount(readFileSync(long));
    expect(pages).toBeGreaterThan(1);
    expect(readFileSync(join(folder, `long-invoice-${pages}.png`)).length).toBeGreaterThan(1000);
  });
});
