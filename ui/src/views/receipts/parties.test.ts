import { describe, expect, it } from "vitest";
import { normalizedName, partiesFor, textParties } from "./parties";

const invoice = `Rechnungssteller: Nordlicht Design GmbH
Hafenstraße 12a
20457 Hamburg
Deutschland
USt-IdNr.: DE123456789 Tel: 040 123456
Telefon 040 123456
IBAN: de89 3704 0044 0532 0130 00 BIC: COBADEFFXXX
BIC: COBADEFFXXX
info@nordlicht.example · www.nordlicht.example
Rechnung an
Bäckerei Sonnenschein
Am Markt 3
01067 Dresden
Rechnungsnummer RE-2026-17
Datum 12.03.2026
Gesamt 119,00 €`;

describe("parties in a text", () => {
  it("reads labelled sender and recipient blocks with their address and the sender's profile fields", () => {
    const [sender, recipient, ...rest] = textParties(invoice);
    expect(rest).toEqual([]);
    expect(sender).toMatchObject({
      role: "sender",
      party: { name: "Nordlicht Design GmbH", street: "Hafenstraße 12a", postalCode: "20457", city: "Hamburg", country: "Deutschland" },
      profileFields: { vatId: "DE123456789", phone: "040 123456", iban: "DE89370400440532013000", bic: "COBADEFFXXX",
        email: "info@nordlicht.example", website: "www.nordlicht.example" },
    });
    expect(recipient).toMatchObject({
      role: "recipient", party: { name: "Bäckerei Sonnenschein", street: "Am Markt 3", postalCode: "01067", city: "Dresden" },
    });
    expect(recipient!.sourceText).toBe("Bäckerei Sonnenschein\nAm Markt 3\n01067 Dresden");
  });

  it("offers an unlabelled address block when no block has the wanted role", () => {
    const text = "Rechnung\nMax Mustermann\nLindenweg 4\n80331 München\nLeistung 100,00 €";
    const parties = textParties(text);
    expect(parties.map((party) => [party.role, party.party.name])).toEqual([["unknown", "Max Mustermann"]]);
    expect(partiesFor(parties, "recipient")[0]!.party).toMatchObject({ street: "Lindenweg 4", postalCode: "80331", city: "München" });
    expect(parties[0]!.profileFields).toEqual({});
  });

  it.each([
    ["a block without any name", "Kunde:\n12345\nTel 0301234", []],
    ["a name longer than 160 characters", `Lieferant: ${"A".repeat(161)}`, []],
    ["the same block twice", "Kunde: Erika Muster\nRechnung\nKunde: Erika Muster", [["recipient", "Erika Muster"]]],
    ["a heading's own text as first line, the block ends at a document word", "Bill to: Harbor Studio Inc.\nInvoice date 2026-03-01\nPier Road 12",
      [["recipient", "Harbor Studio Inc."]]],
  ])("handles %s", (_case, text, expected) => {
    expect(textParties(text).map((party) => [party.role, party.party.name])).toEqual(expected);
  });

  it("normalises names for comparison", () => {
    expect(normalizedName("Müller & Söhne GmbH")).toBe("mullersohnegmbh");
    expect(normalizedName("Straße 1")).toBe("strasse1");
  });
});
