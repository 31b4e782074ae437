import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { sampleInvoice, sampleProfile } from "../../documents/fixtures";
import type { InvoiceProfile } from "../../documents/model";
import { api } from "../../client/api";
import { Composer } from "./Composer";
import { hasLegalDocument, reminderPlanOf } from "./ProfileDialog";
import { ProfileEditor, withEnglish } from "./ProfileEditor";

const last = (onChange: ReturnType<typeof vi.fn>) => onChange.mock.calls.at(-1)![0] as InvoiceProfile;

describe("the English variant of the profile", () => {
  it("starts from the English defaults and forgets its texts and default language when no longer offered", () => {
    const offered = withEnglish(sampleProfile(), true);
    expect(offered.english).toMatchObject({ footerText: "Thank you for working with us.", paymentInstruction: expect.stringContaining("Please transfer") });
    const own = { ...offered, documentLanguage: "en" as const, english: { ...offered.english, footerText: "Cheers" } };
    const dropped = withEnglish(own, false);
    expect("english" in dropped || "documentLanguage" in dropped).toBe(false);
    expect(withEnglish(dropped, true).english?.footerText).toBe("Thank you for working with us.");
  });

  it("is offered by its checkbox and then asks for the English texts", () => {
    const onChange = vi.fn();
    const { rerender } = render(<ProfileEditor profile={sampleProfile()} onChange={onChange} onError={vi.fn()} />);
    expect(screen.queryByLabelText("Abschlusstext auf Englisch")).toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: "Englische Dokumente anbieten" }));
    rerender(<ProfileEditor profile={last(onChange)} onChange={onChange} onError={vi.fn()} />);
    fireEvent.change(screen.getByLabelText("Abschlusstext auf Englisch"), { target: { value: "Thanks a lot." } });
    expect(last(onChange).english?.footerText).toBe("Thanks a lot.");
    expect((screen.getByLabelText("Betreff Rechnung (Englisch)") as HTMLInputElement).value).toBe("Invoice {rechnungsnummer} from {absender}");
  });
});

describe("the profile's logo", () => {
  it("is shown through a blob URL, and a refused file is reported without changing the profile", async () => {
    const created = vi.fn(() => "blob:logo");
    URL.createObjectURL = created;
    URL.revokeObjectURL = vi.fn();
    const onChange = vi.fn();
    const onError = vi.fn();
    const logo = "data:image/png;base64,iVBORw0KGgo=";
    const { rerender } = render(<ProfileEditor profile={{ ...sampleProfile(), logoDataUrl: logo }} onChange={onChange} onError={onError} />);
    expect((screen.getByRole("img", { name: "Logo" }) as HTMLImageElement).src).toBe("blob:logo");
    expect(created).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Entfernen" }));
    expect("logoDataUrl" in last(onChange)).toBe(false);
    const spy = vi.spyOn(api, "chooseInvoiceLogo").mockRejectedValue("Das Rechnungslogo ist zu groß.");
    rerender(<ProfileEditor profile={sampleProfile()} onChange={onChange} onError={onError} />);
    onChange.mockClear();
    fireEvent.click(screen.getByRole("button", { name: "Logo auswählen" }));
    await waitFor(() => expect(onError).toHaveBeenCalledWith("Das Rechnungslogo ist zu groß."));
    expect(onChange).not.toHaveBeenCalled();
    spy.mockRestore();
  });
});

describe("the composer's sender tab", () => {
  it("edits the document's copy of the profile and saves it when asked", () => {
    const onChange = vi.fn();
    const onSaveProfile = vi.fn();
    render(<Composer document={sampleInvoice()} existing={null} category="Dienstleistungen" customers={[]} busy={false} onChange={onChange}
                     onCategory={vi.fn()} onSave={vi.fn()} onIssue={vi.fn()} onClose={vi.fn()} onSaveProfile={onSaveProfile} />);
    const tab = screen.getByRole("tab", { name: "Absender & Design" });
    fireEvent.click(tab);
    expect(tab.getAttribute("aria-selected")).toBe("true");
    fireEvent.change(screen.getByLabelText("Steuernummer"), { target: { value: "21/815/08150" } });
    expect((onChange.mock.calls.at(-1)![0]).profile.taxNumber).toBe("21/815/08150");
    fireEvent.click(screen.getByRole("button", { name: "Rechnungsprofil speichern" }));
    expect(onSaveProfile).toHaveBeenCalledOnce();
    fireEvent.keyDown(tab, { key: "Home" });
    expect(screen.getByRole("tab", { name: "Rechnung" }).getAttribute("aria-selected")).toBe("true");
  });

  it("offers the document language only while the profile offers English", () => {
    const props = { existing: null, category: "Dienstleistungen", customers: [], busy: false, onChange: vi.fn(), onCategory: vi.fn(), onSave: vi.fn(), onIssue: vi.fn(), onClose: vi.fn() };
    const { rerender } = render(<Composer {...props} document={sampleInvoice()} />);
    expect(screen.queryByLabelText("Sprache des Dokuments")).toBeNull();
    rerender(<Composer {...props} document={sampleInvoice({}, withEnglish(sampleProfile(), true))} />);
    fireEvent.change(screen.getByLabelText("Sprache des Dokuments"), { target: { value: "en" } });
    expect(props.onChange.mock.calls.at(-1)![0].language).toBe("en");
  });
});

describe("the workspace parts of the profile", () => {
  it("fill the reminder plan from its defaults and count a legal document only with content", () => {
    expect(reminderPlanOf(sampleProfile())).toEqual({ days: [7, 21, 35], secondDunningFee: 0 });
    expect(reminderPlanOf({ ...sampleProfile(), reminderPlan: { days: [5, 15, 30] } })).toEqual({ days: [5, 15, 30], secondDunningFee: 0 });
    expect([hasLegalDocument(undefined), hasLegalDocument({ text: "  " }), hasLegalDocument({ text: "AGB" }), hasLegalDocument({ pdfFile: "agb.pdf" })])
      .toEqual([false, false, true, true]);
  });
});
