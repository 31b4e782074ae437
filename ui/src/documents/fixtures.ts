// Sample documents for the tests of the document writers: one business in
// Germany and the customers and cases its invoices meet.

import type { DocumentLine, InvoiceData, InvoiceProfile } from "./model";
import { defaultInvoiceProfile, newDocument } from "./texts";

export function sampleProfile(over: Partial<InvoiceProfile> = {}): InvoiceProfile {
  return {
    ...defaultInvoiceProfile(),
    sender: { name: "Jana Weber Grafikdesign", street: "Lindenstraße 12", postalCode: "10969", city: "Berlin", country: "Deutschland" },
    taxNumber: "29/123/45678",
    vatId: "DE123456789",
    email: "rechnung@weber-grafik.example",
    phone: "+49 30 1234567",
    website: "weber-grafik.example",
    bankName: "Stadtbank Berlin",
    iban: "DE02 1203 0000 0000 2020 51",
    bic: "BYLADEM1001",
    ...over,
  };
}

export function sampleLine(over: Partial<DocumentLine> = {}): DocumentLine {
  return { id: crypto.randomUUID(), description: "Gestaltung Logo", details: "", quantity: 1, unit: "Std.", unitPrice: 100, vatRate: 19, discountPercent: 0, ...over };
}

/** An issued-looking invoice to a company in Cologne, with the fields an XRechnung needs. */
export function sampleInvoice(over: Partial<InvoiceData> = {}, profile: Partial<InvoiceProfile> = {}): InvoiceData {
  const document = newDocument(sampleProfile(profile), "2026-10-05", "EUR", over.documentType ?? "invoice");
  return {
    ...document,
    invoiceNumber: "261005-1430-7K4M",
    buyerReference: "04011000-12345-03",
    recipient: {
      name: "Nordlicht Media GmbH", contactName: "Tom Becker", street: "Domstraße 3", postalCode: "50668", city: "Köln",
      country: "Deutschland", email: "buchhaltung@nordlicht.example", vatId: "",
    },
    lines: [sampleLine({ description: "Gestaltung Logo", details: "Entwürfe & Reinzeichnung", quantity: 12, unitPrice: 85 })],
    ...over,
  };
}
