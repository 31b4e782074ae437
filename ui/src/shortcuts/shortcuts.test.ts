import { afterEach, describe, expect, it, vi } from "vitest";
import { appActionOf, installGlobalShortcuts, matchesShortcut, pdfZoomStep, shortcutAria, shortcutLabel } from "./shortcuts";
import { setTransport } from "../client/invoke";
import { FakeTransport } from "../client/transport";

afterEach(() => setTransport(new FakeTransport()));

const key = (k: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) =>
  ({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });

describe("matching", () => {
  it.each([
    ["Ctrl+O runs import", key("o", { ctrlKey: true }), "import"],
    ["Cmd+O runs import on any platform", key("o", { metaKey: true }), "import"],
    ["Ctrl+Shift+O runs nothing", key("O", { ctrlKey: true, shiftKey: true }), null],
    ["Ctrl+Shift+I runs statement", key("I", { ctrlKey: true, shiftKey: true }), "statement"],
    ["Ctrl+Shift+N runs quote", key("N", { ctrlKey: true, shiftKey: true }), "quote"],
    ["Alt+Ctrl+N runs nothing", key("n", { ctrlKey: true, altKey: true }), null],
    ["Ctrl+4 opens finance", key("4", { ctrlKey: true }), "finance"],
    ["Ctrl+, opens settings", key(",", { ctrlKey: true }), "settings"],
    ["Ctrl+/ with Shift opens the overview", key("/", { ctrlKey: true, shiftKey: true }), "shortcuts"],
    ["N without a modifier runs nothing", key("n"), null],
  ])("%s", (_name, event, action) => {
    expect(appActionOf(event)).toBe(action);
  });

  it("takes Ctrl+Shift+'+' and Ctrl+'=' as zoom in", () => {
    expect(matchesShortcut(key("+", { ctrlKey: true, shiftKey: true }), "zoomIn")).toBe(true);
    expect(matchesShortcut(key("=", { ctrlKey: true }), "zoomIn")).toBe(true);
  });

  it("takes '=' without Shift as PDF zoom in, like '+'", () => {
    expect(matchesShortcut(key("="), "pdfZoomIn")).toBe(true);
    expect(matchesShortcut(key("+"), "pdfZoomIn")).toBe(true);
  });

  it("takes Ctrl+Backspace and Delete as list delete", () => {
    expect(matchesShortcut(key("Backspace", { ctrlKey: true }), "listDelete")).toBe(true);
    expect(matchesShortcut(key("Delete"), "listDelete")).toBe(true);
    expect(matchesShortcut(key("Backspace"), "listDelete")).toBe(false);
  });
});

describe("labels", () => {
  it.each([
    ["statement", false, "Strg+Umschalt+I"],
    ["statement", true, "⇧⌘I"],
    ["listDelete", false, "Strg+⌫ / Entf"],
    ["listDelete", true, "⌘⌫ / ⌦"],
    ["listPreview", false, "Leertaste"],
    ["settings", false, "Strg+,"],
    ["zoomOut", false, "Strg+−"],
    ["close", true, "esc"],
    ["listMove", false, "↑ / ↓"],
  ] as const)("%s (Apple: %s) reads %s", (action, apple, label) => {
    expect(shortcutLabel(action, apple)).toBe(label);
  });

  it.each([
    ["statement", false, "Control+Shift+I"],
    ["statement", true, "Meta+Shift+I"],
    ["listMove", false, "ArrowUp ArrowDown"],
    ["listDelete", false, "Control+Backspace Delete"],
    ["listPreview", false, "Space"],
    ["close", false, "Escape"],
  ] as const)("%s (Apple: %s) has the accessibility value %s", (action, apple, value) => {
    expect(shortcutAria(action, apple)).toBe(value);
  });
});

describe("global listener", () => {
  it("runs actions from keys anywhere, even in text fields, and from the menu event", async () => {
    const fake = new FakeTransport();
    setTransport(fake);
    const handler = vi.fn();
    const remove = installGlobalShortcuts(window, handler);
    const field = document.createElement("input");
    document.body.append(field);
    const event = new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true });
    field.dispatchEvent(event);
    expect(handler).toHaveBeenCalledWith("search");
    expect(event.defaultPrevented).toBe(true);
    await Promise.resolve();
    fake.emit("menu-action", "invoice");
    expect(handler).toHaveBeenLastCalledWith("invoice");
    remove();
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "o", ctrlKey: true, bubbles: true }));
    fake.emit("menu-action", "quote");
    expect(handler).toHaveBeenCalledTimes(2);
    field.remove();
  });
});

describe("PDF zoom", () => {
  it.each([
    [1, "in", 1.5],
    [1.2, "in", 1.5],
    [1.5, "out", 1],
    [1.2, "out", 1],
  ] as const)("from %d %s goes to %d", (zoom, direction, next) => {
    expect(pdfZoomStep(zoom, direction)).toBe(next);
  });
});
