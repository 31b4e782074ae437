import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { CustomFieldDefinition } from "../../documents/model";
import { FieldDefinitions, moved, presetDefinitions, withEnglishGroup } from "./FieldDefinitions";

const definition = (id: string, patch: Partial<CustomFieldDefinition> = {}): CustomFieldDefinition =>
  ({ id, label: id, labelEn: "", kind: "text", place: "after-lines", group: "", groupEn: "", ...patch });

describe("the profile's custom field definitions", () => {
  it("move within the list and rename an English group on all its fields", () => {
    const list = [definition("a"), definition("b"), definition("c")];
    expect(moved(list, 0, 1).map((entry) => entry.id)).toEqual(["b", "a", "c"]);
    expect(moved(list, 0, -1)).toBe(list);
    const grouped = [definition("a", { group: "Fahrzeug" }), definition("b", { group: "Fahrzeug" }), definition("c", { group: "Baustelle" })];
    expect(withEnglishGroup(grouped, "Fahrzeug", "Vehicle").map((entry) => entry.groupEn)).toEqual(["Vehicle", "Vehicle", ""]);
  });

  it("add an empty field that opens for editing and name the problems of the list", () => {
    const onChange = vi.fn();
    const always = Array.from({ length: 5 }, (_, index) => definition(`h${index}`, { place: "header", always: true }));
    const { rerender } = render(<FieldDefinitions definitions={always} english={false} onChange={onChange} />);
    expect(screen.getByRole("alert").textContent).toBe("Im Kopfbereich haben höchstens vier ausgefüllte Zusatzfelder Platz.");
    fireEvent.click(screen.getByRole("button", { name: "Feld hinzufügen" }));
    const added = onChange.mock.calls[0][0] as CustomFieldDefinition[];
    expect(added.at(-1)).toMatchObject({ label: "", kind: "text", place: "before-lines" });
    rerender(<FieldDefinitions definitions={[added.at(-1)!]} english={true} onChange={onChange} />);
    expect(screen.getByLabelText("Bezeichnung auf Englisch")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("Jedes Zusatzfeld braucht eine Bezeichnung.");
  });

  it("adds a suggested group of fields, on every new document when chosen, and not beyond thirty fields", () => {
    const vehicle = presetDefinitions("vehicle", true);
    expect(vehicle.map((d) => [d.label, d.labelEn, d.kind, d.unit ?? null, d.place, d.group, d.always])).toEqual([
      ["Marke und Modell", "Make and model", "text", null, "before-lines", "Fahrzeug", true], ["FIN", "VIN", "text", null, "before-lines", "Fahrzeug", true],
      ["Erstzulassung", "First registration", "date", null, "before-lines", "Fahrzeug", true], ["Kilometerstand", "Mileage", "number", "km", "before-lines", "Fahrzeug", true],
      ["Kennzeichen", "Registration number", "text", null, "before-lines", "Fahrzeug", true],
    ]);
    expect(new Set(vehicle.map((d) => d.id)).size).toBe(5);
    expect(presetDefinitions("order", false).every((d) => d.place === "header" && d.always === undefined)).toBe(true);
    const onChange = vi.fn();
    const { rerender } = render(<FieldDefinitions definitions={[]} english={false} onChange={onChange} />);
    fireEvent.change(screen.getByLabelText("Vorschlag"), { target: { value: "site" } });
    fireEvent.click(screen.getByRole("button", { name: "Vorschlag übernehmen" }));
    expect(onChange.mock.calls[0][0].map((d: CustomFieldDefinition) => d.label)).toEqual(["Bauvorhaben", "Ausführungsort", "Ausführungszeitraum"]);
    const many = Array.from({ length: 28 }, (_, i) => ({ ...vehicle[0]!, id: `f${i}` }));
    rerender(<FieldDefinitions definitions={many} english={false} onChange={onChange} />);
    expect((screen.getByRole("button", { name: "Vorschlag übernehmen" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
