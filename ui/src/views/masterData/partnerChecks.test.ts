import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { dataUrlBytes, lookUpLogo, vatCheckShown, vatCheckStatus, wantsLogo } from "./PartnerChecks";

afterEach(() => setTransport(new FakeTransport()));

describe("the VAT check of a partner", () => {
  it.each([["ATU 123-456-78", true], ["DE123456789", false], ["de 1234", false], ["FR", false], ["", false]])("is offered for %s: %s", (vatId, shown) => {
    expect(vatCheckShown(vatId)).toBe(shown);
  });

  it("reads a confirmation as qualified, valid with differing or unconfirmed fields, or not valid", () => {
    const checkedAt = "2026-10-05T09:30:00";
    expect(vatCheckStatus({ valid: true, checkedAt, name: "match", street: "match", postalCode: "match", city: "match" }))
      .toEqual({ ok: true, text: expect.stringMatching(/^Laut BZSt am .* gültig, Name und Anschrift bestätigt\.$/) });
    const partly = vatCheckStatus({ valid: true, checkedAt, name: "match", street: "mismatch", postalCode: "mismatch", city: "" });
    expect(partly.ok).toBe(false);
    expect(partly.text).toMatch(/Anders registriert: Straße, PLZ\. Nicht bestätigt: Ort\.$/);
    expect(vatCheckStatus({ valid: false, checkedAt, validFrom: "2020-01-01", validTo: "2025-12-31" }).text)
      .toMatch(/nicht gültig\. Gültig war sie vom 01\.01\.2020 bis 31\.12\.2025\.$/);
  });
});

describe("the logo lookup", () => {
  it("finds nothing when the lookup answers nothing or fails", async () => {
    setTransport(new FakeTransport({ fetch_partner_logo: () => null }));
    expect(await lookUpLogo({ website: "https://nordlicht.example", email: "" })).toBeNull();
    setTransport(new FakeTransport({ fetch_partner_logo: () => {
      throw "Zeitüberschreitung";
    } }));
    expect(await lookUpLogo({ website: "", email: "a@nordlicht.example" })).toBeNull();
  });

  it("is asked for new partners and changed addresses without a logo, and sizes its answer from the base64 text", () => {
    const record = { id: "p", name: "Nordlicht", website: "https://nordlicht.example", email: "" };
    expect(wantsLogo(record, record, true)).toBe(true);
    expect(wantsLogo(record, record, false)).toBe(false);
    expect(wantsLogo({ ...record, email: "a@nordlicht.example" }, record, false)).toBe(true);
    expect(wantsLogo({ ...record, logo: "data:image/png;base64,AAAA" }, record, true)).toBe(false);
    expect(wantsLogo({ ...record, website: "" }, { ...record, website: "" }, true)).toBe(false);
    expect(dataUrlBytes("data:image/png;base64,AAAAAAAA")).toBe(6);
  });
});
