// The fixed texts of the documents: numbers, titles, the standard
// sentences in German and English, placeholders, tax notes, and new drafts.

import { isRecipientOutsideEu } from "./countries";
import { addDays, documentDate, documentMoney, documentNumber } from "./format";
import { documentProfile, inLanguage, isEnglish, type DocumentLine, type DocumentType, type InvoiceData, type InvoiceProfile, type TaxMode } from "./model";
import { amountDue, centRound, countsTradeIns, deductsAdvances, isMarginLine } from "./totals";

const NUMBER_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
const PREFIXES: Partial<Record<DocumentType, string>> = { quote: "AN-", "order-confirmation": "AB-", "delivery-note": "LS-" };

/** A new document number: type prefix, local date and time, and four random characters. */
export function makeDocumentNumber(now: Date, type: DocumentType): string {
  const pad = (value: number) => String(value).padStart(2, "0");
  const date = `${pad(now.getFullYear() % 100)}${pad(now.getMonth() + 1)}${pad(now.getDate())}`;
  const time = `${pad(now.getHours())}${pad(now.getMinutes())}`;
  const random = Array.from(crypto.getRandomValues(new Uint8Array(4)), (byte) => NUMBER_ALPHABET[byte % 32]).join("");
  return `${PREFIXES[type] ?? ""}${date}-${time}-${random}`;
}

const TITLES: Record<DocumentType, [string, string]> = {
  invoice: ["Rechnung", "Invoice"],
  "credit-note": ["Gutschrift", "Credit note"],
  cancellation: ["Stornorechnung", "Cancellation invoice"],
  quote: ["Angebot", "Quote"],
  "order-confirmation": ["Auftragsbestätigung", "Order confirmation"],
  "delivery-note": ["Lieferschein", "Delivery note"],
};

export function documentTitle(document: InvoiceData): string {
  if (document.documentType === "invoice" && document.advanceInvoice) return inLanguage(document, "Anzahlungsrechnung", "Advance invoice");
  if (document.documentType === "invoice" && (document.advances?.length ?? 0) > 0) return inLanguage(document, "Schlussrechnung", "Final invoice");
  const [german, english] = TITLES[document.documentType];
  return inLanguage(document, german, english);
}

const ENGLISH_UNITS: Record<string, string> = {
  Stück: "pcs", "Std.": "hrs", Stunde: "hour", Stunden: "hours", Tag: "day", Tage: "days", Monat: "month", Monate: "months",
  Pauschale: "flat rate", pauschal: "flat rate",
};
export const UNITS = ["Stück", "Std.", "Tag", "Pauschale", "Monat", "km"];

export function documentUnit(document: InvoiceData, unit: string): string {
  return isEnglish(document) ? (ENGLISH_UNITS[unit] ?? unit) : unit;
}

export interface ReminderDetails {
  fee: number;
  deadline?: string;
  total?: number;
  /** The charges the reminder names, as one text; empty when none. */
  charges?: string;
}

const FEE_PHRASE = " einschließlich {mahngebuehr} Mahngebühr";

/** Replaces the placeholders of a template text; unknown braces stay as typed. */
export function fillTextPlaceholders(text: string, document: InvoiceData, amount?: number, reminder?: ReminderDetails, salutationName?: string): string {
  const money = (value: number) => documentMoney(document, value, document.currency);
  const base = Math.abs(amount ?? amountDue(document));
  const fee = reminder?.fee ?? 0;
  let filled = text;
  if (reminder?.charges) filled = filled.split(FEE_PHRASE).join(` einschließlich ${reminder.charges} (siehe Anlage)`);
  else if (!(fee > 0)) filled = filled.split(FEE_PHRASE).join("");
  const values: Record<string, string> = {
    rechnungsnummer: document.invoiceNumber,
    betrag: money(base),
    faellig_am: documentDate(document, document.dueDate),
    absender: document.profile.sender.name,
    empfaenger: salutationName ?? document.recipient.name,
    mahngebuehr: money(fee),
    gesamt_offen: money(reminder?.total ?? centRound(base + fee)),
    neue_frist: reminder?.deadline ? documentDate(document, reminder.deadline) : "",
  };
  return filled.replace(/\{(rechnungsnummer|betrag|faellig_am|absender|empfaenger|mahngebuehr|gesamt_offen|neue_frist)\}/g, (_all, name: string) => values[name]);
}

export type TaxSituation = TaxMode | "new-vehicle" | "third-country";

export function taxSituation(document: InvoiceData): TaxSituation {
  if (document.taxMode === "intra-eu-supply" && document.newVehicle) return "new-vehicle";
  if (isThirdCountryReverseCharge(document)) return "third-country";
  return document.taxMode;
}

export const isThirdCountryReverseCharge = (document: InvoiceData) =>
  document.taxMode === "reverse-charge" && isRecipientOutsideEu(document.recipient);

function newVehicleNote(document: InvoiceData): string {
  const vehicle = document.newVehicle!;
  const engine = vehicle.engine.trim() ? `${vehicle.engine.trim()}, ` : "";
  const kilometres = documentNumber(document, vehicle.kilometres);
  const firstUse = vehicle.firstUse ? documentDate(document, vehicle.firstUse) : "";
  return isEnglish(document)
    ? `VAT-exempt intra-Community supply of a new means of transport (section 4 no. 1b, section 6a(1) no. 2(c) UStG). New land vehicle under section 1b UStG: ${engine}mileage ${kilometres} km, ${firstUse ? `first entry into service on ${firstUse}` : "not yet in service"}.`
    : `Steuerfreie innergemeinschaftliche Lieferung eines neuen Fahrzeugs (§ 4 Nr. 1b, § 6a Abs. 1 S. 1 Nr. 2 Buchst. c UStG). Neues Landfahrzeug nach § 1b UStG: ${engine}Kilometerstand ${kilometres} km, ${firstUse ? `erste Inbetriebnahme am ${firstUse}` : "noch nicht in Betrieb genommen"}.`;
}

const ENGLISH_NOTES: Partial<Record<TaxSituation, string>> = {
  "small-business": "VAT exempt as a small business under section 19 of the German VAT Act (UStG).",
  "reverse-charge": "Reverse charge: the recipient owes the VAT.",
  "intra-eu-supply": "VAT-exempt intra-Community supply (section 4 no. 1b UStG).",
  "third-country": "Not taxable in Germany: place of supply abroad (section 3a(2) UStG).",
};
const GERMAN_NOTES: Partial<Record<TaxSituation, string>> = {
  "intra-eu-supply": "Steuerfreie innergemeinschaftliche Lieferung (§ 4 Nr. 1b, § 6a UStG).",
  "third-country": "Nicht im Inland steuerbare Leistung (Leistungsort im Ausland, § 3a Abs. 2 UStG).",
};

/** The default tax note for the document's tax situation. */
export function standardTaxNote(document: InvoiceData): string {
  const situation = taxSituation(document);
  if (situation === "new-vehicle") return newVehicleNote(document);
  if (situation === "standard") return "";
  const fixed = (isEnglish(document) ? ENGLISH_NOTES : GERMAN_NOTES)[situation];
  if (fixed) return fixed;
  return document.profile.taxExemptionNotes[document.taxMode] ?? "";
}

export const DEFAULT_PAYMENT_INSTRUCTION = "Bitte überweisen Sie {betrag} bis {faellig_am} unter Angabe der Rechnungsnummer {rechnungsnummer}.";
export const ENGLISH_PAYMENT_INSTRUCTION = "Please transfer {betrag} by {faellig_am}, quoting invoice number {rechnungsnummer}.";
export const ENGLISH_FOOTER = "Thank you for working with us.";

export function footerText(profile: InvoiceProfile, english: boolean): string {
  return english ? (profile.english?.footerText ?? ENGLISH_FOOTER) : profile.footerText;
}

export function paymentInstruction(document: InvoiceData): string {
  const profile = document.profile;
  return isEnglish(document) ? (profile.english?.paymentInstruction ?? ENGLISH_PAYMENT_INSTRUCTION) : profile.paymentInstruction;
}

export function defaultInvoiceProfile(): InvoiceProfile {
  return {
    sender: { name: "", street: "", postalCode: "", city: "", country: "Deutschland" },
    taxNumber: "", vatId: "", email: "", phone: "", website: "", bankName: "", iban: "", bic: "", paypalMe: "",
    accentColor: "#2c63b7",
    template: "modern",
    defaultTaxMode: "standard",
    defaultVatRate: 19,
    paymentTermsDays: 14,
    reminderPaymentTermsDays: 7,
    defaultReminderFee: 0,
    paymentInstruction: DEFAULT_PAYMENT_INSTRUCTION,
    taxExemptionNotes: {
      "small-business": "Gemäß § 19 UStG gilt für diese Leistung die Steuerbefreiung für Kleinunternehmer.",
      "reverse-charge": "Steuerschuldnerschaft des Leistungsempfängers (Reverse Charge).",
      "tax-exempt": "",
    },
    footerText: "Vielen Dank für die gute Zusammenarbeit.",
  };
}

const INTRO = { quote: ["Für das geplante Vorhaben bieten wir wie folgt an:", "For the planned project we offer the following:"], other: ["Für die erbrachten Leistungen berechne ich wie folgt:", "For the services provided I charge the following:"] };
const TERMS_SENTENCE = ["Es gelten unsere beigefügten AGB.", "Our attached terms and conditions apply."];

function standardIntro(type: DocumentType, english: boolean): string {
  return (type === "quote" ? INTRO.quote : INTRO.other)[english ? 1 : 0];
}

function standardClosing(profile: InvoiceProfile, type: DocumentType, english: boolean, hasTerms: boolean): string {
  const parts = [footerText(profile, english), type === "quote" && hasTerms ? TERMS_SENTENCE[english ? 1 : 0] : ""];
  return parts.filter((part) => part !== "").join("\n");
}

const hasLegalTerms = (profile: InvoiceProfile) => Boolean(profile.legalTerms);

export function newLine(vatRate: number): DocumentLine {
  return { id: crypto.randomUUID(), description: "", details: "", quantity: 1, unit: "Std.", unitPrice: 0, vatRate, discountPercent: 0 };
}

/** A new draft of a document type from the current profile. */
export function newDocument(profile: InvoiceProfile, today: string, currency: InvoiceData["currency"], type: DocumentType): InvoiceData {
  const english = profile.documentLanguage === "en";
  const always = (profile.customFields ?? []).filter((field) => field.always);
  const document: InvoiceData = {
    version: 2,
    ...(english ? { language: "en" as const } : {}),
    documentType: type,
    invoiceNumber: "",
    referenceInvoiceNumber: "",
    buyerReference: "",
    issueDate: today,
    serviceDate: today,
    dueDate: addDays(today, type === "quote" ? 30 : profile.paymentTermsDays),
    currency,
    recipient: { name: "", contactName: "", street: "", postalCode: "", city: "", country: "Deutschland", email: "", vatId: "" },
    profile: documentProfile(profile),
    taxMode: profile.defaultTaxMode,
    taxExemptionNote: "",
    introText: standardIntro(type, english),
    closingText: standardClosing(profile, type, english, hasLegalTerms(profile)),
    lines: [newLine(profile.defaultTaxMode === "standard" ? profile.defaultVatRate : 0)],
    deliveryHistory: [],
  };
  if (always.length > 0) document.fields = always.map(({ always: _always, ...field }) => ({ ...field, value: "" }));
  document.taxExemptionNote = standardTaxNote(document);
  return document;
}

/** The same document in the other language; texts the user changed stay as they are. */
export function switchDocumentLanguage(document: InvoiceData, language: "de" | "en"): InvoiceData {
  const wasEnglish = isEnglish(document);
  const english = language === "en";
  if (wasEnglish === english) return document;
  const { language: _old, ...rest } = document;
  const next: InvoiceData = english ? { ...rest, language: "en" } : rest;
  if (document.introText === standardIntro(document.documentType, wasEnglish)) next.introText = standardIntro(document.documentType, english);
  const oldFooter = footerText(document.profile, wasEnglish);
  const newFooter = footerText(document.profile, english);
  next.closingText = document.closingText
    .split("\n")
    .map((line) => (line === oldFooter && oldFooter !== "" ? newFooter : line === TERMS_SENTENCE[wasEnglish ? 1 : 0] ? TERMS_SENTENCE[english ? 1 : 0] : line))
    .join("\n");
  if (document.taxExemptionNote === standardTaxNote(document)) next.taxExemptionNote = standardTaxNote(next);
  return next;
}

/** "Diese Gutschrift bezieht sich auf …" for credit notes and cancellations. */
export function referenceSentence(document: InvoiceData): string {
  const german = document.documentType === "credit-note" ? "Gutschrift" : "Stornorechnung";
  const english = document.documentType === "credit-note" ? "credit note" : "cancellation invoice";
  return inLanguage(document, `Diese ${german} bezieht sich auf ${document.referenceInvoiceNumber}.`, `This ${english} refers to ${document.referenceInvoiceNumber}.`);
}

export function quoteNote(document: InvoiceData): string {
  const replaces = document.referenceInvoiceNumber
    ? inLanguage(document, `Dieses Angebot ersetzt das Angebot ${document.referenceInvoiceNumber}. `, `This quote replaces quote ${document.referenceInvoiceNumber}. `)
    : "";
  const due = documentDate(document, document.dueDate);
  return replaces + inLanguage(document, `Dieses Angebot ist gültig bis ${due}. Für Rückfragen stehen wir gerne zur Verfügung.`, `This quote is valid until ${due}. Please get in touch with any questions.`);
}

export function orderConfirmationNote(document: InvoiceData): string {
  const base = inLanguage(document, `Diese Auftragsbestätigung bezieht sich auf das Angebot ${document.referenceInvoiceNumber}.`, `This order confirmation refers to quote ${document.referenceInvoiceNumber}.`);
  const confirmed = new Set(document.lines.map((line) => line.id));
  const left = (document.quoteLines ?? []).filter((line) => !confirmed.has(line.id));
  if (left.length === 0) return base;
  const items = left.map((line) => {
    const description = line.description.trim().replace(/\s+/g, " ") || inLanguage(document, "Position", "Item");
    return `${description} (${documentNumber(document, line.quantity)} ${documentUnit(document, line.unit)})`;
  });
  return `${base} ${inLanguage(document, "Nicht bestätigt", "Not confirmed")}: ${items.join(", ")}.`;
}

/** Detail lines of a line that differs from the quoted one. */
export function quoteComparison(document: InvoiceData, line: DocumentLine): string[] {
  const quoted = document.quoteLines?.find((candidate) => candidate.id === line.id);
  if (!quoted || (document.documentType !== "order-confirmation" && document.documentType !== "invoice")) return [];
  const texts: string[] = [];
  if (quoted.quantity !== line.quantity) {
    texts.push(`${inLanguage(document, "Reduziert, angeboten waren", "Reduced, quoted were")} ${documentNumber(document, quoted.quantity)} ${documentUnit(document, quoted.unit)}`);
  }
  if (quoted.discountPercent !== line.discountPercent) {
    texts.push(`${inLanguage(document, "Rabatt ", "Discount ")}${documentNumber(document, line.discountPercent)} %, ${inLanguage(document, "angeboten waren", "quoted were")} ${documentNumber(document, quoted.discountPercent)} %`);
  }
  return texts;
}

export const MARGIN_SCHEME_TEXT = ["Gebrauchtgegenstände/Sonderregelung (Differenzbesteuerung nach § 25a UStG)", "Margin scheme – second-hand goods (section 25a UStG)"];

export function marginNote(document: InvoiceData): string {
  const numbers = document.lines.flatMap((line, index) => (isMarginLine(document, line) ? [index + 1] : []));
  if (numbers.length === 0) return "";
  const prefix = numbers.length === document.lines.length
    ? ""
    : `${numbers.length === 1 ? inLanguage(document, "Position", "Item") : inLanguage(document, "Positionen", "Items")} ${numbers.join(", ")}: `;
  return `${prefix}${inLanguage(document, MARGIN_SCHEME_TEXT[0], MARGIN_SCHEME_TEXT[1])}. ${inLanguage(document, "Die Umsatzsteuer ist im Preis enthalten und wird nicht gesondert ausgewiesen.", "The price includes VAT, which is not shown separately.")}`;
}

export function tradeInNote(document: InvoiceData): string {
  const items = countsTradeIns(document) ? (document.tradeIns ?? []) : [];
  if (items.length === 0) return "";
  const texts = items.map((item, index) => `${items.length > 1 ? `${index + 1}. ` : ""}${item.description.trim()} (${documentMoney(document, item.amount, document.currency)})`);
  return `${inLanguage(document, "In Zahlung genommen", "Taken in part payment")}: ${texts.join("; ")}.`;
}

export const hasExpectedServiceDate = (document: InvoiceData) =>
  document.documentType === "invoice" && document.serviceDate > document.issueDate;

/** The sentences on the expected service date and the deducted advances, for the e-invoice notes. */
export function advanceNote(document: InvoiceData): string {
  const sentences: string[] = [];
  const date = (iso: string) => documentDate(document, iso);
  const money = (value: number) => documentMoney(document, value, document.currency);
  if (hasExpectedServiceDate(document)) sentences.push(`${inLanguage(document, "Voraussichtliches Leistungsdatum", "Expected service date")} ${date(document.serviceDate)}.`);
  for (const advance of deductsAdvances(document) ? (document.advances ?? []) : []) {
    const label = advance.received
      ? inLanguage(document, `erhaltener Teil der Anzahlung ${advance.invoiceNumber}`, `received part of advance ${advance.invoiceNumber}`)
      : inLanguage(document, `Anzahlung ${advance.invoiceNumber}`, `advance ${advance.invoiceNumber}`);
    const parts = advance.taxGroups.map((group) => {
      if (group.margin) return `${inLanguage(document, "differenzbesteuert (§ 25a UStG)", "under the margin scheme (section 25a UStG)")} ${money(group.net)}`;
      if (document.taxMode === "standard") {
        return `${inLanguage(document, "netto", "net")} ${money(group.net)} ${inLanguage(document, "zzgl.", "plus")} ${documentNumber(document, group.rate)} % ${inLanguage(document, "Umsatzsteuer", "VAT")} ${money(group.tax)}`;
      }
      return money(group.net);
    });
    sentences.push(`${inLanguage(document, "Abzüglich", "Less")} ${label}${inLanguage(document, " vom ", " of ")}${date(advance.issueDate)}: ${parts.join(", ")}.`);
  }
  return sentences.join(" ");
}

export const CORRECTION_REASON = ["Rechnungskorrektur. Die korrigierte Rechnung folgt mit neuer Nummer.", "Invoice correction. The corrected invoice follows under a new number."];

/** The German or English one of a pair of texts. */
export const inLanguageText = (document: InvoiceData, [german, english]: string[]) => inLanguage(document, german, english);
