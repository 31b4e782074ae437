import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type CommandArgs } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { AccountingEditor } from "./AccountingEditor";
import { casesOf, standardTaken, withCaseAccount } from "./DatevDetails";

const profile = { taxModel: "standard", chartOfAccounts: "SKR03", bankAccount: "1200", euerFields: { Marketing: "Werbung" } };

function shell(): ShellValue {
  const snapshot = { settings: { storageRoot: "/w", accountingProfile: profile }, openEuerLines: ["Marketing", "Software"] } as unknown as WorkspaceSnapshot;
  return {
    snapshot, dataVersion: "1", today: "2025-03-10", currentYear: "2025", view: "settings", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(),
    reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(),
    setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

afterEach(() => setTransport(new FakeTransport()));

describe("the DATEV details and EÜR lines of the accounting profile", () => {
  it("asks for the open EÜR lines before saving and stores the chosen ones", async () => {
    const transport = new FakeTransport({ update_settings: () => ({ settings: { storageRoot: "/w" } }), elster_tax_offices: () => [] });
    setTransport(transport);
    const onClose = vi.fn();
    render(<ShellContext.Provider value={shell()}><AccountingEditor onClose={onClose} /></ShellContext.Provider>);
    const line = (category: string) => document.querySelector<HTMLInputElement>(`[data-field="euerFields/${category}"] input`)!;
    const marketing = line("Marketing");
    expect(marketing.getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText("Dieser Text nennt keine Kennzahl der Anlage EÜR. Wähle eine Zeile.")).toBeTruthy();
    expect(screen.getByText("Für diese Kategorie ist noch keine Zeile der Anlage EÜR gewählt.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Profil speichern" }));
    expect(transport.callsOf("update_settings")).toHaveLength(0);
    fireEvent.change(marketing, { target: { value: "Kz 224 – Werbekosten (z. B. Inserate, Werbespots, Plakate)" } });
    fireEvent.change(line("Software"), { target: { value: "Kz 228 – Laufende EDV-Kosten (z. B. Beratung, Wartung, Reparatur)" } });
    fireEvent.click(screen.getByRole("button", { name: "Profil speichern" }));
    await waitFor(() => expect(transport.callsOf("update_settings")).toHaveLength(1));
    const saved = ((transport.callsOf("update_settings")[0] as CommandArgs).settings as { accountingProfile: { euerFields: Record<string, string> } }).accountingProfile;
    expect(Object.keys(saved.euerFields).sort()).toEqual(["Marketing", "Software"]);
  });

  it("stores a tax key as digits or as the automatic account", () => {
    setTransport(new FakeTransport({ elster_tax_offices: () => [] }));
    render(<ShellContext.Provider value={shell()}><AccountingEditor onClose={vi.fn()} /></ShellContext.Provider>);
    const row = screen.getAllByRole("row").find((candidate) => candidate.getAttribute("data-field") === "taxKeys/income:standard-19")!;
    const key = within(row).getByRole("textbox") as HTMLInputElement;
    fireEvent.change(key, { target: { value: "3a" } });
    expect(key.value).toBe("3");
    fireEvent.click(within(row).getByRole("checkbox", { name: "Automatikkonto" }));
    expect(key.disabled).toBe(true);
    expect(key.value).toBe("");
  });

  it("keeps a case account map only while it holds an account, and reports what the standard filled", () => {
    expect(withCaseAccount({}, "Software", "expense:standard-19", "4964")).toEqual({ Software: { "expense:standard-19": "4964" } });
    expect(withCaseAccount({ Software: { "expense:standard-19": "4964" } }, "Software", "expense:standard-19", "")).toEqual({});
    expect(casesOf("income", false)).not.toContain("income:margin-19");
    expect(casesOf("income", true)).toContain("income:margin-19");
    const { taken, open } = standardTaken({ categoryAccounts: { Software: "4964" }, clearingAccount: "" },
      { categoryAccounts: { Software: "4964", Büro: "4930" }, taxKeys: { "income:standard-19": "3" }, bankAccount: "1200", clearingAccount: "" });
    expect(taken).toEqual(["1 Kategoriekonto", "1 Steuerschlüssel", "das Bankkonto"]);
    expect(open).toContain("Verrechnungskonto");
    expect(open).not.toContain("Büro");
  });
});
