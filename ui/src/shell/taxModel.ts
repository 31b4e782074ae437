// When a tax model chosen for a coming year starts, new invoices switch
// their default tax case once, on the first start in that year.

import type { Rec, WorkspaceSnapshot } from "../client/commands";

export interface TaxModelSwitch {
  year: number;
  taxModel: string;
  patch: {
    storageRoot: string;
    accountingProfile: Rec;
    accountingProfileBase: Rec;
    invoiceProfile: Rec;
    invoiceProfileBase: Rec;
  };
}

/** The settings change that makes the default tax case follow a tax model that now applies, or null. */
export function taxModelSwitch(snapshot: WorkspaceSnapshot, currentYear: number): TaxModelSwitch | null {
  const profile = snapshot.settings.accountingProfile;
  if (!profile) return null;
  const from = Number(profile.taxModelFrom);
  if (profile.taxModelFrom === undefined || profile.taxModelFrom === null || !Number.isFinite(from) || from > currentYear) return null;
  const { taxModelFrom: _dropped, ...next } = profile;
  void _dropped;
  const taxModel = typeof next.taxModel === "string" ? next.taxModel : "standard";
  const invoice = snapshot.settings.invoiceProfile;
  if (!invoice) return null;
  const mode = invoice.defaultTaxMode;
  if (mode === taxModel || mode === "reverse-charge") return null;
  const rate = taxModel !== "standard" ? 0 : mode === "standard" ? invoice.defaultVatRate : 19;
  return {
    year: from,
    taxModel,
    patch: {
      storageRoot: snapshot.settings.storageRoot,
      accountingProfile: next,
      accountingProfileBase: profile,
      invoiceProfile: { ...invoice, defaultTaxMode: taxModel, defaultVatRate: rate },
      invoiceProfileBase: invoice,
    },
  };
}
