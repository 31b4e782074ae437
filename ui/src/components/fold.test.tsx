import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { ListRow } from "./Lists";
import { stopWatching } from "./fold";
import { useSubscription } from "./hooks";

beforeEach(() => {
  (HTMLElement.prototype as unknown as { animate: () => void }).animate = () => {};
});
afterEach(() => {
  delete (HTMLElement.prototype as unknown as { animate?: () => void }).animate;
  stopWatching();
  vi.useRealTimers();
});

const settle = () => act(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
});

function List({ initial }: { initial: string[] }) {
  const [items, setItems] = useState(initial);
  return (
    <>
      <button type="button" onClick={() => setItems(["Neu"])}>Ersetzen</button>
      <div className="rows">
        {items.map((item) => (
          <ListRow key={item} label={item} actions={[
            { label: "In den Papierkorb", shortcut: "listDelete", onSelect: () => setItems((all) => all.filter((i) => i !== item)) },
          ]}>
            <button type="button">{item}</button>
          </ListRow>
        ))}
      </div>
    </>
  );
}

describe("fold-away", () => {
  it("puts a row removed through its menu back for a moment and folds it away", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    render(<List initial={["A", "B", "C"]} />);
    const rows = document.querySelectorAll("[data-list-row]");
    fireEvent.click(rows[1]!.querySelector("[data-row-menu-trigger]")!);
    fireEvent.click(screen.getByRole("menuitem", { name: /In den Papierkorb/ }));
    await act(async () => {
      await Promise.resolve();
    });
    const folding = document.querySelector(".folding-away") as HTMLElement;
    expect(folding).not.toBeNull();
    expect(folding.textContent).toContain("B");
    expect(folding.hasAttribute("inert")).toBe(true);
    expect(folding.getAttribute("aria-hidden")).toBe("true");
    expect(folding.style.getPropertyValue("--fold-height")).toMatch(/px$/);
    act(() => void vi.advanceTimersByTime(400));
    expect(document.querySelector(".folding-away")).toBeNull();
  });

  it("does not animate when the whole list is replaced", async () => {
    render(<List initial={["A", "B"]} />);
    fireEvent.click(document.querySelector("[data-list-row] button")!);
    fireEvent.click(screen.getByText("Ersetzen"));
    await settle();
    expect(document.querySelector(".folding-away")).toBeNull();
  });
});

describe("subscriptions", () => {
  it("end a subscription at once when it resolves after its view went away", async () => {
    const stop = vi.fn();
    let resolve!: (unsubscribe: () => void) => void;
    function View() {
      useSubscription(() => new Promise((r) => {
        resolve = r;
      }));
      return null;
    }
    const { unmount } = render(<View />);
    unmount();
    resolve(stop);
    await settle();
    expect(stop).toHaveBeenCalledOnce();
  });
});
