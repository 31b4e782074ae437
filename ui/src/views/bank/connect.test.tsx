import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { BankView } from "./BankView";
import { connectable, germanBankCode, groupedIban, newIbans } from "./connections";

const counts = { open: 0, awaiting: 0, assigned: 0, private: 0, ignored: 0 };
const giro = { id: "acc", name: "Giro", iban: "DE02120300000000202051", startDate: "2025-01-01", counts, balances: {} };
const imported = (added: number) => ({ added, known: 0, beforeStart: 0, skippedPending: 0, skippedForeign: 0 });
const PIN = "Geheim-4711";

function shell(patch: Partial<ShellValue> = {}): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w" } } as WorkspaceSnapshot, dataVersion: "1", today: "2025-03-10", currentYear: "2025", view: "bank", section: null,
    navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(),
    openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(), ...patch,
  };
}

function bank(accounts: unknown[], handlers: Record<string, (args: never) => unknown>, connected: Record<string, string> = {}) {
  return new FakeTransport({
    bank_overview: () => ({ accounts, rules: [], bookings: [], needsReceipt: [] }),
    bank_lines: () => ({ items: [], totalItems: 0, counts }),
    bank_connections: () => ({ accounts: connected, fints: true, bridge: { bankCode: "92020000", url: "https://bridge.example/fints" }, releases: [] }),
    fints_bank: ({ bankCode }: { bankCode: string }) => (bankCode === "12030000" ? { name: "Deutsche Kreditbank Berlin", url: "https://fints.dkb.de/fints" } : null),
    ...handlers,
  } as Record<string, (args: never) => unknown> as never);
}

// These conversations take several answers in a row; a busy machine needs more than the default second.
configure({ asyncUtilTimeout: 5000 });

const argsOf = (transport: FakeTransport, command: string) => transport.calls.filter((call) => call.command === command).map((call) => call.args);

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => setTransport(new FakeTransport()));

describe("online banking rules", () => {
  it("takes the bank code from German IBANs only and groups IBANs by four", () => {
    expect(germanBankCode("de02 1203 0000 0000 2020 51")).toBe("12030000");
    expect(germanBankCode("AT611904300234573201")).toBeNull();
    expect(groupedIban("DE89370400440532013000")).toBe("DE89 3704 0044 0532 0130 00");
    expect(newIbans(["DE02120300000000202051", "DE89 3704 0044 0532 0130 00"], [giro as never])).toEqual(["DE89370400440532013000"]);
  });

  it("offers connecting for open, unconnected accounts with an IBAN the bank or Qonto can serve", () => {
    const online = { accounts: {}, fints: true, releases: [] };
    const cases: [Partial<typeof giro> & { closed?: boolean }, typeof online & { bridge?: { bankCode: string; url: string } }, boolean, boolean][] = [
      [{}, online, false, true],
      [{ closed: true }, online, true, false],
      [{ iban: undefined }, online, true, false],
      [{ iban: "AT611904300234573201" }, online, false, false],
      [{ iban: "AT611904300234573201" }, { ...online, bridge: { bankCode: "92020000", url: "x" } }, false, true],
      [{ iban: "AT611904300234573201" }, { ...online, fints: false }, true, true],
      [{}, { ...online, accounts: { acc: "fints" } } as never, true, false],
    ];
    for (const [patch, connections, qonto, expected] of cases) expect(connectable({ ...giro, ...patch } as never, connections, qonto)).toBe(expected);
  });
});

describe("connecting in the bank view", () => {
  it("adds an account with online banking, answers the method and a decoupled release, and adds the further account of the login", async () => {
    let polls = 0;
    const saved: unknown[] = [];
    const transport = bank([], {
      save_bank_account: ({ account }: { account: { name: string } }) => {
        saved.push(account);
        return { id: saved.length === 1 ? "new" : "second", name: account.name };
      },
      connect_bank: () => ({ kind: "methods", methods: [{ function: "921", name: "pushTAN" }, { function: "942", name: "App-Freigabe" }], preferred: "942" }),
      choose_bank_tan_method: () => ({ kind: "tan", text: "Bitte Auftrag freigeben", decoupled: true, again: false, onlyMethod: false }),
      continue_bank_fetch: () => (++polls === 1
        ? { kind: "tan", text: "Bitte Auftrag freigeben", decoupled: true, again: true, onlyMethod: false }
        : { kind: "done", imported: imported(2), ibans: ["DE02120300000000202051", "DE89370400440532013000"] }),
      share_bank_login: () => null,
      record_diagnostic_event: () => ({}),
    });
    setTransport(transport);
    const value = shell();
    render(<ShellContext.Provider value={value}><BankView /></ShellContext.Provider>);
    fireEvent.click((await screen.findAllByRole("button", { name: "Konto hinzufügen" }))[0]!);
    fireEvent.click(within(screen.getByRole("dialog")).getByLabelText("Online-Banking verbinden"));
    fireEvent.click(screen.getByRole("button", { name: "Weiter" }));
    const form = screen.getByRole("dialog", { name: "Konto mit Online-Banking hinzufügen" });
    fireEvent.change(within(form).getByLabelText("IBAN *"), { target: { value: "DE02 1203 0000 0000 2020 51" } });
    expect(await within(form).findByText(/Deutsche Kreditbank Berlin/)).toBeTruthy();
    fireEvent.change(within(form).getByLabelText("Anmeldename *"), { target: { value: "kunde" } });
    fireEvent.change(within(form).getByLabelText("PIN *"), { target: { value: PIN } });
    fireEvent.click(within(form).getByRole("button", { name: "Verbinden und abrufen" }));

    const methods = await screen.findByRole("dialog", { name: "Umsätze abrufen" });
    expect((within(methods).getByLabelText("App-Freigabe") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(within(methods).getByRole("button", { name: "Auswählen" }));
    await screen.findByText(/Gib den Abruf in der App deiner Bank frei/);
    fireEvent.click(screen.getByRole("button", { name: "Weiter" }));
    expect(await screen.findByText(/Die Bank sieht noch keine Freigabe/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Weiter" }));

    const more = await screen.findByRole("dialog", { name: "Weitere Konten gefunden" });
    expect(within(more).getByText("DE89 3704 0044 0532 0130 00")).toBeTruthy();
    fireEvent.click(within(more).getByRole("button", { name: "1 Konto hinzufügen" }));
    await waitFor(() => expect(value.notify).toHaveBeenCalledWith("1 Konto hinzugefügt.", expect.anything()));

    expect(saved).toEqual([
      { name: "Deutsche Kreditbank Berlin …2051", iban: "DE02120300000000202051", startDate: "2025-01-01", closed: false },
      { name: "Deutsche Kreditbank Berlin …3000", iban: "DE89370400440532013000", startDate: "2025-01-01", closed: false },
    ]);
    expect(argsOf(transport, "connect_bank")).toEqual([{
      accountId: "new", access: { url: "https://fints.dkb.de/fints", bankCode: "12030000", user: "kunde", pin: PIN, customer: "" },
    }]);
    expect(argsOf(transport, "choose_bank_tan_method")).toEqual([{ accountId: "new", function: "942" }]);
    expect(argsOf(transport, "continue_bank_fetch")).toEqual([{ accountId: "new" }, { accountId: "new" }]);
    expect(argsOf(transport, "share_bank_login")).toEqual([{ from: "new", accountIds: ["second"] }]);
    expect(value.notify).toHaveBeenCalledWith("2 neue Umsätze importiert.", expect.objectContaining({ level: "success" }));
    // The PIN went to the bank's command and nowhere else.
    const elsewhere = transport.calls.filter((call) => call.command !== "connect_bank");
    expect(JSON.stringify(elsewhere)).not.toContain(PIN);
    expect(document.body.innerHTML).not.toContain(PIN);
    expect(JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage })).not.toContain(PIN);
  });

  it("clears the PIN after a refused attempt, offers the customer id and connects the saved account on the next try", async () => {
    let attempts = 0;
    const transport = bank([giro], {
      connect_bank: () => {
        attempts += 1;
        if (attempts === 1) throw "PIN falsch";
        return { kind: "done", imported: imported(0), ibans: [], notice: "Keine Umsätze" };
      },
    });
    setTransport(transport);
    const value = shell();
    render(<ShellContext.Provider value={value}><BankView /></ShellContext.Provider>);
    fireEvent.click(await screen.findByRole("button", { name: "„Giro“ verbinden" }));
    const form = screen.getByRole("dialog", { name: "Online-Banking verbinden" });
    expect(within(form).queryByLabelText("IBAN *")).toBeNull();
    await within(form).findByText(/Deutsche Kreditbank Berlin/);
    expect(within(form).queryByLabelText("Kunden-ID")).toBeNull();
    fireEvent.change(within(form).getByLabelText("Anmeldename *"), { target: { value: "kunde" } });
    fireEvent.change(within(form).getByLabelText("PIN *"), { target: { value: PIN } });
    fireEvent.click(within(form).getByRole("button", { name: "Verbinden und abrufen" }));
    await waitFor(() => expect(value.notify).toHaveBeenCalledWith("PIN falsch", expect.objectContaining({ level: "error" })));
    expect((within(form).getByLabelText("PIN *") as HTMLInputElement).value).toBe("");
    expect(within(form).getByLabelText("Kunden-ID")).toBeTruthy();
    expect((within(form).getByRole("button", { name: "Verbinden und abrufen" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(form).getByLabelText("PIN *"), { target: { value: "1234" } });
    fireEvent.click(within(form).getByRole("button", { name: "Verbinden und abrufen" }));
    await waitFor(() => expect(value.notify).toHaveBeenCalledWith("Keine neuen Umsätze. Die Bank meldet: Keine Umsätze", expect.objectContaining({ level: "info" })));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(argsOf(transport, "connect_bank").map((args) => (args as { accountId: string }).accountId)).toEqual(["acc", "acc"]);
  });

  it("shows the TAN challenge image through a blob URL, sends the typed TAN once and ends the conversation when closed", async () => {
    const created: Blob[] = [];
    const originalCreate = URL.createObjectURL;
    const originalRevoke = URL.revokeObjectURL;
    URL.createObjectURL = (blob: Blob) => {
      created.push(blob);
      return `blob:tan-${created.length}`;
    };
    URL.revokeObjectURL = () => {};
    try {
      const transport = bank([giro], {
        fetch_bank_lines: () => ({ kind: "tan", text: "TAN für den Abruf", image: "data:image/png;base64,iVBORw0KGgo=", decoupled: false, again: false, onlyMethod: true }),
        continue_bank_fetch: () => ({ kind: "tan", text: "Noch eine TAN", decoupled: false, again: false, onlyMethod: true }),
        cancel_bank_fetch: () => null,
      }, { acc: "fints" });
      setTransport(transport);
      render(<ShellContext.Provider value={shell()}><BankView /></ShellContext.Provider>);
      fireEvent.click(await screen.findByRole("button", { name: "Umsätze abrufen" }));
      const dialog = await screen.findByRole("dialog", { name: "Umsätze abrufen" });
      const image = await within(dialog).findByRole("img", { name: "Grafik der Bank für die TAN" });
      expect(image.getAttribute("src")).toBe("blob:tan-1");
      expect(created[0]!.type).toBe("image/png");
      expect(within(dialog).queryByRole("button", { name: "Anderes TAN-Verfahren" })).toBeNull();
      expect(within(dialog).getByText("Deine Bank bietet nur dieses TAN-Verfahren an.")).toBeTruthy();
      const field = within(dialog).getByLabelText("TAN") as HTMLInputElement;
      fireEvent.change(field, { target: { value: "123456" } });
      fireEvent.click(within(dialog).getByRole("button", { name: "TAN senden" }));
      await screen.findByText("Noch eine TAN");
      const next = screen.getByRole("dialog", { name: "Umsätze abrufen" });
      expect((within(next).getByLabelText("TAN") as HTMLInputElement).value).toBe("");
      fireEvent.click(within(next).getByRole("button", { name: "Abbrechen" }));
      await waitFor(() => expect(argsOf(transport, "cancel_bank_fetch")).toEqual([{ accountId: "acc" }]));
      expect(argsOf(transport, "continue_bank_fetch")).toEqual([{ accountId: "acc", tan: "123456" }]);
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.body.innerHTML).not.toContain("123456");
    } finally {
      URL.createObjectURL = originalCreate;
      URL.revokeObjectURL = originalRevoke;
    }
  });

  it("never offers PayPal and connects Qonto with login and secret key as one key", async () => {
    const transport = bank([{ ...giro, iban: "FR7630001007941234567890185" }], {
      connect_qonto: () => ({ kind: "done", imported: imported(1), ibans: [] }),
    });
    setTransport(transport);
    render(<ShellContext.Provider value={shell()}><BankView /></ShellContext.Provider>);
    fireEvent.click((await screen.findAllByRole("button", { name: "Konto hinzufügen" }))[0]!);
    expect(within(screen.getByRole("dialog")).queryByText(/PayPal/)).toBeNull();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Abbrechen" }));
    fireEvent.click(await screen.findByRole("button", { name: "„Giro“ verbinden" }));
    const form = screen.getByRole("dialog", { name: "Online-Banking verbinden" });
    fireEvent.click(within(form).getByRole("button", { name: "Qonto" }));
    fireEvent.change(within(form).getByLabelText("Login (Organisations-Kennung) *"), { target: { value: "firma-1234" } });
    fireEvent.change(within(form).getByLabelText("Geheimer Schlüssel *"), { target: { value: "s3cr3t" } });
    fireEvent.click(within(form).getByRole("button", { name: "Verbinden und abrufen" }));
    await waitFor(() => expect(argsOf(transport, "connect_qonto")).toEqual([{ accountId: "acc", key: "firma-1234:s3cr3t" }]));
  });
});
