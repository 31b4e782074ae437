// The receipt record as the backend stores it, and the fixed lists of the
// receipt views that the shared category lists do not hold.

export interface VatSplit {
  rate: number;
  netAmount: number;
  vatAmount: number;
}

export interface TaxPayment {
  tax: "vat" | "income-tax" | "trade-tax";
  period: string;
  extendedDeadline?: boolean;
  directDebit?: boolean;
}

export interface ReadingSpot {
  label?: string;
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export const READABLE_FIELDS = ["vendor", "invoiceDate", "invoiceNumber", "grossAmount", "dueDate"] as const;
export type ReadableField = (typeof READABLE_FIELDS)[number];
export type ReceiptReading = Partial<Record<ReadableField, ReadingSpot>>;

export interface Receipt {
  id: string;
  kind: "income" | "expense";
  status: string;
  vendor: string;
  partnerId?: string | null;
  purpose?: string | null;
  invoiceDate: string;
  invoiceNumber: string;
  dueDate?: string | null;
  serviceDate?: string | null;
  serviceEndDate?: string | null;
  grossAmount: number;
  netAmount: number;
  vatAmount: number;
  vatRate: number | null;
  vatSplits?: VatSplit[] | null;
  deductibleVatAmount: number;
  vatAmountEur?: number | null;
  taxCase: string;
  currency: string;
  category: string;
  privatePercent?: number | null;
  asset?: { usefulLifeYears: number; electric?: boolean } | null;
  recurring?: boolean | null;
  giftRecipients?: string[] | null;
  taxPayment?: TaxPayment | null;
  notes?: string;
  originalPath?: string | null;
  originalFileName?: string | null;
  mimeType?: string | null;
  filedPath?: string | null;
  versionEventId?: string | null;
  extractedText?: string | null;
  extractionStatus?: "ready" | "needs-ocr" | "failed" | null;
  extractionSource?: string | null;
  extractionConfidence?: number | null;
  invoiceData?: Record<string, unknown> | null;
  createdAt?: string;
  [key: string]: unknown;
}

// The sales composer reads the income categories from here.
export { INCOME_CATEGORIES } from "../../lists/categories";

export const VEHICLE_ASSET = "Anlage: Pkw";
export const TAX_PAYMENT_LABELS: Record<TaxPayment["tax"], string> = { vat: "USt", "income-tax": "ESt", "trade-tax": "GewSt" };
export const TAX_CASES = ["standard", "small-business", "tax-exempt", "reverse-charge", "intra-eu-supply", "not-taxable", "unassigned"];

export const isEInvoice = (receipt: Pick<Receipt, "extractionSource">) =>
  receipt.extractionSource === "xrechnung" || receipt.extractionSource === "zugferd";

export const isXml = (mime: string | null | undefined) => mime === "application/xml" || mime === "text/xml";
export const isPdf = (mime: string | null | undefined) => mime === "application/pdf";
export const isImage = (mime: string | null | undefined) => mime === "image/jpeg" || mime === "image/png" || mime === "image/webp";
export const isMail = (mime: string | null | undefined) => mime === "message/rfc822";

/** The files a receipt's original can be. */
export const RECEIPT_ORIGINAL_TYPES = ".pdf,.xml,.png,.jpg,.jpeg,.webp,.eml";
