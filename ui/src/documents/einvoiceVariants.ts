// The kinds of e-invoice the program writes, one sample document each, for
// the tests that validate them and read them back.

import { sampleInvoice, sampleLine } from "./fixtures";
import type { InvoiceData } from "./model";
import { standardTaxNote } from "./texts";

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
