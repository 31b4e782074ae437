// What every document layout shares: A4 geometry, colours, templates, the
// header with addresses and the information block, the footer, custom
// field blocks, and a cursor that starts new pages with their header.

import { rgb, type Color, type PDFDocument, type PDFPage } from "pdf-lib";
import { t } from "../i18n";
import { customFieldRows } from "./fields";
import { documentDate } from "./format";
import { documentLocale, inLanguage, type FieldPlace, type InvoiceData } from "./model";
import { PdfError, type DocumentFont, type DocumentFonts } from "./pdfFonts";
import { SMALL_PRINT } from "./pdfCodes";
import { wrapText } from "./pdfText";
import { documentTitle, hasExpectedServiceDate } from "./texts";

export const PAGE_WIDTH = 595.28;
export const PAGE_HEIGHT = 841.89;
export const MARGIN = 48;
export const CONTENT_WIDTH = PAGE_WIDTH - 2 * MARGIN;
export const RIGHT = PAGE_WIDTH - MARGIN;
export const CONTINUATION_BODY_TOP = 737.89;

export const COLOURS = {
  dark: rgb(0.08, 0.13, 0.23),
  running: rgb(0.28, 0.34, 0.43),
  label: rgb(0.39, 0.46, 0.57),
  small: SMALL_PRINT,
  recipient: rgb(0.2, 0.25, 0.34),
  legal: rgb(0.2, 0.25, 0.32),
  footerRule: rgb(0.82, 0.86, 0.91),
  rowRule: rgb(0.85, 0.88, 0.92),
  stripe: rgb(0.965, 0.975, 0.99),
  white: rgb(1, 1, 1),
};

export function accentColour(text: string): Color {
  const match = /^#?([0-9a-f]{6})$/i.exec(text.trim()) ?? /^#?([0-9a-f]{6})$/i.exec("#2c63b7")!;
  const value = parseInt(match[1], 16);
  return rgb(((value >> 16) & 255) / 255, ((value >> 8) & 255) / 255, (value & 255) / 255);
}

export const template = (document: InvoiceData) => document.profile.template ?? "modern";

export interface HeaderOverride {
  title: string;
  numberLabel: string;
  number: string;
  dateLabel: string;
}

const LABELS: Record<string, { number: [string, string]; date: [string, string]; service: [string, string]; deadline?: [string, string] }> = {
  quote: { number: ["Angebotsnummer", "Quote number"], date: ["Angebotsdatum", "Quote date"], service: ["Leistungstermin", "Service date"], deadline: ["Gültig bis", "Valid until"] },
  "order-confirmation": { number: ["AB-Nummer", "Confirmation number"], date: ["Bestätigungsdatum", "Confirmation date"], service: ["Leistungstermin", "Service date"] },
  credit: { number: ["Rechnungsnummer", "Invoice number"], date: ["Rechnungsdatum", "Invoice date"], service: ["Leistungsdatum", "Service date"] },
  invoice: { number: ["Rechnungsnummer", "Invoice number"], date: ["Rechnungsdatum", "Invoice date"], service: ["Leistungsdatum", "Service date"], deadline: ["Zahlbar bis", "Payable by"] },
};

function typeLabels(document: InvoiceData) {
  const type = document.documentType;
  return LABELS[type] ?? LABELS.credit;
}

export const documentNumberText = (document: InvoiceData) => document.invoiceNumber || inLanguage(document, "Entwurf", "Draft");

function serviceDateShown(document: InvoiceData): boolean {
  switch (document.documentType) {
    case "quote":
      return document.serviceDate !== document.issueDate;
    case "order-confirmation":
      return document.serviceDate !== "";
    default:
      return true;
  }
}

function infoRows(document: InvoiceData, override?: HeaderOverride): [string, string][] {
  const labels = typeLabels(document);
  const pick = ([german, english]: [string, string]) => inLanguage(document, german, english);
  const rows: [string, string][] = [
    [override?.numberLabel ?? pick(labels.number), override?.number ?? documentNumberText(document)],
    [override?.dateLabel ?? pick(labels.date), documentDate(document, document.issueDate)],
  ];
  if (!override) {
    if (serviceDateShown(document)) {
      const label = hasExpectedServiceDate(document) ? pick(["Voraussichtliches Leistungsdatum", "Expected service date"]) : pick(labels.service);
      rows.push([label, documentDate(document, document.serviceDate)]);
    }
    if (labels.deadline) rows.push([pick(labels.deadline), documentDate(document, document.dueDate)]);
  }
  if (document.referenceInvoiceNumber) rows.push([inLanguage(document, "Bezug", "Reference"), document.referenceInvoiceNumber]);
  if (document.buyerReference.trim()) rows.push([inLanguage(document, "Ihre Referenz", "Your reference"), document.buyerReference.trim()]);
  for (const group of customFieldRows(document, "header")) for (const row of group.rows) rows.push([row.label, row.value]);
  return rows;
}

const joinDots = (parts: string[]) => parts.map((part) => part.trim()).filter(Boolean).join(" · ");

async function drawLogo(pdf: PDFDocument, page: PDFPage, document: InvoiceData): Promise<void> {
  const dataUrl = document.profile.logoDataUrl;
  if (!dataUrl) return;
  try {
    const bytes = Uint8Array.from(atob(dataUrl.slice(dataUrl.indexOf(",") + 1)), (character) => character.charCodeAt(0));
    const image = dataUrl.slice(0, 32).includes("png") ? await pdf.embedPng(bytes) : await pdf.embedJpg(bytes);
    const scale = Math.min(120 / image.width, 48 / image.height, 1);
    const width = image.width * scale;
    page.drawImage(image, { x: template(document) === "minimal" ? RIGHT - width : MARGIN, y: 759.89, width, height: image.height * scale });
  } catch {
    // A logo the writer cannot read is left out; the document is still complete.
  }
}

/** Draws the page head; answers where the body starts. */
export async function drawDocumentHeader(
  pdf: PDFDocument, page: PDFPage, document: InvoiceData, { regular, bold }: DocumentFonts, accent: Color,
  continuation: boolean, bottomLimit: number, override?: HeaderOverride,
): Promise<number> {
  if (template(document) === "modern") page.drawRectangle({ x: 0, y: PAGE_HEIGHT - 12, width: PAGE_WIDTH, height: 12, color: accent });
  if (document.profile.logoFile && !document.profile.logoDataUrl) throw new PdfError(t("invoices.profile.fileMissing"));
  const title = (override?.title ?? documentTitle(document)).toLocaleUpperCase(documentLocale(document));
  if (continuation) {
    bold.draw(page, `${title} - ${inLanguage(document, "FORTSETZUNG", "CONTINUED")}`, MARGIN, 773.89, 13, accent);
    return CONTINUATION_BODY_TOP;
  }
  await drawLogo(pdf, page, document);
  const titleX = template(document) === "minimal" ? MARGIN : RIGHT - bold.widthOf(title, 22);
  bold.draw(page, title, titleX, 773.89, 22, accent);

  const { sender } = document.profile;
  const senderLines = wrapText(joinDots([sender.name, sender.street, `${sender.postalCode} ${sender.city}`, sender.country]), regular, 7.5, 290);
  senderLines.forEach((line, index) => regular.draw(page, line, MARGIN, 715.89 - 10.5 * index, 7.5, COLOURS.label));

  const { recipient } = document;
  let y = 690.89 - 10.5 * (Math.max(senderLines.length, 1) - 1);
  for (const line of wrapText(recipient.name.trim() || inLanguage(document, "Empfänger", "Recipient"), bold, 11, 280)) {
    bold.draw(page, line, MARGIN, y, 11, COLOURS.dark);
    y -= 17;
  }
  const details = [
    recipient.contactName, recipient.street, `${recipient.postalCode} ${recipient.city}`, recipient.country,
    recipient.vatId.trim() ? `${inLanguage(document, "USt-IdNr.", "VAT ID")}: ${recipient.vatId.trim()}` : "",
  ].map((item) => item.trim()).filter(Boolean);
  for (const item of details) {
    for (const line of wrapText(item, regular, 9.5, 280)) {
      regular.draw(page, line, MARGIN, y, 9.5, COLOURS.recipient);
      y -= 14;
    }
  }
  const recipientEnd = y;

  let row = 717.89;
  let infoEnd = row;
  for (const [label, value] of infoRows(document, override)) {
    regular.draw(page, label, 360, row, 8, COLOURS.small);
    const beside = regular.widthOf(label, 8) <= 78;
    const x = beside ? 442 : 360;
    const first = beside ? row : row - 11;
    const lines = wrapText(value, bold, 9, RIGHT - x);
    lines.forEach((line, index) => bold.draw(page, line, x, first - 11 * index, 9, COLOURS.dark));
    infoEnd = first - 11 * Math.max(lines.length - 1, 0);
    row = infoEnd - 19;
  }
  const bodyTop = Math.min(549.89, recipientEnd - 30, infoEnd - 30);
  if (bodyTop < bottomLimit + 40) throw new PdfError(t("invoices.pdf.addressesTooLong"));
  return bodyTop;
}

export interface FooterLayout {
  left: string[];
  right: string[];
  top: number;
}

export function footerLayout(document: InvoiceData, regular: DocumentFont): FooterLayout {
  const profile = document.profile;
  const left = wrapText(joinDots([profile.sender.name, profile.email, profile.phone, profile.website]), regular, 7.2, 230);
  const right = wrapText(joinDots([
    profile.taxNumber.trim() ? `${inLanguage(document, "St.-Nr.", "Tax no.")} ${profile.taxNumber.trim()}` : "",
    profile.vatId.trim() ? `${inLanguage(document, "USt-IdNr.", "VAT ID")} ${profile.vatId.trim()}` : "",
  ]), regular, 7.2, 245);
  const top = MARGIN + 10 * Math.max(left.length, right.length, 1);
  if (top > PAGE_HEIGHT / 3) throw new PdfError(t("invoices.pdf.footerTooLong"));
  return { left, right, top };
}

export function drawFooter(page: PDFPage, layout: FooterLayout, regular: DocumentFont): void {
  page.drawLine({ start: { x: MARGIN, y: layout.top }, end: { x: RIGHT, y: layout.top }, thickness: 0.7, color: COLOURS.footerRule });
  layout.left.forEach((line, index) => regular.draw(page, line, MARGIN, layout.top - 15 - 10 * index, 7.2, COLOURS.small));
  layout.right.forEach((line, index) => regular.draw(page, line, 300, layout.top - 15 - 10 * index, 7.2, COLOURS.small));
}

export function drawPageNumbers(document: InvoiceData, pages: PDFPage[], regular: DocumentFont): void {
  pages.forEach((page, index) => {
    regular.draw(page, `${inLanguage(document, "Seite", "Page")} ${index + 1} / ${pages.length}`, 499.28, 25, 8, COLOURS.small);
  });
}

/** One block of custom-field text: its height and what to draw in it, relative to its top. */
export interface FieldBlock {
  height: number;
  heading?: string;
  texts: { x: number; dy: number; text: string; font: "regular" | "bold"; colour: Color; size: number }[];
}

const HALF_COLUMN = (CONTENT_WIDTH - 16) / 2;
const ROW_HEIGHT = 13.05;

export function fieldRows(document: InvoiceData, place: FieldPlace, { regular }: DocumentFonts, accent: Color): FieldBlock[] {
  const blocks: FieldBlock[] = [];
  const groups = customFieldRows(document, place);
  groups.forEach((group, groupIndex) => {
    if (group.heading) blocks.push({ height: ROW_HEIGHT + 1, heading: group.heading, texts: [{ x: MARGIN, dy: -9, text: group.heading, font: "bold", colour: accent, size: 9 }] });
    let shared: FieldBlock | null = null;
    for (const row of group.rows) {
      const label = `${row.label}: `;
      const value = row.value.replace(/\s+/g, " ");
      const labelWidth = regular.widthOf(label, 8.7);
      const rowText = (x: number, text: string, colour: Color, dy = -9) => ({ x, dy, text, font: "regular" as const, colour, size: 8.7 });
      if (labelWidth + regular.widthOf(value, 8.7) <= HALF_COLUMN) {
        if (shared && shared.texts.length === 2) {
          const x = MARGIN + HALF_COLUMN + 16;
          shared.texts.push(rowText(x, label, COLOURS.label), rowText(x + labelWidth, value, COLOURS.dark));
          shared = null;
        } else {
          shared = { height: ROW_HEIGHT, texts: [rowText(MARGIN, label, COLOURS.label), rowText(MARGIN + labelWidth, value, COLOURS.dark)] };
          blocks.push(shared);
        }
        continue;
      }
      shared = null;
      if (labelWidth > CONTENT_WIDTH / 2) {
        blocks.push({ height: ROW_HEIGHT, texts: [rowText(MARGIN, label, COLOURS.label)] });
        for (const line of wrapText(value, regular, 8.7, CONTENT_WIDTH - 12)) blocks.push({ height: ROW_HEIGHT, texts: [rowText(MARGIN + 12, line, COLOURS.dark)] });
      } else {
        wrapText(value, regular, 8.7, CONTENT_WIDTH - labelWidth).forEach((line, index) => {
          const texts = [rowText(MARGIN + labelWidth, line, COLOURS.dark)];
          if (index === 0) texts.unshift(rowText(MARGIN, label, COLOURS.label));
          blocks.push({ height: ROW_HEIGHT, texts });
        });
      }
    }
    if (groupIndex < groups.length - 1 && blocks.length > 0) blocks[blocks.length - 1].height += 6;
  });
  return blocks;
}

/** The pages of one document and the writing position on the current one. */
export class PageCursor {
  readonly pages: PDFPage[] = [];
  page!: PDFPage;
  y = 0;
  readonly footer: FooterLayout;
  readonly bottom: number;

  constructor(
    readonly pdf: PDFDocument,
    readonly document: InvoiceData,
    readonly fonts: DocumentFonts,
    readonly accent: Color,
    private readonly override?: HeaderOverride,
  ) {
    this.footer = footerLayout(document, fonts.regular);
    this.bottom = this.footer.top + 24;
  }

  async firstPage(): Promise<void> {
    this.page = this.pdf.addPage([PAGE_WIDTH, PAGE_HEIGHT]);
    this.pages.push(this.page);
    this.y = await drawDocumentHeader(this.pdf, this.page, this.document, this.fonts, this.accent, false, this.bottom, this.override);
  }

  /** Finishes the page with its footer and continues on a new one. */
  async newPage(): Promise<void> {
    drawFooter(this.page, this.footer, this.fonts.regular);
    this.page = this.pdf.addPage([PAGE_WIDTH, PAGE_HEIGHT]);
    this.pages.push(this.page);
    this.y = await drawDocumentHeader(this.pdf, this.page, this.document, this.fonts, this.accent, true, this.bottom, this.override);
  }

  /** Running text at x = 48, a new page whenever the next line would fall below the footer. */
  async paragraph(text: string, size: number, width: number, colour: Color = COLOURS.running): Promise<void> {
    for (const line of wrapText(text, this.fonts.regular, size, width)) {
      if (this.y < this.bottom) await this.newPage();
      this.fonts.regular.draw(this.page, line, MARGIN, this.y, size, colour);
      this.y -= 1.4 * size;
    }
  }

  async fieldBlocks(place: FieldPlace): Promise<void> {
    for (const block of fieldRows(this.document, place, this.fonts, this.accent)) {
      if (this.y < this.bottom + (block.heading ? ROW_HEIGHT : 0)) await this.newPage();
      for (const text of block.texts) this.fonts[text.font].draw(this.page, text.text, text.x, this.y + text.dy, text.size, text.colour);
      this.y -= block.height;
    }
  }

  finish(): void {
    drawFooter(this.page, this.footer, this.fonts.regular);
    drawPageNumbers(this.document, this.pages, this.fonts.regular);
  }
}
