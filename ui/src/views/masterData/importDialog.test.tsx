import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ImportDialog, skippedList, withOpenRoles, type MasterImport } from "./ImportDialog";

const found = (patch: Partial<MasterImport> = {}): MasterImport => ({
  partners: [{ id: "a", name: "Atelier Blau" }, { id: "b", name: "Druckerei Rot", role: "supplier" }], services: [{ id: "s", description: "Beratung" }],
  existing: 2, skipped: [], openRoles: [0], ...patch,
});

describe("the import of partners and services", () => {
  it("sets the chosen role on the partners the file left open and imports them with the services", () => {
    const onImport = vi.fn();
    render(<ImportDialog found={found()} busy={false} onImport={onImport} onClose={vi.fn()} />);
    expect(screen.getByText("2 Geschäftspartner")).toBeTruthy();
    expect(screen.getByText("1 Leistung")).toBeTruthy();
    expect(screen.getByText("2 Einträge gibt es schon")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Das sind"), { target: { value: "both" } });
    fireEvent.click(screen.getByRole("button", { name: "Importieren" }));
    expect(onImport.mock.calls[0][0].map((partner: { role?: string }) => partner.role)).toEqual(["both", "supplier"]);
    expect(onImport.mock.calls[0][1]).toEqual([{ id: "s", description: "Beratung" }]);
  });

  it("shows only what exists when nothing is new, with the import disabled", () => {
    render(<ImportDialog found={found({ partners: [], services: [], openRoles: [], existing: 3 })} busy={false} onImport={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByText("3 Einträge gibt es schon")).toBeTruthy();
    expect(screen.getByText("Die Datei enthält nichts Neues.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Importieren" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByLabelText("Das sind")).toBeNull();
  });

  it("names the first twelve skipped rows", () => {
    const rows = Array.from({ length: 14 }, (_, index) => `Zeile ${index + 2}`);
    expect(skippedList(rows)).toBe(`${rows.slice(0, 12).join(", ")}, …`);
    expect(skippedList(["Zeile 3"])).toBe("Zeile 3");
    expect(withOpenRoles(found({ openRoles: [] }), "supplier").map((partner) => partner.role)).toEqual([undefined, "supplier"]);
  });
});
