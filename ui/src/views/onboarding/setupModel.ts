// The set-up wizard's data: the default invoice profile, the drafts and
// the patch one save sends.

import type { Rec, WorkspaceSnapshot } from "../../client/commands";

export type TaxModel = "standard" | "small-business" | "tax-exempt";
export const TAX_MODELS: readonly TaxModel[] = ["standard", "small-business", "tax-exempt"];
export const CURRENCIES = ["EUR", "CHF", "USD", "GBP"] as const;

/** The profile of a workspace that has none stored yet. */
export function defaultInvoiceProfile(): Rec {
  return {
    sender: { name: "", street: "", postalCode: "", city: "", country: "Deutschland" },
    taxNumber: "", vatId: "", email: "", phone: "", website: "", bankName: "", iban: "", bic: "",
    accentColor: "#2c63b7", template: "modern", defaultTaxMode: "standard", defaultVatRate: 19, paymentTermsDays: 14,
    reminderPaymentTermsDays: 7, defaultReminderFee: 0, reminderPlan: { days: [7, 21, 35], secondDunningFee: 0 },
    paymentInstruction: "Bitte überweisen Sie {betrag} bis {faellig_am} unter Angabe der Rechnungsnummer {rechnungsnummer}.",
    taxExemptionNotes: {
      "small-business": "Gemäß § 19 UStG gilt für diese Leistung die Steuerbefreiung für Kleinunternehmer.",
      "reverse-charge": "Steuerschuldnerschaft des Leistungsempfängers (Reverse Charge).",
      "tax-exempt": "",
    },
    footerText: "Vielen Dank für die gute Zusammenarbeit.",
  };
}

export interface SetupDrafts {
  profile: Rec;
  accounting: Rec;
  currency: string;
}

export function draftsFrom(snapshot: WorkspaceSnapshot): SetupDrafts {
  const stored = snapshot.settings.invoiceProfile as Rec | null | undefined;
  return {
    profile: structuredClone(stored ?? defaultInvoiceProfile()),
    accounting: structuredClone((snapshot.settings.accountingProfile as Rec | null | undefined) ?? { taxModel: "standard" }),
    currency: snapshot.settings.defaultCurrency ?? "EUR",
  };
}

export function sender(profile: Rec): Rec {
  return (profile.sender as Rec | undefined) ?? {};
}

const blank = (value: unknown) => typeof value !== "string" || value.trim() === "";

export function addressComplete(profile: Rec): boolean {
  const s = sender(profile);
  return !blank(s.name) && !blank(s.street) && !blank(s.postalCode) && !blank(s.city);
}

/** Empty passes; else a run without blanks and at-signs, an at-sign, such a run, a dot and such a run. */
export function emailValid(text: unknown): boolean {
  if (typeof text !== "string" || text.trim() === "") return true;
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text.trim());
}

/** Choosing a tax model: the profile's default tax mode and VAT rate follow it. */
export function chooseTaxModel(drafts: SetupDrafts, model: TaxModel): SetupDrafts {
  const accounting: Rec = { ...drafts.accounting, taxModel: model };
  delete accounting.taxModelFrom;
  const previous = drafts.profile.defaultTaxMode;
  const rate = model !== "standard" ? 0 : previous !== "standard" ? 19 : drafts.profile.defaultVatRate;
  return { ...drafts, accounting, profile: { ...drafts.profile, defaultTaxMode: model, defaultVatRate: rate } };
}

const TAXATION_FIELDS = ["taxModel", "taxModelFrom", "vatBasis", "vatBasisFrom"] as const;

function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * The patch of one save: on the tax-advice step the whole accounting draft,
 * elsewhere the baseline with only the taxation fields of the draft.
 */
export function setupPatch(drafts: SetupDrafts, baseline: SetupDrafts, profileStored: boolean, taxAdviceStep: boolean): Rec {
  const patch: Rec = {};
  if (!profileStored || !same(drafts.profile, baseline.profile)) {
    patch.invoiceProfile = drafts.profile;
    if (profileStored) patch.invoiceProfileBase = baseline.profile;
  }
  let accounting: Rec;
  if (taxAdviceStep) {
    accounting = drafts.accounting;
  } else {
    accounting = { ...baseline.accounting };
    for (const field of TAXATION_FIELDS) {
      if (drafts.accounting[field] === undefined) delete accounting[field];
      else accounting[field] = drafts.accounting[field];
    }
  }
  if (!same(accounting, baseline.accounting)) {
    patch.accountingProfile = accounting;
    patch.accountingProfileBase = baseline.accounting;
  }
  if (drafts.currency !== baseline.currency) patch.defaultCurrency = drafts.currency;
  return patch;
}
