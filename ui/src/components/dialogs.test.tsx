import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { ConfirmDialog, DialogFrame, BusyCounter, fieldsValid } from "./Dialog";
import { useUnsavedGuard } from "./Guard";
import { focusableElements } from "./modal";
import { LabelledTextField } from "./Forms";

beforeEach(() => {
  localStorage.clear();
  history.replaceState({ view: "inbox", section: null }, "");
});

function Stacked() {
  const [lower, setLower] = useState(true);
  const [upper, setUpper] = useState(true);
  return (
    <>
      {lower ? <DialogFrame title="Unten" onClose={() => setLower(false)} covered={upper}><button type="button">u</button></DialogFrame> : null}
      {upper ? <DialogFrame title="Oben" onClose={() => setUpper(false)}><button type="button">o</button></DialogFrame> : null}
    </>
  );
}

const back = () => act(async () => {
  history.back();
  await new Promise((resolve) => setTimeout(resolve, 30));
});

describe("dialog frame", () => {
  it("closes only the upper of two stacked dialogs on Back; the lower keeps its history entry", async () => {
    render(<Stacked />);
    expect(history.state.dialog).toBe(true);
    await back();
    // A busy machine may deliver the Back navigation later than the pause in back().
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Oben" })).toBeNull());
    expect(screen.getByRole("dialog", { name: "Unten" })).toBeTruthy();
    expect(history.state.dialog).toBe(true);
    await back();
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Unten" })).toBeNull());
  });

  it("ignores Escape while busy and closes on it otherwise", () => {
    const onClose = vi.fn();
    const { rerender } = render(<DialogFrame title="D" busy onClose={onClose} closeLabel="Schließen"><input aria-label="x" /></DialogFrame>);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Schließen" }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<DialogFrame title="D" onClose={onClose} closeLabel="Schließen"><input aria-label="x" /></DialogFrame>);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("clicks the save button on Ctrl+S and the primary one on Ctrl+Enter", () => {
    const save = vi.fn();
    const primary = vi.fn();
    render(
      <DialogFrame title="D" onClose={() => {}} footer={(
        <>
          <button type="button" data-shortcut="save" onClick={save}>Speichern</button>
          <button type="button" data-shortcut="primary" onClick={primary}>Ablegen</button>
        </>
      )}>x</DialogFrame>,
    );
    fireEvent.keyDown(document, { key: "s", ctrlKey: true });
    fireEvent.keyDown(document, { key: "Enter", ctrlKey: true });
    expect(save).toHaveBeenCalledOnce();
    expect(primary).toHaveBeenCalledOnce();
  });

  it("keeps Tab inside the dialog and sets the modal class while open", () => {
    const { unmount } = render(<DialogFrame title="D" onClose={() => {}}><button type="button">a</button><button type="button">b</button></DialogFrame>);
    expect(document.body.classList.contains("modal-open")).toBe(true);
    const [a, b] = [screen.getByText("a"), screen.getByText("b")];
    expect(document.activeElement).toBe(a);
    b.focus();
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(a);
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(b);
    unmount();
    expect(document.body.classList.contains("modal-open")).toBe(false);
  });

  it("counts only reachable controls as focusable", () => {
    document.body.innerHTML = `<div id="d"><button>a</button><button disabled>b</button><input type="hidden">
      <div hidden><button>c</button></div><details><summary>s</summary><button>inside</button></details>
      <span tabindex="-1">t</span><span tabindex="0">u</span></div>`;
    const names = focusableElements(document.getElementById("d")!).map((e) => e.textContent);
    expect(names).toEqual(["a", "s", "u"]);
    document.body.innerHTML = "";
  });
});

describe("confirm dialog", () => {
  it("focuses cancel, so Enter cancels", () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<ConfirmDialog title="Beleg entfernen?" description="Wirklich?" confirmLabel="In Papierkorb" destructive
                          onConfirm={onConfirm} onCancel={onCancel} />);
    const dialog = screen.getByRole("alertdialog", { name: "Beleg entfernen?" });
    expect(document.activeElement?.textContent).toBe("Abbrechen");
    expect(dialog.querySelector(".danger-button")?.textContent).toBe("In Papierkorb");
    (document.activeElement as HTMLButtonElement).click();
    expect(onCancel).toHaveBeenCalledOnce();
    expect(onConfirm).not.toHaveBeenCalled();
  });
});

describe("busy counter", () => {
  it("never goes below zero", () => {
    const busy = new BusyCounter();
    busy.set(false);
    busy.set(true);
    expect(busy.busy).toBe(true);
    busy.set(false);
    busy.set(false);
    expect(busy.busy).toBe(false);
  });
});

function Editor({ baseline, onClose }: { baseline?: string; onClose: () => void }) {
  const [value, setValue] = useState({ name: "Alt" });
  const guard = useUnsavedGuard({ value, onClose, baseline, persist: { key: "test-editor", restore: setValue } });
  return (
    <div>
      <LabelledTextField label="Name" value={value.name} onChange={(name) => setValue({ name })} />
      <button type="button" onClick={guard.close}>Schließen</button>
      <span>{guard.dirty ? "geändert" : "unverändert"}</span>
      {guard.element}
    </div>
  );
}

describe("unsaved-changes guard", () => {
  it("asks before closing a changed editor and closes a clean one directly", () => {
    const onClose = vi.fn();
    render(<Editor onClose={onClose} />);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Neu" } });
    fireEvent.click(screen.getByText("Schließen"));
    expect(screen.getByRole("alertdialog", { name: "Ungespeicherte Änderungen verwerfen?" })).toBeTruthy();
    fireEvent.click(screen.getByText("Änderungen verwerfen"));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("offers a stored draft with the same baseline after a crash, and ignores one of another baseline", async () => {
    localStorage.setItem("moraven.unsaved.test-editor", JSON.stringify({ baseline: '{"name":"Alt"}', value: '{"name":"Entwurf"}' }));
    const { unmount } = render(<Editor onClose={() => {}} />);
    expect(screen.getByRole("alertdialog", { name: "Entwurf wiederherstellen?" })).toBeTruthy();
    fireEvent.click(screen.getByText("Wiederherstellen"));
    await waitFor(() => expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Entwurf"));
    unmount();
    localStorage.setItem("moraven.unsaved.test-editor", JSON.stringify({ baseline: '{"name":"Anders"}', value: '{"name":"Entwurf"}' }));
    render(<Editor onClose={() => {}} />);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("stores the draft when the page becomes hidden while dirty", () => {
    render(<Editor onClose={() => {}} />);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Neu" } });
    vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(JSON.parse(localStorage.getItem("moraven.unsaved.test-editor")!)).toEqual({ baseline: '{"name":"Alt"}', value: '{"name":"Neu"}' });
  });
});

describe("form fields", () => {
  it("limit a plain text field to 200 characters but not a typed one", () => {
    render(<><LabelledTextField label="A" value="" onChange={() => {}} /><LabelledTextField label="B" type="email" value="" onChange={() => {}} /></>);
    expect((screen.getByLabelText("A") as HTMLInputElement).maxLength).toBe(200);
    expect((screen.getByLabelText("B") as HTMLInputElement).getAttribute("maxlength")).toBeNull();
  });

  it("stop a save while a field reports itself invalid", () => {
    document.body.innerHTML = '<form><input aria-invalid="true"></form>';
    const input = document.querySelector("input")!;
    input.setCustomValidity("Bitte eine vollständige Zahl eingeben.");
    expect(fieldsValid(document.querySelector("form")!)).toBe(false);
    input.setCustomValidity("");
    expect(fieldsValid(document.querySelector("form")!)).toBe(true);
    document.body.innerHTML = "";
  });
});
