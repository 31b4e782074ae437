// One table of keyboard shortcuts: matching key events, the labels on
// buttons and menus, the accessibility attribute and the global listener.

import { listen } from "../client/invoke";
import { t } from "../i18n";

export interface Binding {
  key: string;
  mod?: boolean;
  shift?: boolean;
}

interface ShortcutDefinition {
  bindings: Binding[];
  label: string;
}

type ShortcutName =
  | "import" | "statement" | "invoice" | "quote" | "accounting-package" | "search" | "inbox" | "quotes" | "masterData"
  | "finance" | "bank" | "recurring" | "reports" | "analysis" | "email" | "privacy" | "settings" | "shortcuts" | "zoomIn"
  | "zoomOut" | "zoomReset" | "listMove" | "listOpen" | "listPreview" | "listDelete" | "save" | "primary" | "close"
  | "pdfZoomIn" | "pdfZoomOut" | "pdfReset" | "pdfPage";

const m = (key: string, shift = false): Binding => ({ key, mod: true, shift });

export const SHORTCUTS: Record<string, ShortcutDefinition> & Record<ShortcutName, ShortcutDefinition> = {
  import: { bindings: [m("o")], label: "common.shortcuts.import" },
  statement: { bindings: [m("i", true)], label: "common.shortcuts.statement" },
  invoice: { bindings: [m("n")], label: "common.shortcuts.invoice" },
  quote: { bindings: [m("n", true)], label: "common.shortcuts.quote" },
  "accounting-package": { bindings: [m("e", true)], label: "common.shortcuts.accountingPackage" },
  search: { bindings: [m("f")], label: "common.shortcuts.search" },
  inbox: { bindings: [m("1")], label: "common.nav.inbox" },
  quotes: { bindings: [m("2")], label: "common.nav.quotes" },
  masterData: { bindings: [m("3")], label: "common.nav.masterData" },
  finance: { bindings: [m("4")], label: "common.nav.finance" },
  bank: { bindings: [m("5")], label: "common.nav.bank" },
  recurring: { bindings: [m("6")], label: "common.nav.recurring" },
  reports: { bindings: [m("7")], label: "common.nav.reports" },
  analysis: { bindings: [m("8")], label: "common.nav.analysis" },
  email: { bindings: [m("9")], label: "common.nav.email" },
  privacy: { bindings: [m("h", true)], label: "common.shortcuts.privacy" },
  settings: { bindings: [m(",")], label: "common.nav.settings" },
  shortcuts: { bindings: [m("/")], label: "common.shortcuts.shortcuts" },
  zoomIn: { bindings: [m("+")], label: "common.shortcuts.zoomIn" },
  zoomOut: { bindings: [m("-")], label: "common.shortcuts.zoomOut" },
  zoomReset: { bindings: [m("0")], label: "common.shortcuts.zoomReset" },
  listMove: { bindings: [{ key: "arrowup" }, { key: "arrowdown" }], label: "common.shortcuts.listMove" },
  listOpen: { bindings: [{ key: "enter" }], label: "common.shortcuts.listOpen" },
  listPreview: { bindings: [{ key: " " }], label: "common.shortcuts.listPreview" },
  listDelete: { bindings: [m("backspace"), { key: "delete" }], label: "common.shortcuts.listDelete" },
  save: { bindings: [m("s")], label: "common.shortcuts.save" },
  primary: { bindings: [m("enter")], label: "common.shortcuts.primary" },
  close: { bindings: [{ key: "escape" }], label: "common.shortcuts.closeDialog" },
  pdfZoomIn: { bindings: [{ key: "+" }], label: "common.shortcuts.zoomIn" },
  pdfZoomOut: { bindings: [{ key: "-" }], label: "common.shortcuts.zoomOut" },
  pdfReset: { bindings: [{ key: "0" }], label: "common.shortcuts.pdfReset" },
  pdfPage: { bindings: [{ key: "arrowleft" }, { key: "arrowright" }], label: "common.shortcuts.pdfPage" },
};

export type ShortcutAction = ShortcutName;

/** The application actions, in the order the global listener tries them. */
export const APP_ACTIONS = [
  "settings", "import", "statement", "invoice", "quote", "accounting-package", "search", "inbox", "quotes",
  "masterData", "finance", "bank", "recurring", "reports", "analysis", "email", "privacy", "shortcuts",
] as const satisfies readonly ShortcutAction[];

export type AppAction = (typeof APP_ACTIONS)[number];

export function isApple(userAgent: string = globalThis.navigator?.userAgent ?? ""): boolean {
  return /Mac|iPhone|iPad|iPod/.test(userAgent);
}

type KeyEventLike = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;

function fits(event: KeyEventLike, binding: Binding): boolean {
  const key = event.key.toLowerCase();
  if (key !== binding.key && !(binding.key === "+" && key === "=")) return false;
  if ((event.metaKey || event.ctrlKey) !== Boolean(binding.mod)) return false;
  if (event.altKey) return false;
  if (/^[a-z]$/.test(key) && event.shiftKey !== Boolean(binding.shift)) return false;
  return true;
}

export function matchesShortcut(event: KeyEventLike, action: ShortcutAction): boolean {
  return SHORTCUTS[action].bindings.some((binding) => fits(event, binding));
}

const SYMBOLS: Record<string, string> = {
  arrowup: "↑", arrowdown: "↓", arrowleft: "←", arrowright: "→", backspace: "⌫", "-": "−",
};
const APPLE_SYMBOLS: Record<string, string> = { enter: "↩", delete: "⌦", escape: "esc" };
const KEY_NAMES: Record<string, string> = {
  " ": "common.shortcuts.key.space",
  enter: "common.shortcuts.key.enter",
  delete: "common.shortcuts.key.delete",
  escape: "common.shortcuts.key.escape",
};

function keyText(key: string, apple: boolean): string {
  if (apple && APPLE_SYMBOLS[key]) return APPLE_SYMBOLS[key]!;
  if (SYMBOLS[key]) return SYMBOLS[key]!;
  if (KEY_NAMES[key]) return t(KEY_NAMES[key]!);
  return key.toUpperCase();
}

export function shortcutLabel(action: ShortcutAction, apple: boolean = isApple()): string {
  return SHORTCUTS[action].bindings.map((binding) => {
    const text = keyText(binding.key, apple);
    if (apple) return `${binding.shift ? "⇧" : ""}${binding.mod ? "⌘" : ""}${text}`;
    const parts: string[] = [];
    if (binding.mod) parts.push(t("common.shortcuts.key.ctrl"));
    if (binding.shift) parts.push(t("common.shortcuts.key.shift"));
    parts.push(text);
    return parts.join("+");
  }).join(" / ");
}

function ariaKey(key: string): string {
  if (key === " ") return "Space";
  if (key.length === 1) return key.toUpperCase();
  if (key.startsWith("arrow")) return `Arrow${key.charAt(5).toUpperCase()}${key.slice(6)}`;
  return key.charAt(0).toUpperCase() + key.slice(1);
}

export function shortcutAria(action: ShortcutAction, apple: boolean = isApple()): string {
  return SHORTCUTS[action].bindings.map((binding) => {
    const parts: string[] = [];
    if (binding.mod) parts.push(apple ? "Meta" : "Control");
    if (binding.shift) parts.push("Shift");
    parts.push(ariaKey(binding.key));
    return parts.join("+");
  }).join(" ");
}

export function shortcutTitle(action: ShortcutAction, title?: string): string {
  const label = shortcutLabel(action);
  return title ? `${title} (${label})` : label;
}

export function labelOfShortcut(action: ShortcutAction): string {
  return t(SHORTCUTS[action].label);
}

/** Finds the application action of a key event, if any. */
export function appActionOf(event: KeyEventLike): AppAction | null {
  return APP_ACTIONS.find((action) => matchesShortcut(event, action)) ?? null;
}

/**
 * Runs application actions from key presses anywhere in the window and from
 * the native menu's "menu-action" event. Returns the removal.
 */
export function installGlobalShortcuts(target: Window, handler: (action: string) => void): () => void {
  const onKey = (event: KeyboardEvent) => {
    const action = appActionOf(event);
    if (action) {
      event.preventDefault();
      handler(action);
    }
  };
  target.addEventListener("keydown", onKey);
  let unsubscribe: (() => void) | null = null;
  let removed = false;
  listen("menu-action", ({ payload }) => {
    if (typeof payload === "string") handler(payload);
  }).then((stop) => {
    if (removed) stop();
    else unsubscribe = stop;
  }, () => {});
  return () => {
    removed = true;
    target.removeEventListener("keydown", onKey);
    unsubscribe?.();
  };
}

/** The next PDF zoom step: half steps up or down. */
export function pdfZoomStep(zoom: number, direction: "in" | "out"): number {
  return direction === "in" ? Math.floor(2 * zoom) / 2 + 0.5 : Math.ceil(2 * zoom) / 2 - 0.5;
}

/** The groups of the shortcuts overview. */
export function overviewGroups(desktop: boolean): { heading: string; actions: ShortcutAction[] }[] {
  return [
    {
      heading: "common.shortcuts.group.app",
      actions: ["search", "import", "statement", "invoice", "quote", "accounting-package", "privacy", "settings", "shortcuts",
        ...(desktop ? (["zoomIn", "zoomOut", "zoomReset"] as const) : [])],
    },
    {
      heading: "common.shortcuts.group.views",
      actions: ["inbox", "quotes", "masterData", "finance", "bank", "recurring", "reports", "analysis", "email"],
    },
    { heading: "common.shortcuts.group.lists", actions: ["listMove", "listOpen", "listPreview", "listDelete"] },
    { heading: "common.shortcuts.group.dialogs", actions: ["save", "primary", "close"] },
    { heading: "common.shortcuts.group.preview", actions: ["pdfZoomIn", "pdfZoomOut", "pdfReset", "pdfPage"] },
  ];
}
