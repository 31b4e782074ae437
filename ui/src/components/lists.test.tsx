import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { ListRow, PagingBar, chooseYear, offeredYears, pageRange, pagingHidden, usePagedList, type RowAction } from "./Lists";
import { NumberField } from "./NumberField";

describe("paging", () => {
  it.each([
    [25, 25, true],
    [26, 25, false],
    [0, 25, true],
    [0, 1, true],
    [10, 5, false],
  ])("%i entries at page size %i hide the bar: %s", (total, size, hidden) => {
    expect(pagingHidden(total, size)).toBe(hidden);
  });

  it("shows 1–25 von 26 and two pages for 26 entries", () => {
    render(<PagingBar page={0} pageSize={25} totalItems={26} onPageChange={() => {}} onPageSizeChange={() => {}} />);
    expect(screen.getByRole("navigation", { name: "Seitennavigation" }).textContent).toContain("1–25 von 26");
    expect(screen.getByText("Seite 1 von 2")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Vorherige Seite" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Nächste Seite" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("counts an empty list from 0", () => {
    expect(pageRange(0, 25, 0)).toEqual({ start: 0, end: 0 });
    expect(pageRange(1, 25, 26)).toEqual({ start: 26, end: 26 });
  });

  it("refuses a custom page size of 1,001 with the maximum message and keeps the size", () => {
    const onSize = vi.fn();
    render(<PagingBar page={0} pageSize={25} totalItems={300} onPageChange={() => {}} onPageSizeChange={onSize} />);
    fireEvent.change(screen.getByRole("combobox", { name: "Einträge pro Seite" }), { target: { value: "custom" } });
    const field = screen.getByRole("textbox", { name: "Eigene Anzahl pro Seite" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "1001" } });
    expect(field.validationMessage).toBe("Der Wert darf höchstens 1000 betragen.");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(onSize).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: "40" } });
    expect(onSize).toHaveBeenCalledWith(40);
  });

  it("moves to the last page when the list shrank", () => {
    const onPage = vi.fn();
    render(<PagingBar page={5} pageSize={25} totalItems={60} onPageChange={onPage} onPageSizeChange={() => {}} />);
    expect(onPage).toHaveBeenCalledWith(2);
  });

  it("pages a list held in the interface and returns to the first page when the filter changes", () => {
    const items = Array.from({ length: 60 }, (_, i) => i);
    let last: ReturnType<typeof usePagedList<number>> | null = null;
    function Probe({ filter }: { filter: string }) {
      last = usePagedList(items, filter);
      return null;
    }
    const { rerender } = render(<Probe filter="a" />);
    act(() => last!.paging.onPageChange(2));
    expect(last!.items).toEqual(items.slice(50, 60));
    rerender(<Probe filter="b" />);
    expect(last!.paging.page).toBe(0);
    act(() => last!.paging.onPageChange(9));
    expect(last!.paging.page).toBe(2);
  });
});

describe("year period", () => {
  it("moves the end along when the start is chosen after it, and back", () => {
    expect(chooseYear({ mode: "range", from: "2022", to: "2024" }, "from", "2026")).toEqual({ mode: "range", from: "2026", to: "2026" });
    expect(chooseYear({ mode: "range", from: "2025", to: "2026" }, "to", "2023")).toEqual({ mode: "range", from: "2023", to: "2023" });
  });

  it("offers the current year, both ends and the given years, newest first, without duplicates", () => {
    expect(offeredYears("2026", { mode: "range", from: "2023", to: "" }, ["2024", "2023", ""])).toEqual(["2026", "2024", "2023"]);
  });
});

function Rows({ onDelete, onPreview }: { onDelete: (i: number) => void; onPreview: (i: number) => void }) {
  const actions = (i: number): RowAction[] => [
    { label: "Original ansehen", onSelect: () => onPreview(i), shortcut: "listPreview" },
    { label: "In den Papierkorb", onSelect: () => onDelete(i), shortcut: "listDelete", danger: true },
  ];
  return (
    <div>
      {[0, 1, 2].map((i) => (
        <ListRow key={i} label={`Beleg ${i}`} actions={actions(i)}>
          <button type="button">Öffnen {i}</button>
          <button type="button">Zweiter {i}</button>
        </ListRow>
      ))}
    </div>
  );
}

describe("list rows", () => {
  it("move the focus with the arrow keys and stay put at the last row", () => {
    render(<Rows onDelete={() => {}} onPreview={() => {}} />);
    const first = screen.getByText("Öffnen 0");
    first.focus();
    fireEvent.keyDown(first, { key: "ArrowDown" });
    expect(document.activeElement).toBe(screen.getByText("Öffnen 1"));
    const last = screen.getByText("Öffnen 2");
    last.focus();
    fireEvent.keyDown(last, { key: "ArrowDown" });
    expect(document.activeElement).toBe(last);
  });

  it("preview with Space only on the first button, but trash with Delete anywhere", () => {
    const onDelete = vi.fn();
    const onPreview = vi.fn();
    render(<Rows onDelete={onDelete} onPreview={onPreview} />);
    fireEvent.keyDown(screen.getByText("Zweiter 1"), { key: " " });
    expect(onPreview).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByText("Öffnen 1"), { key: " " });
    expect(onPreview).toHaveBeenCalledWith(1);
    fireEvent.keyDown(screen.getByText("Zweiter 1"), { key: "Delete" });
    expect(onDelete).toHaveBeenCalledWith(1);
  });

  it("open their menu from the trigger, show shortcut labels and close on Escape", () => {
    render(<Rows onDelete={() => {}} onPreview={() => {}} />);
    const trigger = screen.getByRole("button", { name: "Beleg 0" });
    fireEvent.click(trigger);
    const menu = screen.getByRole("menu");
    expect(menu.querySelector("kbd")?.textContent).toBe("Leertaste");
    expect(document.activeElement?.textContent).toContain("Original ansehen");
    fireEvent.keyDown(menu, { key: "ArrowUp" });
    expect(document.activeElement?.textContent).toContain("In den Papierkorb");
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it("open on a long press but not when the finger moved 11 pixels", () => {
    vi.useFakeTimers();
    render(<Rows onDelete={() => {}} onPreview={() => {}} />);
    const row = screen.getAllByRole("group")[0]!;
    fireEvent.pointerDown(row, { pointerType: "touch", clientX: 100, clientY: 100 });
    fireEvent.pointerMove(row, { pointerType: "touch", clientX: 111, clientY: 100 });
    act(() => void vi.advanceTimersByTime(600));
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.pointerDown(row, { pointerType: "touch", clientX: 100, clientY: 100 });
    fireEvent.pointerMove(row, { pointerType: "touch", clientX: 105, clientY: 108 });
    act(() => void vi.advanceTimersByTime(600));
    expect(screen.getByRole("menu")).toBeTruthy();
    vi.useRealTimers();
  });
});

function AmountField(props: { initial?: number | null; emptyWhenZero?: boolean; min?: number; onValue?: (v: number) => void }) {
  const [value, setValue] = useState<number | null | undefined>(props.initial);
  return (
    <>
      <NumberField aria-label="Betrag" value={value} emptyWhenZero={props.emptyWhenZero} min={props.min} minimumFractionDigits={2}
                   onValueChange={(v) => {
                     setValue(v);
                     props.onValue?.(v);
                   }} />
      <output>{String(value)}</output>
    </>
  );
}

describe("number field", () => {
  it("leaves the field unchanged when a letter is typed", () => {
    render(<AmountField initial={12} />);
    const field = screen.getByRole("textbox", { name: "Betrag" }) as HTMLInputElement;
    expect(field.value).toBe("12,00");
    fireEvent.change(field, { target: { value: "12,00x" } });
    expect(field.value).toBe("12,00");
  });

  it("reformats 1.234,50 as 1234,50 when the field is left", () => {
    render(<AmountField initial={null} />);
    const field = screen.getByRole("textbox", { name: "Betrag" }) as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "1.234,50" } });
    expect(screen.getByText("1234.5")).toBeTruthy();
    fireEvent.blur(field);
    expect(field.value).toBe("1234,50");
  });

  it("shows 0 as empty with emptyWhenZero and sets 0 when emptied and left", () => {
    const onValue = vi.fn();
    render(<AmountField initial={0} emptyWhenZero onValue={onValue} />);
    const field = screen.getByRole("textbox", { name: "Betrag" }) as HTMLInputElement;
    expect(field.value).toBe("");
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "5" } });
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    expect(onValue).toHaveBeenLastCalledWith(0);
  });

  it("keeps a value below the minimum away from the form and says why", () => {
    const onValue = vi.fn();
    render(<AmountField initial={5} min={1} onValue={onValue} />);
    const field = screen.getByRole("textbox", { name: "Betrag" }) as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "0,5" } });
    expect(onValue).not.toHaveBeenCalled();
    expect(field.validationMessage).toBe("Der Wert muss mindestens 1,00 betragen.");
    fireEvent.blur(field);
    expect(field.value).toBe("0,5");
  });
});
