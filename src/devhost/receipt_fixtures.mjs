// Test receipts made at test time: a German invoice as a text PDF, the same
// page as a noisy, slightly rotated photo (pdftoppm and ImageMagick), and a
// small XRechnung in UBL syntax.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const INVOICE_LINES = [
  [60, 780, 18, "Nordlicht Bürotechnik GmbH"],
  [60, 760, 11, "Hafenstraße 12 · 20457 Hamburg"],
  [60, 700, 16, "Rechnung"],
  [60, 670, 12, "Rechnungsnummer: NB-2025-0417"],
  [60, 652, 12, "Rechnungsdatum: 14.03.2025"],
  [60, 634, 12, "Fällig am: 28.03.2025"],
  [60, 580, 12, "Pos.  Beschreibung"],
  [440, 580, 12, "Betrag"],
  [60, 560, 12, "1     Toner schwarz"],
  [440, 560, 12, "89,00 EUR"],
  [60, 542, 12, "2     Druckerpapier A4"],
  [440, 542, 12, "11,00 EUR"],
  [300, 500, 12, "Nettobetrag"],
  [440, 500, 12, "100,00 EUR"],
  [300, 482, 12, "Umsatzsteuer 19 %"],
  [440, 482, 12, "19,00 EUR"],
  [300, 458, 13, "Gesamtbetrag"],
  [440, 458, 13, "119,00 EUR"],
];

const WIN_ANSI = { "ä": 0o344, "ö": 0o366, "ü": 0o374, "Ä": 0o304, "Ö": 0o326, "Ü": 0o334, "ß": 0o337, "·": 0o267, "€": 0o200 };

function pdfString(text) {
  let out = "";
  for (const c of text) {
    if (WIN_ANSI[c] !== undefined) out += `\\${WIN_ANSI[c].toString(8)}`;
    else if (c === "(" || c === ")" || c === "\\") out += `\\${c}`;
    else out += c;
  }
  return `(${out})`;
}

/** A one-page A4 PDF with the given text lines (x, y, size, text) in Helvetica. */
export function textPdf(lines) {
  const content = lines.map(([x, y, size, text]) => `BT /F1 ${size} Tf ${x} ${y} Td ${pdfString(text)} Tj ET`).join("\n");
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    `<< /Length ${Buffer.byteLength(content, "latin1")} >>\nstream\n${content}\nendstream`,
  ];
  let body = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(Buffer.byteLength(body, "latin1"));
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = Buffer.byteLength(body, "latin1");
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) body += `${String(offset).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, "latin1");
}

/** Renders a PDF page to a photo-like JPEG: 150 dpi, a little rotation and noise, the same noise on every run. */
export function photoOf(pdfPath, folder, name, { dpi = 150, rotate = 1.2, noise = 0.25 } = {}) {
  const base = join(folder, `${name}-page`);
  execFileSync("pdftoppm", ["-r", String(dpi), "-png", "-singlefile", pdfPath, base]);
  const out = join(folder, `${name}.jpg`);
  execFileSync("convert", [`${base}.png`, "-seed", "1", "-background", "white", "-rotate", String(rotate), "-attenuate", String(noise),
    "+noise", "Gaussian", "-quality", "85", out]);
  return out;
}

export function xrechnung() {
  return `<?xml version="1.0" encoding="UTF-8"?>
<ubl:Invoice xmlns:ubl="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</cbc:CustomizationID>
<cbc:ID>WS-7781</cbc:ID>
<cbc:IssueDate>2025-03-03</cbc:IssueDate>
<cbc:DueDate>2025-03-17</cbc:DueDate>
<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
<cac:AccountingSupplierParty><cac:Party>
<cac:PartyName><cbc:Name>Webstube Hosting</cbc:Name></cac:PartyName>
<cac:PostalAddress><cbc:CityName>Leipzig</cbc:CityName><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
<cac:PartyTaxScheme><cbc:CompanyID>DE811122233</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
<cac:PartyLegalEntity><cbc:RegistrationName>Webstube Hosting GmbH</cbc:RegistrationName></cac:PartyLegalEntity>
</cac:Party></cac:AccountingSupplierParty>
<cac:AccountingCustomerParty><cac:Party>
<cac:PartyName><cbc:Name>Testkunde</cbc:Name></cac:PartyName>
</cac:Party></cac:AccountingCustomerParty>
<cac:TaxTotal><cbc:TaxAmount currencyID="EUR">7.60</cbc:TaxAmount>
<cac:TaxSubtotal><cbc:TaxableAmount currencyID="EUR">40.00</cbc:TaxableAmount><cbc:TaxAmount currencyID="EUR">7.60</cbc:TaxAmount>
<cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory></cac:TaxSubtotal>
</cac:TaxTotal>
<cac:LegalMonetaryTotal>
<cbc:LineExtensionAmount currencyID="EUR">40.00</cbc:LineExtensionAmount>
<cbc:TaxExclusiveAmount currencyID="EUR">40.00</cbc:TaxExclusiveAmount>
<cbc:TaxInclusiveAmount currencyID="EUR">47.60</cbc:TaxInclusiveAmount>
<cbc:PayableAmount currencyID="EUR">47.60</cbc:PayableAmount>
</cac:LegalMonetaryTotal>
<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode="MON">1</cbc:InvoicedQuantity>
<cbc:LineExtensionAmount currencyID="EUR">40.00</cbc:LineExtensionAmount>
<cac:Item><cbc:Name>Webhosting März</cbc:Name>
<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item>
<cac:Price><cbc:PriceAmount currencyID="EUR">40.00</cbc:PriceAmount></cac:Price></cac:InvoiceLine>
</ubl:Invoice>
`;
}

/** Writes the three receipts into the folder and returns their paths. */
export function makeReceipts(folder) {
  const pdf = join(folder, "nordlicht-rechnung.pdf");
  writeFileSync(pdf, textPdf(INVOICE_LINES));
  const photo = photoOf(pdf, folder, "nordlicht-foto");
  const xml = join(folder, "webstube-xrechnung.xml");
  writeFileSync(xml, xrechnung());
  return { pdf, photo, xml, bytes: (path) => readFileSync(path) };
}
