// The reminder letter: one page with the invoice's key dates, the claim,
// how the interest was worked out, the payment code and the bank details.

import { PDFDocument } from "pdf-lib";
import { documentDate, documentMoney } from "./format";
import { documentLocale, inLanguage, type InvoiceData, type InvoiceProfile } from "./model";
import { drawGiroCode, GIRO_CODE_SIZE } from "./pdfCodes";
import { embedDocumentFonts } from "./pdfFonts";
import { accentColour, COLOURS, CONTENT_WIDTH, drawFooter, footerLayout, MARGIN, PAGE_HEIGHT, PAGE_WIDTH, RIGHT, template } from "./pdfLayout";
import { wrapText } from "./pdfText";
import { documentPaymentQr } from "./paymentCode";
import type { ReminderDetails } from "./reminders";

function letterTexts(document: InvoiceData, details: ReminderDetails): [string, string] {
  const open = documentMoney(document, details.open, document.currency);
  const deadline = documentDate(document, details.deadline);
  const dunning = details.kind === "dunning";
  if (document.language === "en") {
    return dunning
      ? [`the invoice above still has ${open} outstanding.`, `Please transfer the total by ${deadline}. If payment is already on its way, please let us know.`]
      : [`going through our records, we noticed that ${open} of the invoice above is still open.`, `Please transfer the open amount by ${deadline}. If payment is already on its way, please disregard this message.`];
  }
  return dunning
    ? [`zu der oben genannten Rechnung ist weiterhin ein Betrag von ${open} offen.`, `Bitte überweisen Sie den Gesamtbetrag bis ${deadline}. Falls die Zahlung bereits veranlasst wurde, prüfen Sie diese Mahnung bitte mit uns.`]
    : [`bei der Durchsicht unserer Unterlagen ist uns aufgefallen, dass von der oben genannten Rechnung noch ${open} offen sind.`, `Bitte überweisen Sie den offenen Betrag bis ${deadline}. Falls die Zahlung bereits veranlasst wurde, betrachten Sie diese Nachricht bitte als gegenstandslos.`];
}

/** The name the letter greets: the contact person when the mail templates choose them and one is given. */
export function salutationName(document: InvoiceData, profile: InvoiceProfile): string {
  const contact = (profile.emailTemplates as { salutation?: string } | undefined)?.salutation === "contact";
  return contact && document.recipient.contactName.trim() ? document.recipient.contactName.trim() : document.recipient.name;
}

/** The letter for an invoice; `profile` is the current invoice profile, not the invoice's copy. */
export async function generatePaymentReminderPdf(document: InvoiceData, details: ReminderDetails, profile: InvoiceProfile = document.profile): Promise<Uint8Array> {
  const pdf = await PDFDocument.create({ updateMetadata: false });
  const fonts = await embedDocumentFonts(pdf);
  const { regular, bold } = fonts;
  const letter: InvoiceData = { ...document, profile: { ...document.profile, emailTemplates: profile.emailTemplates, english: profile.english } };
  const accent = accentColour(document.profile.accentColor);
  const pick = (german: string, english: string) => inLanguage(document, german, english);
  const money = (value: number) => documentMoney(document, value, document.currency);
  const sender = document.profile.sender;
  pdf.setTitle(`${details.title}${pick(" zu ", " for ")}${document.invoiceNumber}`);
  pdf.setAuthor(sender.name.trim() || "Moraven");
  pdf.setCreator("Moraven");
  pdf.setProducer("Moraven local-first");

  const footer = footerLayout(letter, regular);
  const page = pdf.addPage([PAGE_WIDTH, PAGE_HEIGHT]);
  if (template(document) === "modern") page.drawRectangle({ x: 0, y: PAGE_HEIGHT - 8, width: PAGE_WIDTH, height: 8, color: accent });
  const title = details.title.toLocaleUpperCase(documentLocale(document));
  bold.draw(page, title, template(document) === "minimal" ? MARGIN : RIGHT - bold.widthOf(title, 20), 769.89, 20, accent);
  regular.draw(page, sender.name, MARGIN, 715.89, 8, COLOURS.label);

  const { recipient } = document;
  let y = 679.89;
  const recipientLines = [recipient.name, recipient.contactName, recipient.street, `${recipient.postalCode} ${recipient.city}`.trim(), recipient.country].filter((line) => line.trim());
  recipientLines.forEach((line, index) => {
    const font = index === 0 ? bold : regular;
    for (const wrapped of wrapText(line, font, index === 0 ? 11 : 10, 280)) {
      font.draw(page, wrapped, MARGIN, y, index === 0 ? 11 : 10, COLOURS.dark);
      y -= 15;
    }
  });

  const facts: [string, string][] = [
    [pick("Rechnungsnummer", "Invoice number"), document.invoiceNumber],
    [pick("Rechnungsdatum", "Invoice date"), documentDate(document, document.issueDate)],
    [pick("Ursprünglich fällig", "Originally due"), documentDate(document, document.dueDate)],
    [pick("Neue Zahlungsfrist", "New deadline"), documentDate(document, details.deadline)],
  ];
  facts.forEach(([label, value], index) => {
    const rowY = 691.89 - 21 * index;
    regular.draw(page, label, 350, rowY, 8, COLOURS.label);
    bold.draw(page, value, RIGHT - bold.widthOf(value, 8.5), rowY, 8.5, COLOURS.dark);
  });

  let cursor = 551.89;
  for (const line of wrapText(`${details.title} ${pick("zu Rechnung", "for invoice")} ${document.invoiceNumber}`, bold, 15, CONTENT_WIDTH)) {
    bold.draw(page, line, MARGIN, cursor, 15, COLOURS.dark);
    cursor -= 18;
  }
  cursor -= 16;
  regular.draw(page, `${pick("Guten Tag", "Hello")} ${salutationName(document, profile)},`, MARGIN, cursor, 10, COLOURS.running);
  cursor -= 24;
  for (const paragraph of letterTexts(document, details)) {
    for (const line of wrapText(paragraph, regular, 10, CONTENT_WIDTH)) {
      regular.draw(page, line, MARGIN, cursor, 10, COLOURS.running);
      cursor -= 14;
    }
    cursor -= 10;
  }
  cursor -= 10;

  for (const row of details.rows) {
    regular.draw(page, row.label, 300, cursor, 9, COLOURS.label);
    const amount = money(row.amount);
    regular.draw(page, amount, RIGHT - regular.widthOf(amount, 9), cursor, 9, COLOURS.dark);
    cursor -= 21;
  }
  page.drawRectangle({ x: 290, y: cursor - 22, width: RIGHT - 290, height: 32, color: accent });
  bold.draw(page, pick("Zu zahlen", "Amount due"), 302, cursor - 10, 10, COLOURS.white);
  const total = money(details.total);
  bold.draw(page, total, 537.28 - bold.widthOf(total, 10), cursor - 10, 10, COLOURS.white);

  if (details.basis) {
    cursor -= 40;
    for (const line of wrapText(details.basis, regular, 8, CONTENT_WIDTH)) {
      regular.draw(page, line, MARGIN, cursor, 8, COLOURS.label);
      cursor -= 11;
    }
    cursor -= 22;
  } else {
    cursor -= 78;
  }

  const code = documentPaymentQr(document, details.total);
  if (code) drawGiroCode(page, code, RIGHT - GIRO_CODE_SIZE, cursor + 6.3, regular);
  const bank: [string, string][] = [[pick("Bank:", "Bank:"), document.profile.bankName], ["IBAN:", document.profile.iban], ["BIC:", document.profile.bic]];
  for (const [label, value] of bank.filter(([, value]) => value.trim())) {
    bold.draw(page, label, MARGIN, cursor, 9, COLOURS.running);
    regular.draw(page, value.trim(), MARGIN + bold.widthOf(label, 9) + 5, cursor, 9, COLOURS.running);
    cursor -= 15;
  }
  cursor -= 18;
  regular.draw(page, pick("Freundliche Grüße", "Kind regards"), MARGIN, cursor, 10, COLOURS.running);
  bold.draw(page, sender.name, MARGIN, cursor - 18, 10, COLOURS.dark);
  drawFooter(page, footer, regular);
  return pdf.save({ useObjectStreams: false });
}
