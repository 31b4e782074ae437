import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AccountingExportDialog } from "./AccountingExportDialog";
import { AdvisorMailDialog } from "./AdvisorMailDialog";
import { advisorBody, advisorSubject, defaultSendingAccount, partBody, periodPhrase, withGreeting, withPasswordParagraph, type ExportReview } from "./advisorMail";
import { procedureTemplate } from "./procedureTemplate";

const review = (patch: Partial<ExportReview> = {}): ExportReview => ({
  period: "2025-Q2", periodLabel: "2. Quartal 2025", periodStart: "2025-04-01", periodEnd: "2025-06-30",
  availablePeriods: [{ kind: "year", key: "2025", label: "2025" }, { kind: "quarter", key: "2025-Q2", label: "2. Quartal 2025" }],
  receiptCount: 1, paymentCount: 2, blockers: [], warnings: [], history: [], ...patch,
});
const contacts = { advisorContact: "Frau Berger", advisorEmail: "berger@kanzlei.example", bookkeeperContact: "Herr Lenz", bookkeeperEmail: "lenz@buero.example", senderName: "Atelier Nord" };

describe("the period in words", () => {
  it.each([
    ["2025-04-01", "2025-06-30", "das 2. Quartal 2025"],
    ["2025-01-01", "2025-12-31", "das Jahr 2025"],
    ["2025-02-15", "2025-03-14", "15.02.2025 bis 14.03.2025"],
    ["2025-02-01", "2025-02-28", "Februar 2025"],
    ["2025-02-01", "2025-04-30", "01.02.2025 bis 30.04.2025"],
    ["2024-07-01", "2025-06-30", "01.07.2024 bis 30.06.2025"],
  ])("%s to %s reads «%s»", (start, end, phrase) => expect(periodPhrase(start, end)).toBe(phrase));
});

describe("the advisor mail", () => {
  it("names the quarter in subject and body and counts one receipt and two payments", () => {
    expect(advisorSubject(review(), "Atelier Nord")).toBe("Buchhaltungspaket 2. Quartal 2025 – Atelier Nord");
    const body = advisorBody(review(), "Frau Berger", "Atelier Nord");
    expect(body).toBe("Guten Tag Frau Berger,\n\nanbei erhalten Sie das Buchhaltungspaket für das 2. Quartal 2025 von Atelier Nord aus der Moraven-App. "
      + "Es umfasst 1 Beleg und 2 Zahlungen vom 01.04.2025 bis 30.06.2025.\n\nBei Rückfragen melden Sie sich gern.\n\nFreundliche Grüße\nAtelier Nord");
  });

  it("mentions open points and notes, the DATEV batch, and greets without a contact", () => {
    const issue = { code: "x", message: "x" };
    const body = advisorBody(review({ blockers: [issue, issue], warnings: [issue], datevVariant: "SKR03", receiptCount: 2, paymentCount: 1 }), "", "");
    expect(body).toContain("Guten Tag,\n\n");
    expect(body).toContain("2 Belege und 1 Zahlung vom 01.04.2025 bis 30.06.2025 und den DATEV-Buchungsstapel.");
    expect(body).toContain("Noch offen sind 2 Punkte, sie stehen im Prüfbericht des Pakets.");
    expect(body).toContain("Der Prüfbericht im Paket nennt einen Hinweis, die Sie sich bitte ansehen.");
    expect(body.endsWith("Freundliche Grüße")).toBe(true);
  });

  it("leaves the body unchanged after a password is set and cleared, and swaps the greeting", () => {
    const body = advisorBody(review(), "Frau Berger", "Atelier Nord");
    const with_ = withPasswordParagraph(body, true);
    expect(with_).toContain("Das Passwort für die ZIP-Datei erhalten Sie auf anderem Weg.\n\nBei Rückfragen melden Sie sich gern.");
    expect(withPasswordParagraph(with_, false)).toBe(body);
    expect(withGreeting(body, "Herr Lenz").startsWith("Guten Tag Herr Lenz,\n\nanbei")).toBe(true);
    expect(partBody(review(), "x")).toBe("Buchhaltungspaket 2. Quartal 2025, Teil {teil} von {teile}\n\nx");
  });

  it("sends from the default sender that can send, else the first sending account", () => {
    const accounts = [{ id: "a", label: "A", sendEnabled: false, defaultSender: true }, { id: "b", label: "B", sendEnabled: true }, { id: "c", label: "C", sendEnabled: true, defaultSender: true }];
    expect(defaultSendingAccount(accounts)).toBe("c");
    expect(defaultSendingAccount(accounts.slice(0, 2))).toBe("b");
    expect(defaultSendingAccount([])).toBe("");
  });

  it("switches the recipient to the bookkeeper and offers the mail program without an account", () => {
    render(<AdvisorMailDialog review={review()} contacts={contacts} accounts={[]} onDone={vi.fn()} onFailure={vi.fn()} onClose={vi.fn()} />);
    expect((screen.getByLabelText("An *") as HTMLInputElement).value).toBe("berger@kanzlei.example");
    fireEvent.click(screen.getByRole("button", { name: "Buchhaltung" }));
    expect((screen.getByLabelText("An *") as HTMLInputElement).value).toBe("lenz@buero.example");
    expect((screen.getByLabelText("Nachricht *") as HTMLTextAreaElement).value.startsWith("Guten Tag Herr Lenz,")).toBe(true);
    fireEvent.change(screen.getByLabelText("Passwort für die ZIP-Datei"), { target: { value: "geheim" } });
    expect((screen.getByLabelText("Nachricht *") as HTMLTextAreaElement).value).toContain("Das Passwort für die ZIP-Datei erhalten Sie auf anderem Weg.");
    expect(screen.getByRole("button", { name: "Im Mail-Programm vorbereiten" })).toBeTruthy();
  });
});

describe("the export dialog", () => {
  const props = { busy: false, covered: false, procedure: null, onPeriod: vi.fn(), onAdvisor: vi.fn(), onProcedure: vi.fn(), onOpenReceipt: vi.fn(), onOpenProfile: vi.fn(), onClose: vi.fn() };

  it("shows the status, the facts and the earlier exports with a shortened hash", () => {
    render(<AccountingExportDialog {...props} onCreate={vi.fn()} review={review({ history: [{ id: "h", createdAt: "2025-07-02T08:00:00Z", periodLabel: "1. Quartal 2025", receiptCount: 4, archiveHash: "0123456789abcdef0123456789abcdef" }] })} />);
    expect(screen.getByText("Exportbereit")).toBeTruthy();
    expect(screen.getByText("Übergabe 2. Quartal 2025")).toBeTruthy();
    expect(screen.getByText("0123456789abcdef…").getAttribute("title")).toBe("0123456789abcdef0123456789abcdef");
  });

  it("asks before creating a package with a changed original", () => {
    const onCreate = vi.fn();
    render(<AccountingExportDialog {...props} onCreate={onCreate} review={review({ blockers: [{ code: "original-hash", message: "Original verändert: RE-1", receiptId: "r1" }] })} />);
    expect(screen.getByText("1 offener Punkt")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Paket erstellen" }));
    expect(onCreate).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Trotzdem fortfahren" }));
    expect(onCreate).toHaveBeenCalledOnce();
  });

  it("saves a German procedure template with its eleven sections", () => {
    const text = procedureTemplate();
    expect(text.startsWith("VERFAHRENSDOKUMENTATION (VORLAGE)")).toBe(true);
    for (const heading of ["1 ALLGEMEINES", "2 EINGESETZTE SYSTEME", "7 AUFBEWAHRUNG", "11 ÄNDERUNGEN DIESER DOKUMENTATION"]) expect(text).toContain(`\n${heading}\n`);
    expect(text).toContain("§ 147 AO");
    expect(text).toContain("„Sicherungen/Migrationen“");
  });
});
