import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CaptureFromInvoice } from "./CaptureFromInvoice";
import { CompanyScan, mergeCompanyParty } from "../sales/CompanyScan";
import { textParties } from "../receipts/parties";
import type { InvoiceProfile } from "../../documents/model";

const recognised = vi.hoisted(() => ({ text: "" }));
vi.mock("../receipts/ocr", () => ({
  OCR_LIMIT_BYTES: 33_554_432,
  recognizeDocumentBytes: async () => ({ text: recognised.text, lines: [], source: "pdf-text", confidence: null }),
}));

const invoice = `Absender: Nordlicht Design GmbH
Hafenstraße 12
20457 Hamburg
USt-IdNr. DE123456789
IBAN DE89 3704 0044 0532 0130 00
Rechnung an:
Bäckerei Sonnenschein
Am Markt 3
01067 Dresden
Rechnungsnummer 17`;

const choose = async (text: string) => {
  recognised.text = text;
  const input = screen.getByTestId("scan-file-input");
  const file = Object.assign(new File(["%PDF-1.7"], "rechnung.pdf", { type: "application/pdf" }), { arrayBuffer: async () => new ArrayBuffer(8) });
  fireEvent.change(input, { target: { files: [file] } });
};

describe("capturing a partner from an invoice", () => {
  it("offers the recipient of an outgoing invoice and opens it as a new customer", async () => {
    const onReview = vi.fn();
    render(<CaptureFromInvoice onReview={onReview} onClose={() => {}} />);
    fireEvent.change(screen.getByLabelText("Art der Rechnung"), { target: { value: "outgoing" } });
    await choose(invoice);
    expect(await screen.findByText("Bäckerei Sonnenschein")).toBeTruthy();
    expect(screen.queryByText("Nordlicht Design GmbH")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Prüfen und anlegen" }));
    expect(onReview.mock.calls[0]![0]).toMatchObject({ role: "customer", name: "Bäckerei Sonnenschein", street: "Am Markt 3", postalCode: "01067", city: "Dresden" });
  });

  it("says so when the text names no party for the direction", async () => {
    render(<CaptureFromInvoice onReview={() => {}} onClose={() => {}} />);
    await choose("Rechnung\n12,00 €");
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "In diesem Dokument wurde kein Partner gefunden.");
  });
});

const profile = {
  sender: { name: "Alt", street: "Altweg 1", postalCode: "10115", city: "Berlin", country: "Deutschland" },
  taxNumber: "12/345/67890", vatId: "", email: "alt@example.org", phone: "", website: "", bankName: "", iban: "", bic: "",
} as unknown as InvoiceProfile;

describe("the company data scan", () => {
  it("takes only the fields the chosen block holds, leaving the others as they were", () => {
    const sender = textParties(invoice).find((party) => party.role === "sender")!;
    expect(mergeCompanyParty(profile, sender)).toMatchObject({
      sender: { name: "Nordlicht Design GmbH", street: "Hafenstraße 12", postalCode: "20457", city: "Hamburg", country: "Deutschland" },
      vatId: "DE123456789", iban: "DE89370400440532013000", taxNumber: "12/345/67890", email: "alt@example.org",
    });
  });

  it("keeps its buttons off until a document kind is chosen, and offers the sender block of an outgoing invoice", async () => {
    const onChange = vi.fn();
    render(<CompanyScan profile={profile} disabled={false} onChange={onChange} />);
    expect(screen.getByRole("button", { name: "Dokument scannen" })).toHaveProperty("disabled", true);
    fireEvent.change(screen.getByLabelText("Welches Dokument?"), { target: { value: "outgoing" } });
    await choose(invoice);
    expect(await screen.findByLabelText(/Absender: Nordlicht Design GmbH/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Geprüfte Angaben übernehmen" }));
    expect(onChange.mock.calls[0]![0].sender.name).toBe("Nordlicht Design GmbH");
  });

  it("reports a document without text", async () => {
    render(<CompanyScan profile={profile} disabled={false} onChange={() => {}} />);
    fireEvent.change(screen.getByLabelText("Welches Dokument?"), { target: { value: "incoming" } });
    await choose("   ");
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "In diesem Dokument wurde kein Text gefunden.");
  });
});
