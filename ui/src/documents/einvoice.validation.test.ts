// @vitest-environment node
// Every kind of e-invoice the program writes, in both syntaxes, through the
// official EN 16931 Schematron rules in one validator run per syntax.

import { execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { promisify } from "node:util";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildZugferdCii } from "./cii";
import { sampleInvoice, sampleLine } from "./fixtures";
import type { InvoiceData } from "./model";
import { standardTaxNote } from "./texts";
import { hasTool } from "./tools";
import { buildXRechnungUbl } from "./ubl";

const run = promisify(execFile);
const SAXON = "/usr/share/java/Saxon-HE.jar";

/** The validation artefacts sit beside the repository, or wherever MORAVEN_VALIDATION points. */
function artefacts(): string | null {
  if (process.env.MORAVEN_VALIDATION) return process.env.MORAVEN_VALIDATION;
  for (let folder = dirname(fileURLToPath(import.meta.url)); folder !== dirname(folder); folder = dirname(folder)) {
    const candidate = join(folder, "shared", "validation", "en16931");
    if (existsSync(candidate)) return candidate;
  }
  return null;
}
const validation = artefacts();
const java = hasTool("java", "-version") && existsSync(SAXON);

const xmllint = hasTool("xmllint", "--version");

const withNote = (document: InvoiceData) => ({ ...document, taxExemptionNote: standardTaxNote(document) });

export const VARIANTS: [string, InvoiceData, string][] = [
  ["standard-rate", sampleInvoice(), "Dienstleistungen"],
  ["several-rates", sampleInvoice({
    lines: [
      sampleLine({ quantity: 3, unitPrice: 33.333, discountPercent: 10 }),
      sampleLine({ description: "Fachbuch", unit: "Stück", quantity: 2, unitPrice: 24.9, vatRate: 7 }),
      sampleLine({ description: "Druckvorstufe", unit: "Tag", quantity: 1.5, unitPrice: 420, vatRate: 19 }),
      sampleLine({ description: "Porto", unit: "Pauschale", quantity: 1, unitPrice: 4.5, vatRate: 0 }),
    ],
  }), "Dienstleistungen"],
  ["reverse-charge", withNote(sampleInvoice({
    taxMode: "reverse-charge",
    recipient: { name: "Alpenblick Werbung GmbH", contactName: "", street: "Mariahilfer Straße 20", postalCode: "1070", city: "Wien", country: "Österreich", email: "office@alpenblick.example", vatId: "ATU12345678" },
    lines: [sampleLine({ vatRate: 0, quantity: 8 })],
  })), "Dienstleistungen"],
  ["reverse-charge-third-country", withNote(sampleInvoice({
    taxMode: "reverse-charge",
    recipient: { name: "Harbor Studio Inc.", contactName: "", street: "12 Pier Road", postalCode: "94107", city: "San Francisco", country: "USA", email: "ap@harbor.example", vatId: "" },
    lines: [sampleLine({ vatRate: 0, quantity: 5 })],
  })), "Dienstleistungen"],
  ["intra-eu-supply", withNote(sampleInvoice({
    taxMode: "intra-eu-supply",
    recipient: { name: "Atelier Lumière SARL", contactName: "Claire Martin", street: "5 rue de la Paix", postalCode: "75002", city: "Paris", country: "Frankreich", email: "compta@lumiere.example", vatId: "FR12345678901" },
    lines: [sampleLine({ description: "Druckplatten", unit: "Stück", quantity: 40, unitPrice: 12.5, vatRate: 0 })],
  })), "Warenverkauf"],
  ["small-business", sampleInvoice({
    taxMode: "small-business",
    taxExemptionNote: "Gemäß § 19 UStG gilt für diese Leistung die Steuerbefreiung für Kleinunternehmer.",
    lines: [sampleLine({ vatRate: 0, quantity: 4 })],
  }, { vatId: "" }), "Dienstleistungen"],
  ["credit-note", sampleInvoice({ documentType: "credit-note", invoiceNumber: "261012-0900-AB12", referenceInvoiceNumber: "261005-1430-7K4M", lines: [sampleLine({ quantity: 2, unitPrice: 85 })] }), "Dienstleistungen"],
  ["advance-invoice", sampleInvoice({ advanceInvoice: true, serviceDate: "2026-12-01", lines: [sampleLine({ description: "Anzahlung Website", unit: "Pauschale", unitPrice: 1500 })] }), "Dienstleistungen"],
  ["final-invoice", sampleInvoice({
    invoiceNumber: "261215-1000-QX7Z",
    issueDate: "2026-12-15", serviceDate: "2026-12-01", dueDate: "2026-12-29",
    advances: [{ receiptId: "r-advance", invoiceNumber: "261005-1430-7K4M", issueDate: "2026-10-05", taxGroups: [{ rate: 19, net: 1500, tax: 285 }] }],
    lines: [sampleLine({ description: "Website", unit: "Pauschale", unitPrice: 4000 })],
  }), "Dienstleistungen"],
  ["foreign-currency", sampleInvoice({ currency: "CHF", vatAmountEur: 193.8 }), "Dienstleistungen"],
  ["english", sampleInvoice({ language: "en", introText: "For the services provided I charge the following:", closingText: "Thank you for working with us." }), "Dienstleistungen"],
];

function fatalAsserts(report: string): string[] {
  return [...report.matchAll(/<svrl:failed-assert\b[^>]*flag="fatal"[^>]*>[\s\S]*?<\/svrl:failed-assert>/g)].map((match) => {
    const text = match[0].match(/<svrl:text>([\s\S]*?)<\/svrl:text>/)?.[1] ?? match[0];
    return text.replace(/\s+/g, " ").trim();
  });
}

describe.runIf(validation && java)("the e-invoices the program writes", () => {
  const folder = mkdtempSync(join(tmpdir(), "moraven-einvoice-"));
  const reports: Record<string, Record<string, string>> = { ubl: {}, cii: {} };

  beforeAll(async () => {
    const syntaxes = { ubl: buildXRechnungUbl, cii: buildZugferdCii };
    await Promise.all(
      Object.entries(syntaxes).map(async ([syntax, build]) => {
        const input = join(folder, syntax, "in");
        const output = join(folder, syntax, "out");
        mkdirSync(input, { recursive: true });
        mkdirSync(output, { recursive: true });
        for (const [name, document, category] of VARIANTS) writeFileSync(join(input, `${name}.xml`), build(document, undefined, category));
        const stylesheet = resolve(validation!, syntax, "xslt", `EN16931-${syntax.toUpperCase()}-validation.xslt`);
        await run("java", ["-jar", SAXON, `-s:${input}`, `-xsl:${stylesheet}`, `-o:${output}`], { timeout: 120_000 });
        for (const file of readdirSync(output)) reports[syntax][file.replace(/\.xml$/, "")] = readFileSync(join(output, file), "utf8");
      }),
    );
  }, 180_000);
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it.runIf(xmllint)("writes CII that the D16B schema accepts", async () => {
    const schema = resolve(validation!, "cii", "schema", "D16B SCRDM (Subset)", "uncoupled clm", "CII", "uncefact", "data", "standard", "CrossIndustryInvoice_100pD16B.xsd");
    const files = VARIANTS.map(([name]) => join(folder, "cii", "in", `${name}.xml`));
    const { stderr } = await run("xmllint", ["--noout", "--schema", schema, ...files], { timeout: 60_000 });
    expect(stderr.split("\n").filter((line) => line && !line.endsWith(" validates"))).toEqual([]);
  });

  describe.each(["ubl", "cii"])("in %s", (syntax) => {
    it.each(VARIANTS.map(([name]) => name))("passes every rule as %s", (name) => {
      const report = reports[syntax][name];
      expect(report, `no report for ${name}`).toBeDefined();
      expect(fatalAsserts(report)).toEqual([]);
    });
  });
});
