import { describe, expect, it } from "vitest";
import { taxModelSwitch } from "./taxModel";
import { demoSnapshot } from "../start/demo";

function snapshot(profile: Record<string, unknown> | null, invoice: Record<string, unknown> | null) {
  const s = demoSnapshot();
  s.settings.accountingProfile = profile;
  s.settings.invoiceProfile = invoice;
  return s;
}

describe("tax-model switch", () => {
  it("switches new invoices to small business from the chosen year, with no VAT", () => {
    const change = taxModelSwitch(snapshot({ taxModel: "small-business", taxModelFrom: 2026 }, { defaultTaxMode: "standard", defaultVatRate: 19 }), 2026);
    expect(change?.patch.accountingProfile).toEqual({ taxModel: "small-business" });
    expect(change?.patch.accountingProfileBase).toEqual({ taxModel: "small-business", taxModelFrom: 2026 });
    expect(change?.patch.invoiceProfile).toEqual({ defaultTaxMode: "small-business", defaultVatRate: 0 });
  });

  it.each([
    ["a model for a later year", { taxModel: "standard", taxModelFrom: 2027 }, { defaultTaxMode: "small-business" }],
    ["no coming model", { taxModel: "standard" }, { defaultTaxMode: "small-business" }],
    ["a reverse-charge default", { taxModel: "standard", taxModelFrom: 2025 }, { defaultTaxMode: "reverse-charge" }],
    ["a default that already follows", { taxModel: "standard", taxModelFrom: 2025 }, { defaultTaxMode: "standard" }],
    ["no invoice profile", { taxModel: "standard", taxModelFrom: 2025 }, null],
  ])("sends nothing for %s", (_case, profile, invoice) => {
    expect(taxModelSwitch(snapshot(profile, invoice), 2026)).toBeNull();
  });

  it("sets 19 % when switching to the standard model from another mode", () => {
    const change = taxModelSwitch(snapshot({ taxModel: "standard", taxModelFrom: 2026 }, { defaultTaxMode: "tax-exempt", defaultVatRate: 0 }), 2026);
    expect(change?.patch.invoiceProfile).toEqual({ defaultTaxMode: "standard", defaultVatRate: 19 });
  });
});
