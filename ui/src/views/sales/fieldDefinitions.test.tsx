import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { CustomFieldDefinition } from "../../documents/model";
import { FieldDefinitions, moved, withEnglishGroup } from "./FieldDefinitions";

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
});
