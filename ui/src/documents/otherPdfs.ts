// The delivery note, the legal documents of the profile (terms, withdrawal
// notice) and the purchase receipt of a trade-in, drawn from the pieces of
// the invoice layout.

import { PDFDocument, rgb } from "pdf-lib";
import { t } from "../i18n";
import { customFieldRows } from "./fields";
import { documentDate, documentMoney, documentNumber } from "./format";
import { inLanguage, type InvoiceData, type InvoiceProfile, type TradeIn } from "./model";
import { embedDocumentFonts, PdfError } from "./pdfFonts";
import { accentColour, COLOURS, CONTENT_WIDTH, CONTINUATION_BODY_TOP, drawFooter, footerLayout, MARGIN, PAGE_HEIGHT, PAGE_WIDTH, PageCursor, RIGHT, template } from "./pdfLayout";
import { wrapText } from "./pdfText";
import { documentUnit } from "./texts";

const BLACK = rgb(0, 0, 0);

export async function generateDeliveryNotePdf(document: InvoiceData): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  pdf.setTitle(document.invoiceNumber);
  const fonts = await embedDocumentFonts(pdf);
  const { regular, bold } = fonts;
  const accent = accentColour(document.profile.accentColor);
  const pick = (german: string, english: string) => inLanguage(document, german, english);
  const cursor = new PageCursor(pdf, document, fonts, accent, {
    title: pick("Lieferschein", "Delivery note"), numberLabel: pick("Lieferschein-Nr.", "Delivery note no."), number: document.invoiceNumber, dateLabel: pick("Lieferdatum", "Delivery date"),
  });
  await cursor.firstPage();
  cursor.y -= 8;
  if (customFieldRows(document, "before-lines").length > 0) {
    await cursor.fieldBlocks("before-lines");
    cursor.y -= 12;
  }
  const filled = template(document) === "modern";
  const tableHeader = () => {
    const colour = filled ? COLOURS.white : accent;
    if (filled) cursor.page.drawRectangle({ x: MARGIN, y: cursor.y - 23, width: CONTENT_WIDTH, height: 26, color: accent });
    else cursor.page.drawLine({ start: { x: MARGIN, y: cursor.y - 23 }, end: { x: RIGHT, y: cursor.y - 23 }, thickness: 1, color: accent });
    bold.draw(cursor.page, pick("Pos.", "No."), 56, cursor.y - 13, 7.8, colour);
    bold.draw(cursor.page, pick("Artikel / Leistung", "Item / service"), 91, cursor.y - 13, 7.8, colour);
    const quantity = pick("Menge", "Quantity");
    bold.draw(cursor.page, quantity, 539.28 - bold.widthOf(quantity, 7.8), cursor.y - 13, 7.8, colour);
    cursor.y -= 42;
  };
  const tablePage = async () => {
    await cursor.newPage();
    tableHeader();
  };
  tableHeader();
  for (const [index, line] of document.lines.entries()) {
    const rows = [
      ...wrapText(line.description.trim() || pick("Position", "Item"), bold, 9.5, 340).map((text) => ({ text, bold: true })),
      ...wrapText(line.details, regular, 8, 340).map((text) => ({ text, bold: false })),
    ];
    const height = 12 * rows.length;
    const halfPage = (CONTINUATION_BODY_TOP - cursor.bottom) / 2;
    if (cursor.y - height < cursor.bottom && height < halfPage) await tablePage();
    regular.draw(cursor.page, String(index + 1), 56, cursor.y, 9, BLACK);
    const quantity = `${documentNumber(document, line.quantity)} ${documentUnit(document, line.unit)}`;
    regular.draw(cursor.page, quantity, 539.28 - regular.widthOf(quantity, 9), cursor.y, 9, COLOURS.dark);
    for (const row of rows) {
      if (cursor.y < cursor.bottom) await tablePage();
      (row.bold ? bold : regular).draw(cursor.page, row.text, 91, cursor.y, row.bold ? 9.5 : 8, BLACK);
      cursor.y -= 12;
    }
    cursor.y -= 8;
  }
  drawFooter(cursor.page, cursor.footer, regular);
  return pdf.save({ useObjectStreams: false });
}

const LEGAL_COLUMN = (CONTENT_WIDTH - 18) / 2;

/** Terms or withdrawal notice as a two-column document; its footer labels are always German. */
export async function generateLegalPdf(profile: InvoiceProfile, title: string, text: string): Promise<Uint8Array> {
  const pdf = await PDFDocument.create({ updateMetadata: false });
  const epoch = new Date("1970-01-01T00:00:00Z");
  pdf.setTitle(title);
  pdf.setCreationDate(epoch);
  pdf.setModificationDate(epoch);
  const fonts = await embedDocumentFonts(pdf);
  const { regular, bold } = fonts;
  const document = { profile } as InvoiceData;
  const accent = accentColour(profile.accentColor);
  const footer = footerLayout(document, regular);
  const lines = wrapText(text.trim(), regular, 7.5, LEGAL_COLUMN);
  const perColumn = Math.max(1, Math.floor((749.89 - footer.top - 12) / 10));
  let at = 0;
  do {
    const page = pdf.addPage([PAGE_WIDTH, PAGE_HEIGHT]);
    if (template(document) === "modern") page.drawRectangle({ x: 0, y: PAGE_HEIGHT - 12, width: PAGE_WIDTH, height: 12, color: accent });
    regular.draw(page, profile.sender.name, MARGIN, 797.89, 9, COLOURS.label);
    bold.draw(page, title, MARGIN, 773.89, 15, accent);
    for (let column = 0; column < 2; column++) {
      const x = MARGIN + column * (LEGAL_COLUMN + 18);
      for (let row = 0; row < perColumn && at < lines.length; row++, at++) regular.draw(page, lines[at], x, 749.89 - 10 * row, 7.5, COLOURS.legal);
    }
    drawFooter(page, footer, regular);
  } while (at < lines.length);
  return pdf.save({ useObjectStreams: false });
}

export interface LegalEntry {
  text?: string;
  pdfDataUrl?: string;
  pdfFile?: string;
}

/** The bytes of a legal entry: its stored PDF unchanged, or its text drawn; a file not yet synchronised stops. */
export async function legalDocumentBytes(profile: InvoiceProfile, title: string, entry: LegalEntry): Promise<Uint8Array> {
  if (entry.pdfDataUrl) return Uint8Array.from(atob(entry.pdfDataUrl.slice(entry.pdfDataUrl.indexOf(",") + 1)), (character) => character.charCodeAt(0));
  if (entry.pdfFile) throw new PdfError(t("invoices.profile.fileMissing"));
  return generateLegalPdf(profile, title, entry.text ?? "");
}

export async function generatePurchaseReceiptPdf(invoice: InvoiceData, tradeIn: TradeIn, receipt: { number: string; date: string }): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  pdf.setTitle(receipt.number);
  const fonts = await embedDocumentFonts(pdf);
  const { regular, bold } = fonts;
  const { fields: _fields, ...rest } = invoice;
  const document: InvoiceData = { ...rest, issueDate: receipt.date, referenceInvoiceNumber: invoice.invoiceNumber };
  const pick = (german: string, english: string) => inLanguage(document, german, english);
  const cursor = new PageCursor(pdf, document, fonts, accentColour(document.profile.accentColor), {
    title: pick("Ankaufbeleg", "Purchase receipt"), numberLabel: pick("Beleg-Nr.", "Receipt no."), number: receipt.number, dateLabel: pick("Datum", "Date"),
  });
  await cursor.firstPage();
  cursor.y -= 8;
  const block = (text: string, size: number, font = regular) => {
    for (const line of wrapText(text, font, size, CONTENT_WIDTH)) {
      font.draw(cursor.page, line, MARGIN, cursor.y, size, BLACK);
      cursor.y -= 1.45 * size;
    }
    cursor.y -= 8;
  };
  block(pick("Angekauft wird von Ihnen:", "Purchased from you:"), 9.5);
  block(tradeIn.description.trim(), 10.5, bold);
  cursor.y -= 4;
  cursor.page.drawLine({ start: { x: MARGIN, y: cursor.y + 6 }, end: { x: RIGHT, y: cursor.y + 6 }, thickness: 0.5, color: COLOURS.rowRule });
  cursor.y -= 10;
  bold.draw(cursor.page, pick("Ankaufspreis", "Purchase price"), MARGIN, cursor.y, 10.5, BLACK);
  const price = documentMoney(document, tradeIn.amount, "EUR");
  bold.draw(cursor.page, price, RIGHT - bold.widthOf(price, 10.5), cursor.y, 10.5, COLOURS.dark);
  cursor.y -= 26;
  block(pick("Im Ankaufspreis ist keine Umsatzsteuer ausgewiesen.", "The purchase price states no VAT."), 9.5);
  const date = documentDate(document, invoice.issueDate);
  block(pick(`Der Ankaufspreis wird mit der Rechnung ${invoice.invoiceNumber} vom ${date} verrechnet (Inzahlungnahme) und nicht ausgezahlt.`,
    `The purchase price is set off against invoice ${invoice.invoiceNumber} of ${date} (trade-in) and not paid out.`), 9.5);
  cursor.y -= 56;
  const width = (CONTENT_WIDTH - 32) / 2;
  const fields: [number, string][] = [
    [MARGIN, `${pick("Ort, Datum, Unterschrift Verkäufer", "Place, date, seller's signature")} (${document.recipient.name})`],
    [MARGIN + width + 32, `${pick("Unterschrift Käufer", "Buyer's signature")} (${document.profile.sender.name})`],
  ];
  for (const [x, label] of fields) {
    cursor.page.drawLine({ start: { x, y: cursor.y + 12 }, end: { x: x + width, y: cursor.y + 12 }, thickness: 0.6, color: COLOURS.label });
    wrapText(label, regular, 7.5, width).forEach((line, index) => regular.draw(cursor.page, line, x, cursor.y - 10 * index, 7.5, COLOURS.label));
  }
  drawFooter(cursor.page, cursor.footer, regular);
  return pdf.save({ useObjectStreams: false });
}
