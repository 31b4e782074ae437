// The document JSON the interface writes for every sales document
// (invoices, credit notes, cancellations, quotes, order confirmations,
// delivery notes) and the parts of the invoice profile documents use.

export type DocumentType = "invoice" | "credit-note" | "cancellation" | "quote" | "order-confirmation" | "delivery-note";
export type TaxMode = "standard" | "small-business" | "tax-exempt" | "reverse-charge" | "intra-eu-supply";
export type Currency = "EUR" | "CHF" | "USD" | "GBP";
export type Template = "modern" | "classic" | "minimal";

export interface Address {
  name: string;
  street: string;
  postalCode: string;
  city: string;
  country: string;
}

export interface Recipient extends Address {
  contactName: string;
  email: string;
  vatId: string;
}

export interface DocumentLine {
  id: string;
  description: string;
  details: string;
  quantity: number;
  unit: string;
  unitPrice: number;
  vatRate: number;
  discountPercent: number;
  margin?: { purchasePrice: number; salePrice?: number; purchaseReceiptId?: string };
}

export interface TaxGroup {
  rate: number;
  net: number;
  tax: number;
  margin?: boolean;
}

export interface Advance {
  receiptId: string;
  invoiceNumber: string;
  issueDate: string;
  taxGroups: TaxGroup[];
  /** What was received of an advance only partly paid. */
  received?: number | null;
}

export interface TradeIn {
  id: string;
  description: string;
  amount: number;
}

export interface NewVehicle {
  kilometres: number;
  firstUse?: string;
  engine: string;
}

export type FieldKind = "text" | "number" | "date";
export type FieldPlace = "header" | "before-lines" | "after-lines";

export interface CustomFieldDefinition {
  id: string;
  label: string;
  labelEn: string;
  kind: FieldKind;
  unit?: string;
  place: FieldPlace;
  group: string;
  groupEn: string;
  always?: boolean;
  required?: boolean;
}

export interface CustomField extends Omit<CustomFieldDefinition, "always"> {
  value: string;
}

export interface EnglishTexts {
  footerText?: string;
  paymentInstruction?: string;
  emailTemplates?: Record<string, unknown>;
}

export interface InvoiceProfile {
  sender: Address;
  taxNumber: string;
  vatId: string;
  email: string;
  phone: string;
  website: string;
  bankName: string;
  iban: string;
  bic: string;
  paypalMe: string;
  accentColor: string;
  template: Template;
  logoDataUrl?: string;
  logoFile?: string;
  defaultTaxMode: TaxMode;
  defaultVatRate: number;
  paymentTermsDays: number;
  reminderPaymentTermsDays: number;
  defaultReminderFee: number;
  reminderPlan?: unknown;
  emailDesign?: unknown;
  paymentInstruction: string;
  taxExemptionNotes: Partial<Record<TaxMode, string>>;
  footerText: string;
  emailTemplates?: Record<string, unknown>;
  english?: EnglishTexts;
  documentLanguage?: "de" | "en";
  customFields?: CustomFieldDefinition[];
  legalTerms?: unknown;
  legalWithdrawal?: unknown;
}

export interface InvoiceData {
  version: 2;
  language?: "en";
  documentType: DocumentType;
  invoiceNumber: string;
  referenceInvoiceNumber: string;
  referenceDocumentId?: string;
  buyerReference: string;
  issueDate: string;
  serviceDate: string;
  dueDate: string;
  currency: Currency;
  recipient: Recipient;
  profile: InvoiceProfile;
  taxMode: TaxMode;
  taxExemptionNote: string;
  introText: string;
  closingText: string;
  lines: DocumentLine[];
  quoteLines?: DocumentLine[];
  advanceInvoice?: boolean;
  advances?: Advance[];
  tradeIns?: TradeIn[];
  newVehicle?: NewVehicle;
  fields?: CustomField[];
  /** The VAT in euros of a document in another currency. */
  vatAmountEur?: number;
  recurrence?: { active: boolean; seriesId?: string; interval?: "monthly" | "quarterly" | "yearly"; nextDate?: string };
  deliveryHistory: unknown[];
}

/** The profile a document keeps a copy of, without what only the workspace needs. */
export function documentProfile(profile: InvoiceProfile): InvoiceProfile {
  const { reminderPlan: _plan, emailDesign: _design, legalTerms: _terms, legalWithdrawal: _withdrawal, customFields: _fields, ...kept } = profile;
  return kept;
}

export const isEnglish = (document: Pick<InvoiceData, "language">) => document.language === "en";

/** The English text on English documents, else the German one. */
export function inLanguage(document: Pick<InvoiceData, "language">, german: string, english: string): string {
  return isEnglish(document) ? english : german;
}

export const documentLocale = (document: Pick<InvoiceData, "language">) => (isEnglish(document) ? "en-GB" : "de-DE");
