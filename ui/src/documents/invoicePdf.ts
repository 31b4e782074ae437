// The layout shared by invoices, credit notes, cancellations, quotes and
// order confirmations: header, intro, the table of lines, totals, the
// payment block with its codes, notes and closing text, footer and page numbers.

import { PDFDocument, type Color } from "pdf-lib";
import { customFieldRows } from "./fields";
import { documentDate, documentMoney, documentNumber, isValidIsoDate } from "./format";
import { documentLocale, inLanguage, type DocumentLine, type InvoiceData } from "./model";
import { addLinkAnnotation, drawGiroCode, GIRO_CODE_SIZE } from "./pdfCodes";
import { embedDocumentFonts, type DocumentFont } from "./pdfFonts";
import { accentColour, COLOURS, CONTENT_WIDTH, CONTINUATION_BODY_TOP, documentNumberText, MARGIN, PageCursor, RIGHT, template } from "./pdfLayout";
import { wrapText } from "./pdfText";
import { documentPaymentQr, paypalMeLink } from "./paymentCode";
import {
  documentTitle, documentUnit, fillTextPlaceholders, marginNote, orderConfirmationNote, paymentInstruction, quoteComparison,
  quoteNote, referenceSentence, tradeInNote,
} from "./texts";
import { amountDue, countsTradeIns, deductsAdvances, documentSign, documentTotals, isMarginLine, lineAmount, type Totals } from "./totals";

interface Columns {
  quantity: number;
  unitPrice: number;
  discount?: number;
  vat?: number;
  total: number;
}

function columns(document: InvoiceData): Columns {
  const discount = document.lines.some((line) => line.discountPercent > 0);
  const vat = document.taxMode === "standard";
  if (discount && vat) return { quantity: 335, unitPrice: 400, discount: 445, vat: 485, total: 539.28 };
  if (!discount && !vat) return { quantity: 365, unitPrice: 445, total: 539.28 };
  return { quantity: 350, unitPrice: 415, ...(discount ? { discount: 475 } : { vat: 475 }), total: 539.28 };
}

function rightAligned(cursor: PageCursor, font: DocumentFont, text: string, edge: number, y: number, size: number, colour: Color) {
  font.draw(cursor.page, text, edge - font.widthOf(text, size), y, size, colour);
}

/** Builds the PDF of a document; the e-invoice writer adds its data before saving. */
export async function buildInvoicePdf(document: InvoiceData, extraNote?: string): Promise<PDFDocument> {
  const pdf = await PDFDocument.create({ updateMetadata: false });
  const fonts = await embedDocumentFonts(pdf);
  const { regular, bold } = fonts;
  const accent = accentColour(document.profile.accentColor);
  const sign = documentSign(document.documentType);
  const money = (value: number, currency: string = document.currency) => documentMoney(document, value, currency);
  const pick = (german: string, english: string) => inLanguage(document, german, english);
  const title = documentTitle(document);

  pdf.setTitle(`${title} ${documentNumberText(document)}`);
  pdf.setAuthor(document.profile.sender.name.trim() || "Moraven");
  pdf.setSubject(`${title}${pick(" an ", " to ")}${document.recipient.name}`);
  pdf.setCreator("Moraven");
  pdf.setProducer("Moraven local-first");
  if (isValidIsoDate(document.issueDate)) {
    const created = new Date(`${document.issueDate}T00:00:00.000Z`);
    pdf.setCreationDate(created);
    pdf.setModificationDate(created);
  }

  const cursor = new PageCursor(pdf, document, fonts, accent);
  await cursor.firstPage();
  await cursor.paragraph(document.introText, 10, 380);
  if (customFieldRows(document, "before-lines").length > 0) {
    cursor.y -= 8;
    await cursor.fieldBlocks("before-lines");
  }

  const column = columns(document);
  const margins = document.lines.some((line) => isMarginLine(document, line));
  const quantityText = (line: DocumentLine) => `${documentNumber(document, line.quantity)} ${documentUnit(document, line.unit)}`;
  const widestQuantity = Math.max(0, ...document.lines.map((line) => regular.widthOf(quantityText(line), 8.5)));
  const descriptionWidth = Math.min(205, column.quantity - widestQuantity - 10 - 91);
  const filledHeader = template(document) === "modern";

  const tableHeader = () => {
    const labelColour = filledHeader ? COLOURS.white : accent;
    if (filledHeader) cursor.page.drawRectangle({ x: MARGIN, y: cursor.y - 23, width: CONTENT_WIDTH, height: 26, color: accent });
    else cursor.page.drawLine({ start: { x: MARGIN, y: cursor.y - 23 }, end: { x: RIGHT, y: cursor.y - 23 }, thickness: 1, color: accent });
    const y = cursor.y - 13;
    bold.draw(cursor.page, pick("Pos.", "No."), 56, y, 7.8, labelColour);
    bold.draw(cursor.page, pick("Leistung", "Service"), 91, y, 7.8, labelColour);
    rightAligned(cursor, bold, pick("Menge", "Qty"), column.quantity, y, 7.8, labelColour);
    const unitLabel = column.vat !== undefined && !margins ? pick("Einzel netto", "Unit net") : pick("Einzelpreis", "Unit price");
    rightAligned(cursor, bold, unitLabel, column.unitPrice, y, 7.8, labelColour);
    if (column.discount !== undefined) rightAligned(cursor, bold, pick("Rabatt", "Discount"), column.discount, y, 7.8, labelColour);
    if (column.vat !== undefined) rightAligned(cursor, bold, pick("USt.", "VAT"), column.vat, y, 7.8, labelColour);
    rightAligned(cursor, bold, pick("Gesamt", "Total"), column.total, y, 7.8, labelColour);
    cursor.y -= 27;
  };
  const tablePage = async () => {
    await cursor.newPage();
    tableHeader();
  };

  cursor.y -= 22;
  if (cursor.y - cursor.bottom < 58) await cursor.newPage();
  tableHeader();

  const priceFormatter = new Intl.NumberFormat(documentLocale(document), { style: "currency", currency: document.currency, minimumFractionDigits: 2, maximumFractionDigits: 4 });
  for (const [index, line] of document.lines.entries()) {
    type Row = { text: string; height: number; kind: "description" | "detail" };
    const rows: Row[] = [
      ...wrapText(line.description.trim() || pick("Position", "Item"), bold, 9.5, descriptionWidth).map((text) => ({ text, height: 12, kind: "description" as const })),
      ...wrapText(line.details, regular, 8, descriptionWidth).map((text) => ({ text, height: 10, kind: "detail" as const })),
      ...quoteComparison(document, line).flatMap((comparison) => wrapText(comparison, regular, 8, descriptionWidth)).map((text) => ({ text, height: 10, kind: "detail" as const })),
    ];
    let first = true;
    while (rows.length > 0 || first) {
      const remaining = rows.reduce((sum, row) => sum + row.height, 0);
      const needed = Math.max(31, 13 + remaining);
      const space = cursor.y - cursor.bottom;
      if (space < 31 || (needed > space && needed <= CONTINUATION_BODY_TOP - 27 - cursor.bottom)) await tablePage();
      const room = cursor.y - cursor.bottom;
      const taken: Row[] = [];
      let used = 13;
      while (rows.length > 0 && (taken.length === 0 || used + rows[0].height <= room)) {
        used += rows[0].height;
        taken.push(rows.shift()!);
      }
      const height = Math.max(31, used);
      const top = cursor.y;
      if (index % 2 === 1) cursor.page.drawRectangle({ x: MARGIN, y: top - height, width: CONTENT_WIDTH, height, color: COLOURS.stripe });
      if (first) {
        regular.draw(cursor.page, String(index + 1), 56, top - 18, 8.5, COLOURS.running);
        const y = top - 18;
        rightAligned(cursor, regular, quantityText(line), column.quantity, y, 8.5, COLOURS.dark);
        rightAligned(cursor, regular, priceFormatter.format(sign * line.unitPrice), column.unitPrice, y, 8.5, COLOURS.dark);
        if (column.discount !== undefined) rightAligned(cursor, regular, line.discountPercent > 0 ? `${documentNumber(document, line.discountPercent)} %` : "", column.discount, y, 8.5, COLOURS.dark);
        if (column.vat !== undefined) rightAligned(cursor, regular, isMarginLine(document, line) ? "§ 25a" : `${documentNumber(document, line.vatRate)} %`, column.vat, y, 8.5, COLOURS.dark);
        rightAligned(cursor, bold, money(sign * lineAmount(line)), column.total, y, 8.5, COLOURS.dark);
      }
      let y = top - 17;
      for (const row of taken) {
        if (row.kind === "description") bold.draw(cursor.page, row.text, 91, y, 9.5, COLOURS.dark);
        else regular.draw(cursor.page, row.text, 91, y, 8, COLOURS.small);
        y -= row.height;
      }
      cursor.page.drawLine({ start: { x: MARGIN, y: top - height }, end: { x: RIGHT, y: top - height }, thickness: 0.5, color: COLOURS.rowRule });
      cursor.y = top - height;
      first = false;
    }
  }

  const totals = documentTotals(document);
  await drawTotals(cursor, document, totals, sign, money);

  cursor.y -= 24;
  await cursor.fieldBlocks("after-lines");
  cursor.y -= 14;

  await drawPaymentBlock(pdf, cursor, document);

  const notes = [
    document.taxMode !== "standard" ? fillTextPlaceholders(document.taxExemptionNote, document) : "",
    marginNote(document),
    tradeInNote(document),
    extraNote ?? "",
  ].filter((note) => note.trim() !== "").join("\n");
  const closing = fillTextPlaceholders(document.closingText, document);
  if (notes) {
    cursor.y -= 12.18;
    await cursor.paragraph(notes, 8.5, 450);
  }
  if (closing.trim()) {
    cursor.y -= 12.18;
    await cursor.paragraph(closing, 8.7, 450);
  }
  cursor.finish();
  return pdf;
}

async function drawTotals(cursor: PageCursor, document: InvoiceData, totals: Totals, sign: number, money: (value: number, currency?: string) => string) {
  const { regular, bold } = cursor.fonts;
  const pick = (german: string, english: string) => inLanguage(document, german, english);
  const standard = document.taxMode === "standard";
  const margins = totals.taxGroups.some((group) => group.margin);
  type Row = { label: string; value: string; box?: boolean };
  const rows: Row[] = [{ label: standard && !margins ? pick("Nettosumme", "Net total") : pick("Summe", "Total"), value: money(sign * totals.net) }];
  if (standard) {
    for (const group of totals.taxGroups.filter((candidate) => !candidate.margin)) {
      rows.push({ label: `${pick("Umsatzsteuer", "VAT")} ${documentNumber(document, group.rate)} % ${pick("auf", "on")} ${money(sign * group.net)}`, value: money(sign * group.tax) });
    }
  }
  rows.push({ label: pick("Gesamtbetrag", "Total"), value: money(sign * totals.gross), box: true });

  const deductions: Row[] = [];
  for (const advance of deductsAdvances(document) ? (document.advances ?? []) : []) {
    const label = advance.received
      ? pick(`Erhaltener Teil der Anzahlung ${advance.invoiceNumber}`, `Received part of advance ${advance.invoiceNumber}`)
      : pick(`Anzahlung ${advance.invoiceNumber}`, `Advance ${advance.invoiceNumber}`);
    deductions.push({ label, value: `${pick("vom", "of")} ${documentDate(document, advance.issueDate)}` });
    const marginNet = advance.taxGroups.filter((group) => group.margin).reduce((sum, group) => sum + group.net, 0);
    if (advance.taxGroups.some((group) => group.margin)) deductions.push({ label: pick("abzüglich (Differenzbesteuerung § 25a UStG)", "less (margin scheme, section 25a UStG)"), value: money(-sign * marginNet) });
    for (const group of advance.taxGroups.filter((candidate) => !candidate.margin)) {
      if (standard) {
        const rate = documentNumber(document, group.rate);
        deductions.push({ label: `${pick("abzüglich netto (", "less net (")}${rate} %)`, value: money(-sign * group.net) });
        if (group.tax !== 0) deductions.push({ label: `${pick("abzüglich Umsatzsteuer", "less VAT")} ${rate} %`, value: money(-sign * group.tax) });
      } else {
        deductions.push({ label: pick("abzüglich", "less"), value: money(-sign * group.net) });
      }
    }
  }
  const tradeIns = countsTradeIns(document) ? (document.tradeIns ?? []) : [];
  tradeIns.forEach((item, index) => {
    deductions.push({ label: `${pick("abzüglich Inzahlungnahme", "less trade-in")}${tradeIns.length > 1 ? ` ${index + 1}` : ""}`, value: money(-sign * item.amount) });
  });
  rows.push(...deductions);
  if (deductions.length > 0) {
    const quoteLike = document.documentType === "quote" || document.documentType === "order-confirmation";
    rows.push({ label: quoteLike ? pick("Restbetrag", "Remaining amount") : pick("Zahlbetrag", "Amount due"), value: money(amountDue(document)), box: true });
  }
  if (document.vatAmountEur !== undefined) rows.push({ label: pick("Umsatzsteuer in EUR", "VAT in EUR"), value: money(document.vatAmountEur, "EUR") });

  const plainRows = rows.filter((row) => !row.box).length;
  const needed = 20 * plainRows + (deductions.length > 0 ? 96 : 48);
  if (cursor.y - 18 - needed < cursor.bottom) await cursor.newPage();
  let y = cursor.y - 18;
  for (const row of rows) {
    if (row.box) {
      cursor.page.drawRectangle({ x: 300, y: y - 30, width: 247.28, height: 34, color: cursor.accent });
      bold.draw(cursor.page, row.label, 310, y - 19, 10, COLOURS.white);
      bold.draw(cursor.page, row.value, 537.28 - bold.widthOf(row.value, 11), y - 19, 11, COLOURS.white);
      y -= 48;
    } else {
      regular.draw(cursor.page, row.label, 310, y, 8.5, COLOURS.label);
      regular.draw(cursor.page, row.value, 537.28 - regular.widthOf(row.value, 8.5), y, 8.5, COLOURS.dark);
      y -= 20;
    }
  }
  cursor.y = y;
}

async function drawPaymentBlock(pdf: PDFDocument, cursor: PageCursor, document: InvoiceData) {
  const { regular, bold } = cursor.fonts;
  const pick = (german: string, english: string) => inLanguage(document, german, english);
  const invoice = document.documentType === "invoice";
  const due = amountDue(document);
  const link = invoice ? paypalMeLink(document, due) : null;
  const giro = invoice ? documentPaymentQr(document, due) : null;
  const codes = [...(link ? [{ payload: link, caption: "PayPal", link }] : []), ...(giro ? [{ payload: giro, caption: "GiroCode", link: null }] : [])];
  const textWidth = 450 - 90 * codes.length;
  if (cursor.y < cursor.bottom + (codes.length > 0 ? 102 : 42)) await cursor.newPage();
  const codePage = cursor.page;
  let lowestCaption = Infinity;
  codes.forEach((code, index) => {
    const x = RIGHT - GIRO_CODE_SIZE - 90 * (codes.length - 1 - index);
    const top = cursor.y + 6.3;
    const baseline = drawGiroCode(cursor.page, code.payload, x, top, regular, code.caption);
    if (code.link) addLinkAnnotation(pdf, cursor.page, code.link, x, baseline, GIRO_CODE_SIZE, top - baseline);
    lowestCaption = Math.min(lowestCaption, baseline);
  });

  const heading = invoice ? pick("Zahlungshinweis", "Payment details") : document.documentType === "quote" ? pick("Hinweis", "Note") : pick("Bezug", "Reference");
  bold.draw(cursor.page, heading, MARGIN, cursor.y, 9, cursor.accent);
  cursor.y -= 17;
  const note = invoice
    ? fillTextPlaceholders(paymentInstruction(document), document)
    : document.documentType === "quote" ? quoteNote(document)
    : document.documentType === "order-confirmation" ? orderConfirmationNote(document)
    : referenceSentence(document);
  await cursor.paragraph(note, 8.7, textWidth);
  if (invoice) {
    const { profile } = document;
    const rows: [string, string, string | null][] = [
      [pick("Bank", "Bank"), profile.bankName, null],
      ["IBAN", profile.iban, null],
      ["BIC", profile.bic, null],
      ["PayPal", link ? link.replace(/^https?:\/\//, "") : "", link],
    ];
    for (const [label, value, target] of rows.filter(([, value]) => value.trim() !== "")) {
      const labelText = `${label}: `;
      const labelWidth = bold.widthOf(labelText, 8.7);
      const lines = wrapText(value.trim(), regular, 8.7, textWidth - labelWidth);
      for (const [index, line] of lines.entries()) {
        if (cursor.y < cursor.bottom) await cursor.newPage();
        if (index === 0) bold.draw(cursor.page, labelText, MARGIN, cursor.y, 8.7, COLOURS.running);
        regular.draw(cursor.page, line, MARGIN + labelWidth, cursor.y, 8.7, COLOURS.running);
        if (target) addLinkAnnotation(pdf, cursor.page, target, MARGIN + labelWidth, cursor.y - 2, regular.widthOf(line, 8.7), 10);
        cursor.y -= 12.18;
      }
    }
  }
  if (codes.length > 0 && cursor.page === codePage) cursor.y = Math.min(cursor.y, lowestCaption - 12.18);
}

export async function generateInvoicePdf(document: InvoiceData, extraNote?: string): Promise<Uint8Array> {
  return (await buildInvoicePdf(document, extraNote)).save({ useObjectStreams: false });
}
