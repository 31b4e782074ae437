import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { sampleProfile } from "../../documents/fixtures";
import { BusyCounter } from "../../components/Dialog";
import { ReadOnlyContext, ShellContext, type ShellValue } from "../../shell/context";
import { AccountDialog } from "./AccountDialog";
import { FOCUS_SCAN_AFTER_MS, MailAccounts, mailAccounts } from "./accounts";
import { bodiesOf, bouncedAttempt, prepareInMailApp, sendNow, startDraft, unconfirmedAttempt } from "./dispatch";
import { EmailView } from "./EmailView";
import { latestPerAttempt } from "./sentLog";
import { markAllSent, markSent } from "./markSent";
import { DeliveryChip } from "./DeliveryChip";
import { MailHost, openMailReview } from "./MailHost";
import { MailReview } from "./MailReview";
import { detailsRequestBody, detailsRequestSubject, requestGreeting, withFirstParagraph } from "../export/advisorMail";
import { detailsSubmittable, newAccountForm, typedPassword, type MailAccount } from "./model";

configure({ asyncUtilTimeout: 5000 });

function shell(patch: Partial<ShellValue> = {}): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w" } } as WorkspaceSnapshot, dataVersion: "1", today: "2026-03-10", currentYear: "2026", view: "email", section: null,
    navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(),
    openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(), ...patch,
  };
}

const account: MailAccount = {
  id: "m1", provider: "imap", label: "Büro", username: "anna", fromEmail: "anna@example.org", fromName: "Anna", receiveEnabled: true, sendEnabled: true,
  folders: ["INBOX"], unreadOnly: false, lookbackDays: 7, lastCheckedAt: null, imapHost: "127.0.0.1", imapPort: 993, smtpHost: "127.0.0.1", smtpPort: 465,
  smtpSecurity: "tls", separateSmtpCredentials: false, smtpUsername: null, defaultSender: true, defaultReminderSender: true,
};
const status = { accounts: [account], defaultSenderId: "m1", defaultReminderSenderId: "m1" };

function withShell(node: React.ReactNode, value = shell()) {
  return render(<ShellContext.Provider value={value}>{node}</ShellContext.Provider>);
}

/** A backend holding one document; the test reads the delivery history it was last saved with. */
function documentBackend(receipt: (history: Record<string, unknown>[]) => unknown, commands: ConstructorParameters<typeof FakeTransport>[0] = {}) {
  let history: Record<string, unknown>[] = [];
  const transport = new FakeTransport({
    receipt_context: () => ({ receipts: [receipt(history)], payments: [], states: {}, privateShares: {} }),
    save_receipt: (args) => {
      history = (args as { receipt: { invoiceData: { deliveryHistory: Record<string, unknown>[] } } }).receipt.invoiceData.deliveryHistory;
      return {};
    },
    ...commands,
  });
  setTransport(transport);
  return { transport, history: () => history };
}

beforeEach(() => {
  localStorage.clear();
  mailAccounts.env = { notify: vi.fn(), review: vi.fn(async () => undefined), reloadDocuments: vi.fn(async () => true), now: () => Date.now() };
});
afterEach(() => setTransport(new FakeTransport()));

describe("the account form", () => {
  it("drops the blanks of a pasted Gmail app password and needs a folder while receiving", () => {
    const gmail = { ...newAccountForm(), imapHost: "IMAP.gmail.com " };
    expect(typedPassword(gmail, "abcd efgh ijkl mnop")).toBe("abcdefghijklmnop");
    expect(typedPassword({ ...gmail, imapHost: "mail.example.org" }, "ab cd")).toBe("ab cd");
    expect(detailsSubmittable({ ...newAccountForm(), folders: [] })).toBe(false);
    expect(detailsSubmittable({ ...newAccountForm(), folders: [], receiveEnabled: false })).toBe(true);
    expect(detailsSubmittable({ ...newAccountForm(), receiveEnabled: false, sendEnabled: false })).toBe(false);
  });
});

describe("the account dialog", () => {
  it("shows a failed lookup, sets the account up by hand with a folder from the mailbox, and saves after the check", async () => {
    const transport = new FakeTransport({
      inspect_mailbox: () => ({ folders: [{ id: "INBOX", name: "INBOX" }, { id: "Rechnungen", name: "Rechnungen" }] }),
      save_mail_account: () => status,
    });
    setTransport(transport);
    const onClose = vi.fn();
    mailAccounts.openNew();
    withShell(<AccountDialog account={null} onClose={onClose} />);
    const dialog = screen.getByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("E-Mail-Adresse *"), { target: { value: "anna@example.org" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Einstellungen finden" }));
    expect((await within(dialog).findByRole("alert")).textContent).toBe("Command discover_mail_account not found");
    fireEvent.click(within(dialog).getByRole("button", { name: "Manuell einrichten" }));
    expect((within(dialog).getByLabelText("Kontoname *") as HTMLInputElement).value).toBe("example.org");
    fireEvent.change(within(dialog).getByLabelText("Passwort oder App-Passwort *"), { target: { value: "geheim" } });
    fireEvent.change(within(dialog).getByLabelText("IMAP-Server *"), { target: { value: "127.0.0.1" } });
    fireEvent.change(within(dialog).getByLabelText("SMTP-Server *"), { target: { value: "127.0.0.1" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Ordner auswählen" }));
    const inbox = await within(dialog).findByRole("checkbox", { name: "INBOX" });
    fireEvent.click(inbox);
    expect((within(dialog).getByRole("button", { name: "Prüfen & speichern" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "Rechnungen" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Prüfen & speichern" }));
    await waitFor(() => expect(mailAccounts.snapshot().editing).toBeNull());
    const [args] = transport.callsOf("save_mail_account") as { configuration: Record<string, unknown> }[];
    expect(args!.configuration).toMatchObject({
      provider: "imap", label: "example.org", username: "anna@example.org", password: "geheim", fromEmail: "anna@example.org",
      imapHost: "127.0.0.1", imapPort: 993, smtpHost: "127.0.0.1", smtpPort: 465, smtpSecurity: "tls", folders: ["Rechnungen"],
    });
    expect(args!.configuration).not.toHaveProperty("id");
    expect(mailAccounts.env!.notify).toHaveBeenCalledWith("E-Mail-Konto gespeichert.", expect.anything());
  });

  it("lists the folders of an existing Microsoft account as it opens, keeping only chosen folders that still exist, and stays quiet when that fails", async () => {
    const microsoft: MailAccount = { ...account, provider: "microsoft", folders: ["inbox", "gone"], imapHost: null, smtpHost: null };
    const transport = new FakeTransport({ inspect_mailbox: () => ({ folders: [{ id: "inbox", name: "Posteingang" }, { id: "__all__", name: "__all__" }] }) });
    setTransport(transport);
    const { unmount } = withShell(<AccountDialog account={microsoft} onClose={vi.fn()} />);
    const inbox = await screen.findByRole("checkbox", { name: "Posteingang" });
    expect((inbox as HTMLInputElement).checked).toBe(true);
    expect(transport.callsOf("inspect_mailbox")).toHaveLength(1);
    expect(screen.queryByRole("checkbox", { name: "gone" })).toBeNull();
    unmount();
    setTransport(new FakeTransport({ inspect_mailbox: () => {
      throw "Microsoft ist nicht erreichbar.";
    } }));
    withShell(<AccountDialog account={microsoft} onClose={vi.fn()} />);
    await waitFor(() => expect((screen.getByRole("button", { name: /^Ordner/ }) as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("cancels a waiting browser sign-in and returns to the form without an error", async () => {
    let reject: (reason: unknown) => void = () => {};
    const transport = new FakeTransport({
      discover_mail_account: () => ({ providerName: "Microsoft 365", oauthProvider: "microsoft", emailAddress: "anna@firma.de", username: "anna@firma.de",
        imapHost: "outlook.office365.com", imapPort: 993, smtpHost: "smtp.office365.com", smtpPort: 587, smtpSecurity: "start-tls" }),
      connect_mail_account: () => new Promise((_, no) => {
        reject = no;
      }),
      cancel_browser_authorization: () => {
        reject("Die Anmeldung wurde abgebrochen.");
        return null;
      },
    });
    setTransport(transport);
    withShell(<AccountDialog account={null} onClose={vi.fn()} />);
    const dialog = screen.getByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("E-Mail-Adresse *"), { target: { value: "anna@firma.de" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Einstellungen finden" }));
    fireEvent.click(await within(dialog).findByRole("button", { name: "Mit Microsoft verbinden" }));
    await within(dialog).findByRole("button", { name: "Anmeldung im Browser bestätigen …" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Abbrechen" }));
    expect(((await within(dialog).findByRole("button", { name: "Mit Microsoft verbinden" })) as HTMLButtonElement).disabled).toBe(false);
    expect(transport.callsOf("cancel_browser_authorization")).toHaveLength(1);
    expect(within(dialog).queryByRole("alert")).toBeNull();
  });
});

describe("the scans", () => {
  it("starts no second automatic scan within five minutes and passes a repeated error on only once, but every error of a manual scan", async () => {
    let now = 1_000_000;
    const errors = ["Postfach Büro: Anmeldung abgelehnt"];
    const answer = () => ({ status, receipts: [], errors, duplicates: [], bounced: [], decided: [], updatedDocuments: 0, messagesScanned: 1, ignoredItems: 0 });
    setTransport(new FakeTransport({ mail_accounts_status: () => status, scan_mail_import: answer }));
    const controller = new MailAccounts();
    const review = vi.fn(async (_batch: { errors: unknown[] }) => undefined);
    controller.env = { notify: vi.fn(), review, reloadDocuments: vi.fn(async () => true), now: () => now };
    await controller.start();
    expect(controller.automaticDue(FOCUS_SCAN_AFTER_MS)).toBe(true);
    await controller.scan(false);
    now += 200_000;
    expect(controller.automaticDue(FOCUS_SCAN_AFTER_MS)).toBe(false);
    now += 200_000;
    await controller.scan(false);
    await controller.scan(true);
    expect(review.mock.calls.map(([batch]) => batch.errors)).toEqual([errors, [], errors]);
    expect(controller.snapshot().scans).toBe(3);
  });
});

describe("the e-mail view", () => {
  it("lists the year's dispatches with their state and finds them by recipient", async () => {
    const transport = new FakeTransport({
      mail_accounts_status: () => status,
      delivery_log: (args) => ((args as { year: string }).year !== "2026" ? [] : [
        { attemptId: "a1", receiptId: "r1", kind: "invoice", documentType: "invoice", documentNumber: "RE-1", counterparty: "Kunde AG",
          recipient: "buchhaltung@kunde.de", channel: "smtp", status: "sent", createdAt: "2026-03-09T10:00:00Z" },
        { attemptId: "a2", receiptId: "r2", kind: "reminder", documentType: "invoice", documentNumber: "RE-2", reminderKind: "dunning", counterparty: "Muster GmbH",
          recipient: "info@muster.de", channel: "smtp", status: "failed", undeliverable: true, error: "Unzustellbar: Postfach voll", createdAt: "2026-03-08T10:00:00Z" },
      ]),
    });
    setTransport(transport);
    await mailAccounts.retry();
    const value = shell();
    withShell(<EmailView />, value);
    const list = await screen.findByRole("list", { name: "Versandprotokoll" });
    expect(within(list).getByText("Rechnung RE-1 · Kunde AG")).toBeTruthy();
    expect(within(list).getByText("Versendet")).toBeTruthy();
    expect(within(list).getByText("Mahnung zu RE-2 · Muster GmbH")).toBeTruthy();
    expect(within(list).getByText("Postfach voll")).toBeTruthy();
    expect(within(list).getByText("Unzustellbar")).toBeTruthy();
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "MUSTER.de" } });
    await waitFor(() => expect(within(list).queryByText("Rechnung RE-1 · Kunde AG")).toBeNull());
    fireEvent.click(within(list).getByText("Mahnung zu RE-2 · Muster GmbH"));
    expect(value.openReceipt).toHaveBeenCalledWith("r2");
    expect(screen.getByRole("button", { name: "Konten verwalten" })).toBeTruthy();
  });

  it("shows the receiving accounts with their last check and the fetched mails with their documents", async () => {
    setTransport(new FakeTransport({
      mail_accounts_status: () => status,
      delivery_log: () => [],
      mail_import_log: () => ({
        accounts: [{ accountId: "m1", checkedAt: "2026-03-10T08:00:00Z", messagesScanned: 3, imported: 1, duplicates: 1, ignoredItems: 0 }],
        mails: [{ id: "x", subject: "Ihre Rechnung", from: "shop@example.com", accountId: "m1", receivedAt: "2026-03-10T07:00:00Z", checkedAt: "2026-03-10T08:00:00Z",
          documents: [{ fileName: "rechnung.pdf", receiptId: "r9", outcome: "imported" }], signals: [] }],
      }),
    }));
    await mailAccounts.retry();
    const value = shell();
    withShell(<EmailView />, value);
    const sentTab = screen.getByRole("tab", { name: "Gesendet" });
    expect(sentTab.getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(sentTab, { key: "ArrowRight" });
    expect(screen.getByRole("tab", { name: "Empfangen" }).getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("tab", { name: "Empfangen" }));
    expect(await screen.findByText("3 Nachrichten geprüft, 1 übernommen · 1 schon vorhanden")).toBeTruthy();
    expect(screen.getByText("Bereit")).toBeTruthy();
    expect(screen.getByText("Übernommen")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "rechnung.pdf" }));
    expect(value.openReceipt).toHaveBeenCalledWith("r9");
  });
});

describe("the dispatch of a document", () => {
  const issued = (history: Record<string, unknown>[]) => ({
    id: "r1", vendor: "Kunde AG", grossAmount: 119, originalFileName: "RE-1.pdf",
    invoiceData: { documentType: "invoice", invoiceNumber: "RE-1", buyerReference: "", recipient: { email: "a@kunde.de" }, profile: sampleProfile(), deliveryHistory: history },
  }) as never;

  it("warns of an attempt through an account that was never confirmed, and of a bounced one, but not of a confirmed one", () => {
    const prepared = { id: "k", type: "invoice", status: "prepared", channel: "smtp", createdAt: "2026-03-01T10:00:00Z" };
    expect(unconfirmedAttempt(issued([prepared]))?.id).toBe("k");
    expect(unconfirmedAttempt(issued([prepared, { ...prepared, status: "sent", createdAt: "2026-03-01T10:00:01Z" }]))).toBeNull();
    expect(unconfirmedAttempt(issued([{ ...prepared, channel: "mailto" }]))).toBeNull();
    const bounced = { ...prepared, status: "failed", undeliverable: true, error: "Unzustellbar: Postfach voll" };
    expect(bouncedAttempt(issued([bounced]))?.error).toBe("Unzustellbar: Postfach voll");
    expect(unconfirmedAttempt(issued([bounced]))).toBeNull();
  });

  it("records a failed send under the attempt's key with the error, and the next send reuses that key only while unconfirmed", async () => {
    const { history } = documentBackend((saved) => issued(saved), {
      send_invoice_email: () => {
        throw "Zeitüberschreitung beim Mailserver";
      },
    });
    const draft = { receipt: issued([]), senderAccountId: "m1", recipient: " a@kunde.de ", subject: "Rechnung RE-1", body: "Guten Tag" };
    const outcome = await sendNow(draft, { confirmedUnsent: false, readOnly: false });
    expect(outcome).toEqual({ ok: false, message: "Der Versand wurde nicht bestätigt: Zeitüberschreitung beim Mailserver" });
    expect(history().map((entry) => [entry.status, entry.recipient, entry.error ?? null])).toEqual([
      ["prepared", "a@kunde.de", null], ["failed", "a@kunde.de", "Zeitüberschreitung beim Mailserver"]]);
    expect(history()[0]!.id).toBe(history()[1]!.id);
  });

  const quote = (history: Record<string, unknown>[] = []) => ({
    id: "q1", vendor: "Kunde AG", grossAmount: 119, originalFileName: "AN-1.pdf", originalPath: "belege/AN-1.pdf",
    invoiceData: { documentType: "quote", invoiceNumber: "AN-1", issueDate: "2026-03-01", dueDate: "2026-03-31", buyerReference: "",
      recipient: { name: "Kunde AG", email: "a@kunde.de" }, profile: sampleProfile(), deliveryHistory: history },
  }) as never;
  const withTerms = { ...sampleProfile(), legalTerms: { pdfDataUrl: "data:application/pdf;base64,JVBERi0=", fileName: "agb.pdf" } };

  it("offers the terms with a quote but not with a delivery note, attaches and archives them, and puts the decision buttons into the HTML mail", async () => {
    const draft = startDraft(quote(), status, withTerms);
    expect(draft.legalDocuments).toEqual(["AGB"]);
    const note = { ...(quote() as { invoiceData: object }), invoiceData: { ...(quote() as { invoiceData: object }).invoiceData, documentType: "delivery-note" } };
    expect(startDraft(note as never, status, withTerms).legalDocuments).toEqual([]);
    const { transport, history } = documentBackend((saved) => quote(saved), {
      archive_legal_document: () => "f00d",
      send_invoice_email: () => ({ acceptedAt: "2026-03-10T10:00:00Z", channel: "smtp" }),
    });
    const outcome = await sendNow(draft, { confirmedUnsent: false, readOnly: false, replyAddress: "anna@example.org" });
    expect(outcome.ok).toBe(true);
    const [{ request }] = transport.callsOf("send_invoice_email") as { request: { legalDocuments: { fileName: string; bytes: number[] }[]; html: string; body: string } }[];
    expect(request.legalDocuments).toEqual([{ fileName: "AGB.pdf", bytes: [37, 80, 68, 70, 45] }]);
    expect(request.html).toContain('href="mailto:anna@example.org?subject=Angebot%20AN-1%20angenommen');
    const accept = /href="(mailto:[^"]+)"/.exec(request.html)![1]!.replace(/&#38;|&amp;/g, "&");
    expect(decodeURIComponent(accept)).toMatch(/über 119,00\s€ brutto an und bin mit den beigefügten AGB einverstanden\.\r\n/);
    expect(request.body).toContain("Zum Annehmen antworten Sie einfach mit");
    expect(request.body).not.toContain("mailto:");
    expect(history()[0]).toMatchObject({ status: "prepared", legalDocuments: [{ name: "AGB", sha256: "f00d" }] });
    expect(bodiesOf({ ...draft, legalDocuments: [] }, null).html).not.toContain("mailto:anna");
  });

  it("prepares the mail in the mail program without a system share: the attachments staged, a draft opened, the hand-over recorded", async () => {
    const { transport, history } = documentBackend((saved) => quote(saved), {
      read_original_bytes: () => [37, 80, 68, 70],
      email_attachment_names: () => ({ document: "Angebot_AN-1.pdf", xrechnung: null, reminder: null }),
      archive_legal_document: () => "f00d",
      system_share_capability: () => false,
      stage_documents: () => ["/tmp/stage/Angebot_AN-1.pdf", "/tmp/stage/AGB.pdf"],
      "plugin:opener|reveal_item_in_dir": () => null,
      "plugin:opener|open_url": () => null,
    });
    const outcome = await prepareInMailApp(startDraft(quote(), status, withTerms), { readOnly: false });
    expect(outcome).toEqual({ ok: true, message: "Der Mail-Entwurf ist geöffnet. Hängen Sie aus dem geöffneten Ordner an: Angebot_AN-1.pdf, AGB.pdf" });
    const [{ request }] = transport.callsOf("stage_documents") as { request: { attachments: { fileName: string }[]; body: string } }[];
    expect(request.attachments.map((file) => file.fileName)).toEqual(["Angebot_AN-1.pdf", "AGB.pdf"]);
    expect(transport.callsOf("plugin:opener|reveal_item_in_dir")).toHaveLength(1);
    expect(String((transport.callsOf("plugin:opener|open_url")[0] as { url: string }).url)).toMatch(/^mailto:a%40kunde\.de\?subject=Angebot%20AN-1&body=/);
    expect(history()).toEqual([expect.objectContaining({ status: "prepared", channel: "mailto", type: "quote", legalDocuments: [{ name: "AGB", sha256: "f00d" }] })]);
    expect(transport.callsOf("send_invoice_email")).toHaveLength(0);
  });

  it("records a failed hand-over and names its error", async () => {
    const { history } = documentBackend((saved) => ({ ...(quote(saved) as object), originalPath: null }), {});
    const outcome = await prepareInMailApp({ ...startDraft(quote(), status), legalDocuments: [] }, { readOnly: false });
    expect(outcome).toEqual({ ok: false, message: "Die Mail ließ sich nicht vorbereiten: Die erzeugte Rechnungs-PDF fehlt." });
    expect(history()).toEqual([expect.objectContaining({ status: "failed", error: "Die erzeugte Rechnungs-PDF fehlt." })]);
  });

  it("names the newest attempt in the composer's chip: a failed mail, a sent dunning letter", () => {
    const mail = (status: string, createdAt: string, extra = {}) => ({ id: createdAt, type: "invoice", status, channel: "smtp", createdAt, ...extra });
    render(<DeliveryChip history={[mail("prepared", "2026-03-01T10:00:00Z"), mail("failed", "2026-03-01T10:00:05Z")]} />);
    expect(screen.getByText("E-Mail fehlgeschlagen").className).toBe("chip chip-urgent");
    render(<DeliveryChip history={[mail("failed", "2026-03-01T10:00:05Z"), mail("sent", "2026-03-09T08:00:00Z", { type: "reminder", reminderKind: "dunning" })]} />);
    expect(screen.getByText("Mahnung versendet")).toBeTruthy();
    const { container } = render(<DeliveryChip history={[]} />);
    expect(container.textContent).toBe("");
  });

  it("reviews a quote with its terms ticked and the decision buttons named, and hands it to the mail program", async () => {
    const { history } = documentBackend((saved) => quote(saved), {
      mail_accounts_status: () => status,
      read_original_bytes: () => [37, 80, 68, 70],
      email_attachment_names: () => ({ document: "Angebot_AN-1.pdf", xrechnung: null, reminder: null }),
      archive_legal_document: () => "f00d",
      system_share_capability: () => true,
      share_documents: () => true,
    });
    await mailAccounts.retry();
    const previews: Blob[] = [];
    URL.createObjectURL = (blob: Blob) => (previews.push(blob), `blob:preview-${previews.length}`);
    URL.revokeObjectURL = () => {};
    const value = shell({ snapshot: { settings: { storageRoot: "/w", invoiceProfile: withTerms } } as unknown as WorkspaceSnapshot });
    const onClose = vi.fn();
    withShell(<MailReview receipt={quote()} onClose={onClose} />, value);
    const dialog = await screen.findByRole("dialog", { name: "E-Mail prüfen" });
    expect((within(dialog).getByRole("checkbox", { name: /^AGB\.pdf/ }) as HTMLInputElement).checked).toBe(true);
    expect(within(dialog).getByText(/Schaltflächen „Annehmen“ und „Ablehnen“/)).toBeTruthy();
    const html = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(previews.at(-1)!);
    });
    expect(html).toContain(">Annehmen</a>");
    fireEvent.click(within(dialog).getByRole("button", { name: "In Mail-App vorbereiten" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(value.notify).toHaveBeenCalledWith("Die Mail wurde an das Mail-Programm übergeben.", expect.anything());
    expect(history()).toEqual([expect.objectContaining({ status: "prepared", channel: "system-share" })]);
  });

  it("only hands the mail over in read-only mode, archiving and recording nothing", async () => {
    const { transport, history } = documentBackend((saved) => quote(saved), {
      mail_accounts_status: () => status,
      read_original_bytes: () => [37, 80, 68, 70],
      email_attachment_names: () => ({ document: "Angebot_AN-1.pdf", xrechnung: null, reminder: null }),
      system_share_capability: () => true,
      share_documents: () => true,
    });
    await mailAccounts.retry();
    URL.createObjectURL = () => "blob:preview";
    URL.revokeObjectURL = () => {};
    const value = shell({ snapshot: { settings: { storageRoot: "/w", invoiceProfile: withTerms } } as unknown as WorkspaceSnapshot });
    const onClose = vi.fn();
    render(<ShellContext.Provider value={value}><ReadOnlyContext.Provider value={true}>
      <MailReview receipt={quote()} onClose={onClose} />
    </ReadOnlyContext.Provider></ShellContext.Provider>);
    const dialog = await screen.findByRole("dialog", { name: "E-Mail prüfen" });
    expect(within(dialog).queryByRole("button", { name: "Jetzt senden" })).toBeNull();
    expect(within(dialog).getByText(/Im Nur-Lesen-Modus wird nichts gesendet/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "In Mail-App vorbereiten" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [{ request }] = transport.callsOf("share_documents") as { request: { attachments: { fileName: string }[] } }[];
    expect(request.attachments.map((file) => file.fileName)).toEqual(["Angebot_AN-1.pdf", "AGB.pdf"]);
    expect(transport.callsOf("archive_legal_document")).toHaveLength(0);
    expect(history()).toEqual([]);
  });

  it("opens no reminder for a paid invoice or one whose payments conflict", async () => {
    const { transport } = documentBackend(() => issued([]), { mail_accounts_status: () => status });
    const value = shell();
    withShell(<MailHost />, value);
    openMailReview("r1", { remainingCents: 0, conflicted: false });
    openMailReview("r1", { remainingCents: 5000, conflicted: true });
    expect(value.notify).toHaveBeenCalledWith("Diese Rechnung ist bereits bezahlt.", { level: "info", target: { kind: "receipt", id: "r1" } });
    expect(value.notify).toHaveBeenCalledWith("Die Zahlungen dieser Rechnung widersprechen sich. Klären Sie sie, bevor Sie erinnern.", expect.anything());
    expect(transport.callsOf("receipt_context")).toHaveLength(0);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("marks one document as sent by hand, and every unsent one the search lists", async () => {
    const { transport, history } = documentBackend((saved) => issued(saved), {
      mark_invoices_sent: () => 3,
    });
    const value = shell();
    await markSent(value, "r1", () => new Date("2026-03-10T09:00:00Z"));
    expect(history()).toEqual([expect.objectContaining({ type: "invoice", status: "sent", channel: "manual", createdAt: "2026-03-10T09:00:00.000Z" })]);
    expect(value.notify).toHaveBeenCalledWith("Als versendet vermerkt.", { level: "success", target: { kind: "receipt", id: "r1" } });
    await markAllSent(value, "Kunde");
    expect(transport.callsOf("mark_invoices_sent")).toEqual([{ search: "Kunde" }]);
    expect(value.notify).toHaveBeenLastCalledWith("3 Dokumente als versendet vermerkt.", expect.anything());
    expect(value.reload).toHaveBeenCalledTimes(2);
  });

  it("shows each attempt once in the sent log, in its newest state", () => {
    const entry = (status: string, createdAt: string) => ({ attemptId: "k", receiptId: "r", kind: "invoice", status, createdAt });
    expect(latestPerAttempt([entry("sent", "2026-03-01T10:00:02Z"), entry("prepared", "2026-03-01T10:00:00Z")]).map((e) => e.status)).toEqual(["sent"]);
  });

  it("asks the advisor once for the export details, greeting the contact or everyone", () => {
    expect(detailsRequestSubject("Jana Weber")).toBe("Angaben für den Buchhaltungsexport – Jana Weber");
    const body = detailsRequestBody("", "Jana Weber");
    expect(body.startsWith("Sehr geehrte Damen und Herren,\n\nich nutze für meine vorbereitende Buchhaltung jetzt Moraven.")).toBe(true);
    expect(body).toContain("- Beraternummer\n- Mandantennummer\n- Kontenrahmen (SKR 03 oder SKR 04)\n");
    expect(body.endsWith("Herzlichen Dank im Voraus.\n\nFreundliche Grüße\nJana Weber")).toBe(true);
    expect(withFirstParagraph(body, requestGreeting("Frau Kern")).startsWith("Guten Tag Frau Kern,\n\nich nutze")).toBe(true);
  });
});
