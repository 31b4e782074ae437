import { describe, expect, it } from "vitest";
import { COUNTRY_CODES, EU_COUNTRIES, OTHER_COUNTRIES, countryName, isEuCountry } from "./countries";
import { ALL_MAILBOXES, MAIL_PROVIDERS } from "./mailProviders";

describe("the countries and mail providers", () => {
  it("name the member states in every interface language and the others in German as listed", () => {
    expect(Object.keys(EU_COUNTRIES)).toHaveLength(27);
    expect(Object.keys(OTHER_COUNTRIES)).toHaveLength(224);
    expect(new Set(COUNTRY_CODES).size).toBe(251);
    expect(countryName("CZ", "de")).toBe("Tschechien");
    expect(countryName("NL", "tr")).toBe("Hollanda");
    expect(countryName("HU", "hr")).toBe("Mađarska");
    expect(countryName("CH", "de")).toBe("Schweiz");
    expect(countryName("CH", "en")).toBe("Switzerland");
    expect(countryName("HK", "de")).toBe("Sonderverwaltungsregion Hongkong");
    expect(countryName("QQ", "de")).toBe("QQ");
    expect([isEuCountry("AT"), isEuCountry("CH"), isEuCountry("XI")]).toEqual([true, false, false]);
  });

  it("read mail from the providers' usual folders", () => {
    expect(MAIL_PROVIDERS.imap).toEqual({ label: "IMAP", defaultFolder: "INBOX" });
    expect(MAIL_PROVIDERS.microsoft.defaultFolder).toBe("inbox");
    expect(ALL_MAILBOXES.id).toBe("__all__");
  });
});
