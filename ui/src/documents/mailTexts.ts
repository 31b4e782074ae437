// The proposed mail of a document or reminder letter: subject and text
// from the profile's templates, the quote's reply hint and decision
// buttons, the signature, and the HTML mail in the profile's colours.

import { addDays, documentDate, documentMoney } from "./format";
import { inLanguage, type InvoiceData, type InvoiceProfile } from "./model";
import type { ReminderDetails } from "./reminders";
import { salutationName } from "./reminderPdf";
import { documentTitle, fillTextPlaceholders } from "./texts";
import { amountDue } from "./totals";

export interface MailTemplates {
  subject: string;
  body: string;
  reminderSubject: string;
  reminderBody: string;
  dunningSubject: string;
  dunningBody: string;
  salutation?: "contact";
}

export const GERMAN_MAIL_TEMPLATES: MailTemplates = {
  subject: "Rechnung {rechnungsnummer} von {absender}",
  body: "Guten Tag {empfaenger},\n\nanbei erhalten Sie die Rechnung {rechnungsnummer} über {betrag}. Sie ist bis {faellig_am} zahlbar.\n\nFreundliche Grüße\n{absender}",
  reminderSubject: "Zahlungserinnerung zu {rechnungsnummer}",
  reminderBody: "Guten Tag {empfaenger},\n\nbei der Durchsicht unserer Unterlagen ist uns aufgefallen, dass zur Rechnung {rechnungsnummer}, fällig am {faellig_am}, noch {betrag} offen sind. Bitte überweisen Sie den offenen Betrag bis {neue_frist}. Falls die Zahlung bereits veranlasst wurde, betrachten Sie diese Nachricht bitte als gegenstandslos.\n\nFreundliche Grüße\n{absender}",
  dunningSubject: "Mahnung zu {rechnungsnummer}",
  dunningBody: "Guten Tag {empfaenger},\n\ntrotz Fälligkeit ist zur Rechnung {rechnungsnummer} noch ein Betrag von {betrag} offen. Bitte überweisen Sie einschließlich {mahngebuehr} Mahngebühr insgesamt {gesamt_offen} bis {neue_frist}.\n\nFalls die Zahlung bereits veranlasst wurde, prüfen Sie diese Nachricht bitte mit uns.\n\nFreundliche Grüße\n{absender}",
};

export const ENGLISH_MAIL_TEMPLATES: MailTemplates = {
  subject: "Invoice {rechnungsnummer} from {absender}",
  body: "Hello {empfaenger},\n\nplease find attached invoice {rechnungsnummer} for {betrag}, payable by {faellig_am}.\n\nKind regards\n{absender}",
  reminderSubject: "Payment reminder for {rechnungsnummer}",
  reminderBody: "Hello {empfaenger},\n\ngoing through our records, we noticed that {betrag} of invoice {rechnungsnummer}, due on {faellig_am}, is still open. Please transfer the open amount by {neue_frist}. If payment is already on its way, please disregard this message.\n\nKind regards\n{absender}",
  dunningSubject: "Overdue notice for {rechnungsnummer}",
  dunningBody: "Hello {empfaenger},\n\ninvoice {rechnungsnummer} still has {betrag} outstanding. Please transfer {gesamt_offen} in total by {neue_frist}.\n\nKind regards\n{absender}",
};

/** The templates of a profile in a language: the English set laid over the German one key by key. */
export function mailTemplates(profile: InvoiceProfile, english: boolean): MailTemplates {
  const own = (profile.emailTemplates ?? {}) as Partial<MailTemplates>;
  const german = { ...GERMAN_MAIL_TEMPLATES, ...own };
  if (!english) return german;
  return { ...german, ...ENGLISH_MAIL_TEMPLATES, ...((profile.english?.emailTemplates ?? {}) as Partial<MailTemplates>) };
}

export interface ProposedMail {
  subject: string;
  body: string;
}

const CLOSING = ["Freundliche Grüße", "Kind regards"];

/** The subject and text a document's mail starts with; `gross` is the receipt's signed gross amount. */
export function proposeDocumentMail(document: InvoiceData, gross: number): ProposedMail {
  const pick = (german: string, english: string) => inLanguage(document, german, english);
  const name = salutationName(document, document.profile);
  const sender = document.profile.sender.name;
  const number = document.invoiceNumber;
  const reference = document.referenceInvoiceNumber;
  const money = (value: number) => documentMoney(document, value, document.currency);
  const grossText = money(Math.abs(gross));
  const closing = `${pick(CLOSING[0], CLOSING[1])}\n${sender}`;
  const greeting = `${pick("Guten Tag", "Hello")} ${name},`;
  switch (document.documentType) {
    case "invoice": {
      const templates = mailTemplates(document.profile, document.language === "en");
      const title = documentTitle(document);
      const titled = (text: string) => text
        .replace(/Rechnung \{rechnungsnummer\}/g, `${title} {rechnungsnummer}`)
        .replace(/Invoice \{rechnungsnummer\}/g, `${title} {rechnungsnummer}`)
        .replace(/invoice \{rechnungsnummer\}/g, `${title.toLowerCase()} {rechnungsnummer}`);
      const due = amountDue(document, gross);
      return {
        subject: fillTextPlaceholders(titled(templates.subject), document, due, undefined, name),
        body: fillTextPlaceholders(titled(templates.body), document, due, undefined, name),
      };
    }
    case "credit-note":
    case "cancellation": {
      const german = document.documentType === "credit-note" ? "Gutschrift" : "Stornorechnung";
      const english = document.documentType === "credit-note" ? "Credit note" : "Cancellation invoice";
      const due = money(Math.abs(amountDue(document, gross)));
      return document.language === "en"
        ? { subject: `${english} ${number} for ${reference}`, body: `${greeting}\n\nplease find attached ${english.toLowerCase()} ${number} for invoice ${reference}, ${due}.\n\n${closing}` }
        : { subject: `${german} ${number} zu ${reference}`, body: `${greeting}\n\nanbei erhalten Sie die ${german} ${number} zur Rechnung ${reference} über ${due}.\n\n${closing}` };
    }
    case "quote":
      return {
        subject: `${pick("Angebot ", "Quote ")}${number}`,
        body: `${greeting}\n\n${pick("anbei erhalten Sie unser Angebot ", "please find attached our quote ")}${number}${pick(" über ", " for ")}${grossText}${pick(". Das Angebot ist gültig bis ", ". It is valid until ")}${documentDate(document, document.dueDate)}.\n\n${closing}`,
      };
    case "order-confirmation":
      return {
        subject: `${pick("Auftragsbestätigung ", "Order confirmation ")}${number}${pick(" zu ", " for ")}${reference}`,
        body: `${greeting}\n\n${pick("vielen Dank für die Annahme unseres Angebots ", "thank you for accepting our quote ")}${reference}${pick(". Hiermit bestätigen wir den Auftrag ", ". We hereby confirm order ")}${number}${pick(" über ", " for ")}${grossText}.\n\n${closing}`,
      };
    case "delivery-note":
      return {
        subject: `${pick("Lieferschein ", "Delivery note ")}${number}${pick(" zu ", " for ")}${reference}`,
        body: `${greeting}\n\n${pick("anbei erhalten Sie den Lieferschein ", "please find attached delivery note ")}${number}${pick(" zum Auftrag ", " for order ")}${reference}.\n\n${closing}`,
      };
  }
}

/** The reminder mail from the current profile's templates. */
export function proposeReminderMail(document: InvoiceData, details: ReminderDetails, profile: InvoiceProfile): ProposedMail {
  const templates = mailTemplates(profile, document.language === "en");
  const dunning = details.kind === "dunning";
  const reminder = { fee: details.fee, deadline: details.deadline, total: details.total, charges: details.charges };
  const name = salutationName(document, profile);
  const fill = (text: string) => fillTextPlaceholders(text, document, details.open, reminder, name);
  return { subject: fill(dunning ? templates.dunningSubject : templates.reminderSubject), body: fill(dunning ? templates.dunningBody : templates.reminderBody) };
}

export function quoteReplyHint(document: InvoiceData): string | null {
  if (document.documentType !== "quote") return null;
  return inLanguage(document, `Zum Annehmen antworten Sie einfach mit: „Ich nehme Angebot ${document.invoiceNumber} an.“`, `To accept, simply reply: "I accept quote ${document.invoiceNumber}."`);
}

export interface MailButton {
  label: string;
  href: string;
}

/** Accept and decline as prepared answers to the sending account. */
export function quoteDecisionButtons(document: InvoiceData, senderAddress: string, termsAttached: boolean, gross: number): MailButton[] {
  const pick = (german: string, english: string) => inLanguage(document, german, english);
  const number = document.invoiceNumber;
  const date = documentDate(document, document.issueDate);
  const money = documentMoney(document, Math.abs(gross), document.currency);
  const mail = (subject: string, sentence: string) => {
    const body = [pick("Guten Tag,", "Hello,"), "", sentence, "", pick(CLOSING[0], CLOSING[1])].join("\r\n");
    return `mailto:${senderAddress}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
  };
  const terms = termsAttached ? pick(" und bin mit den beigefügten AGB einverstanden", " and agree to the attached terms and conditions") : "";
  return [
    {
      label: pick("Annehmen", "Accept"),
      href: mail(pick(`Angebot ${number} angenommen`, `Quote ${number} accepted`),
        pick(`hiermit nehme ich das Angebot ${number} vom ${date} über ${money} brutto an${terms}.`, `I hereby accept quote ${number} of ${date} for ${money} gross${terms}.`)),
    },
    {
      label: pick("Ablehnen", "Decline"),
      href: mail(pick(`Angebot ${number} abgelehnt`, `Quote ${number} declined`), pick(`das Angebot ${number} vom ${date} nehme ich nicht an.`, `I do not accept quote ${number} of ${date}.`)),
    },
  ];
}

const CLOSING_PARAGRAPH = /^[\s\S]{0,30}?(?:gr(?:ü|ue)(?:ß|ss)|regards|sincerely)/i;

/** Where a note goes: before the last closing paragraph, else at the end. */
export function insertBeforeClosing(paragraphs: string[], note: string): string[] {
  let at = -1;
  paragraphs.forEach((paragraph, index) => {
    if (CLOSING_PARAGRAPH.test(paragraph)) at = index;
  });
  const copy = [...paragraphs];
  copy.splice(at === -1 ? copy.length : at, 0, note);
  return copy;
}

export interface MailDesign {
  html: boolean;
  font: "modern" | "classic" | "neutral";
  taxIds: boolean;
  bank: boolean;
  legalNotice: string;
}
export const DEFAULT_MAIL_DESIGN: MailDesign = { html: true, font: "modern", taxIds: true, bank: false, legalNotice: "" };
export const mailDesign = (profile: InvoiceProfile): MailDesign => ({ ...DEFAULT_MAIL_DESIGN, ...((profile.emailDesign ?? {}) as Partial<MailDesign>) });

export interface Signature {
  name: string;
  address: string[];
  contact: string[];
  details: string[];
  legalNotice: string;
}

export function signatureOf(profile: InvoiceProfile, english: boolean): Signature {
  const design = mailDesign(profile);
  const pick = (german: string, englishText: string) => (english ? englishText : german);
  const join = (parts: string[]) => parts.filter(Boolean).join(" · ");
  const details: string[] = [];
  if (design.taxIds) {
    const ids = join([profile.taxNumber.trim() ? `${pick("Steuernummer", "Tax no.")} ${profile.taxNumber.trim()}` : "", profile.vatId.trim() ? `${pick("USt-IdNr.", "VAT ID")} ${profile.vatId.trim()}` : ""]);
    if (ids) details.push(ids);
  }
  if (design.bank) {
    const bank = join([profile.bankName.trim(), profile.iban.trim() ? `IBAN ${profile.iban.trim()}` : "", profile.bic.trim() ? `BIC ${profile.bic.trim()}` : ""]);
    if (bank) details.push(bank);
  }
  return {
    name: profile.sender.name.trim(),
    address: [profile.sender.street.trim(), `${profile.sender.postalCode} ${profile.sender.city}`.trim()].filter(Boolean),
    contact: [profile.phone.trim() ? `${pick("Telefon", "Phone")} ${profile.phone.trim()}` : "", profile.email.trim(), profile.website.trim()].filter(Boolean),
    details,
    legalNotice: design.legalNotice.trim(),
  };
}

const signatureEmpty = (signature: Signature) =>
  !signature.name && signature.address.length === 0 && signature.contact.length === 0 && signature.details.length === 0 && !signature.legalNotice;

/** The plain text body: the text with the note before its closing and the signature below a "-- " line. */
export function mailWithSignature(text: string, profile: InvoiceProfile, note: string | null, english: boolean): string {
  let paragraphs = text.trim().split(/(?:\r?\n){2,}/);
  if (note) paragraphs = insertBeforeClosing(paragraphs, note);
  const body = paragraphs.join("\n\n");
  const signature = signatureOf(profile, english);
  if (signatureEmpty(signature)) return body;
  const lines = [signature.name, ...signature.address, signature.contact.join(" · "), ...signature.details, signature.legalNotice].filter(Boolean);
  return `${body.trimEnd()}\n\n-- \n${lines.join("\n")}`;
}

const FONT_STACKS: Record<MailDesign["font"], string> = {
  modern: "-apple-system, 'Segoe UI', Helvetica, Arial, sans-serif",
  classic: "Georgia, 'Times New Roman', Times, serif",
  neutral: "Verdana, Tahoma, Geneva, sans-serif",
};

/** Escapes a text for HTML with numeric character references. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (character) => `&#${character.charCodeAt(0)};`);
}

/** A colour moved toward white by the share `t` of the distance. */
export function tint(accent: string, share: number): string {
  const value = parseInt(accent.slice(1), 16);
  const channel = (shift: number) => Math.round(255 - (255 - ((value >> shift) & 255)) * share).toString(16).padStart(2, "0");
  return `#${channel(16)}${channel(8)}${channel(0)}`;
}

const accentOf = (profile: InvoiceProfile) => (/^#[0-9a-fA-F]{6}$/.test(profile.accentColor) ? profile.accentColor : "#2c63b7");

/** Width and height of a PNG or JPEG data URL, from its header. */
export function imageSize(dataUrl: string): { width: number; height: number } | null {
  try {
    const bytes = Uint8Array.from(atob(dataUrl.slice(dataUrl.indexOf(",") + 1)), (character) => character.charCodeAt(0));
    const view = new DataView(bytes.buffer);
    if (bytes[0] === 0x89 && bytes[1] === 0x50) return { width: view.getUint32(16), height: view.getUint32(20) };
    if (bytes[0] === 0xff && bytes[1] === 0xd8) {
      for (let at = 2; at + 9 < bytes.length;) {
        if (bytes[at] !== 0xff) return null;
        const marker = bytes[at + 1];
        const length = view.getUint16(at + 2);
        if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) return { width: view.getUint16(at + 7), height: view.getUint16(at + 5) };
        at += 2 + length;
      }
    }
  } catch {
    // A logo that cannot be read is shown at the standard height.
  }
  return null;
}

const webLink = (website: string) => (/^https?:\/\//i.test(website) ? website : `https://${website}`);

/** The HTML mail: a card in the profile's colours with the logo, the paragraphs, the buttons and the signature. */
export function mailHtml(text: string, profile: InvoiceProfile, logo: string | null, buttons: MailButton[], english: boolean): string {
  const accent = accentOf(profile);
  const border = tint(accent, 0.22);
  const paragraphs = text.trim().split(/(?:\r?\n){2,}/).map((paragraph) =>
    `<p style="margin:0 0 16px">${escapeHtml(paragraph).replace(/\r?\n/g, "<br>")}</p>`);
  if (buttons.length > 0) {
    const cells = buttons.map((button, index) => {
      const filled = index === 0;
      const style = `display:block;padding:12px 8px;border:1px solid ${accent};border-radius:8px;font-size:15px;font-weight:600;text-decoration:none;text-align:center;`
        + `background:${filled ? accent : "#ffffff"};color:${filled ? "#ffffff" : accent}`;
      return `<td width="120" style="width:120px${index > 0 ? ";padding-left:12px" : ""}"><a href="${escapeHtml(button.href)}" style="${style}">${escapeHtml(button.label)}</a></td>`;
    }).join("");
    const table = `<table role="presentation" cellspacing="0" cellpadding="0" style="margin:0 0 16px"><tr>${cells}</tr></table>`;
    const plain = paragraphs.map((paragraph) => paragraph.replace(/<[^>]+>/g, ""));
    let at = -1;
    plain.forEach((paragraph, index) => {
      if (CLOSING_PARAGRAPH.test(paragraph)) at = index;
    });
    paragraphs.splice(at === -1 ? paragraphs.length : at, 0, table);
  }
  const signature = signatureOf(profile, english);
  const rows: string[] = [];
  if (logo) {
    const size = imageSize(logo);
    const scale = size ? Math.min(200 / size.width, 48 / size.height, 1) : 1;
    const dimensions = size ? `width="${Math.round(size.width * scale)}" height="${Math.round(size.height * scale)}"` : 'height="48"';
    rows.push(`<tr><td style="padding:28px 32px 0"><img src="cid:logo" alt="${escapeHtml(signature.name)}" ${dimensions}></td></tr>`);
  }
  rows.push(`<tr><td style="padding:28px 32px 12px;font-size:16px;line-height:1.6;color:#1f2933">${paragraphs.join("")}</td></tr>`);
  if (!signatureEmpty(signature)) {
    const link = (href: string, label: string) => `<a href="${escapeHtml(href)}" style="color:${accent};text-decoration:none">${escapeHtml(label)}</a>`;
    const contact = [profile.phone.trim() ? escapeHtml(signature.contact[0]) : "", profile.email.trim() ? link(`mailto:${profile.email.trim()}`, profile.email.trim()) : "",
      profile.website.trim() ? link(webLink(profile.website.trim()), profile.website.trim()) : ""].filter(Boolean).join(" · ");
    const lines = [signature.name ? `<strong style="font-size:14px;color:#1f2933">${escapeHtml(signature.name)}</strong>` : "", ...signature.address.map(escapeHtml), contact, ...signature.details.map(escapeHtml)].filter(Boolean);
    const notice = signature.legalNotice
      ? `<p style="margin:${lines.length > 0 ? "12px" : "0"} 0 0;font-size:11px;line-height:1.5;color:#7b8794">${escapeHtml(signature.legalNotice).replace(/\r?\n/g, "<br>")}</p>` : "";
    rows.push(`<tr><td style="padding:20px 32px 24px;border-top:1px solid ${border};background:${tint(accent, 0.04)};font-size:13px;line-height:1.6;color:#52606d">${lines.join("<br>")}${notice}</td></tr>`);
  }
  const font = FONT_STACKS[mailDesign(profile).font] ?? FONT_STACKS.modern;
  return `<!DOCTYPE html><html lang="${english ? "en" : "de"}"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><meta name="color-scheme" content="light"></head>`
    + `<body style="margin:0;padding:24px 12px;background:${tint(accent, 0.07)}"><table role="presentation" width="100%" cellspacing="0" cellpadding="0"><tr><td align="center">`
    + `<table role="presentation" cellspacing="0" cellpadding="0" style="max-width:600px;width:100%;background:#ffffff;border:1px solid ${border};border-top:4px solid ${accent};border-radius:12px;font-family:${escapeHtml(font)}">`
    + `${rows.join("")}</table></td></tr></table></body></html>`;
}

/** What the mail request carries: the plain body, and with the HTML design the HTML body and its inline logo. */
export function mailBodies(text: string, profile: InvoiceProfile, options: { note?: string | null; buttons?: MailButton[]; english: boolean }) {
  const body = mailWithSignature(text, profile, options.note ?? null, options.english);
  if (!mailDesign(profile).html) return { body };
  const logo = profile.logoDataUrl && /^data:image\/(png|jpe?g);base64,/i.test(profile.logoDataUrl) ? profile.logoDataUrl : null;
  return { body, html: mailHtml(text, profile, logo, options.buttons ?? [], options.english), ...(logo ? { logo } : {}) };
}

/**
 * The invoice mail of a profile filled with sample values, as the mail
 * design's preview shows it; placeholders without a sample stay as written.
 */
export function sampleInvoiceMail(profile: InvoiceProfile, today: string): { body: string; html?: string; logo?: string } {
  const samples: Record<string, string> = {
    rechnungsnummer: "RE-2026-0042",
    betrag: "1.190,00 €",
    faellig_am: documentDate({}, addDays(today, profile.paymentTermsDays)),
    absender: profile.sender.name.trim() || "Deine Firma",
    empfaenger: "Musterkunde GmbH",
  };
  const text = mailTemplates(profile, false).body.replace(/\{([a-z_]+)\}/g, (whole, key: string) => samples[key] ?? whole);
  return mailBodies(text, profile, { english: false });
}
