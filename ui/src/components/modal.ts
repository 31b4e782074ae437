// Behaviour shared by every modal: the open-modal set, focus handling,
// dialog keys and the history entry that lets the Back button close the
// topmost dialog.

import { matchesShortcut } from "../shortcuts/shortcuts";

const FOCUSABLE = "button, input, select, textarea, a[href], summary, [tabindex]";

function hiddenByAncestors(element: HTMLElement, root: HTMLElement): boolean {
  for (let node: HTMLElement | null = element; node; node = node.parentElement) {
    if (node.hidden || node.hasAttribute("inert") || node.getAttribute("aria-hidden") === "true") return true;
    const style = node.ownerDocument.defaultView?.getComputedStyle(node);
    if (style && style.display === "none") return true;
    if (node === root) break;
  }
  return false;
}

export function focusableElements(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => {
    const tabIndex = element.getAttribute("tabindex");
    if (element.tagName === "SUMMARY" ? tabIndex !== null && Number(tabIndex) < 0 : element.tabIndex < 0) return false;
    if ((element as HTMLButtonElement).disabled) return false;
    if (element instanceof HTMLInputElement && element.type === "hidden") return false;
    if (hiddenByAncestors(element, root)) return false;
    const visibility = element.ownerDocument.defaultView?.getComputedStyle(element).visibility;
    if (visibility === "hidden" || visibility === "collapse") return false;
    const details = element.closest("details");
    if (details && !details.open && !(element.tagName === "SUMMARY" && element.parentElement === details)) return false;
    return true;
  });
}

const NON_TEXT_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "file", "range", "color"]);

export function isTextEntry(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(element.type);
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

// --- The open-modal set ------------------------------------------------------

const openModals: HTMLElement[] = [];

function syncModalClass(): void {
  const open = openModals.length > 0;
  document.documentElement.classList.toggle("modal-open", open);
  document.body.classList.toggle("modal-open", open);
}

export function anyModalOpen(): boolean {
  return openModals.length > 0;
}

function topmostModal(): HTMLElement | null {
  for (let i = openModals.length - 1; i >= 0; i -= 1) {
    const modal = openModals[i]!;
    if (!modal.closest("[inert]")) return modal;
  }
  return null;
}

// --- The dialog history stack -------------------------------------------------

interface StackEntry {
  close: () => void;
  element: () => HTMLElement | null;
}

const stack: StackEntry[] = [];
let ignoreNextBack = false;
let listening = false;

function stateOf(): Record<string, unknown> {
  return (typeof history.state === "object" && history.state !== null ? history.state : {}) as Record<string, unknown>;
}

export function dialogEntryOnTop(): boolean {
  return stateOf().dialog === true;
}

function onBack(event: PopStateEvent): void {
  if (ignoreNextBack) {
    ignoreNextBack = false;
    event.stopImmediatePropagation();
    return;
  }
  if (stack.length === 0) return;
  event.stopImmediatePropagation();
  const top = [...stack].reverse().find((entry) => !entry.element()?.closest("[inert]"));
  if (stack.length > 1 || top) history.pushState({ ...stateOf(), dialog: true }, "");
  top?.close();
}

export function registerDialog(entry: StackEntry): () => void {
  if (!listening) {
    window.addEventListener("popstate", onBack, true);
    listening = true;
  }
  if (stack.length === 0 && !dialogEntryOnTop()) history.pushState({ ...stateOf(), dialog: true }, "");
  stack.push(entry);
  return () => {
    const index = stack.indexOf(entry);
    if (index >= 0) stack.splice(index, 1);
    if (stack.length === 0 && dialogEntryOnTop()) {
      ignoreNextBack = true;
      history.back();
    }
  };
}

// --- Opening, keys and closing of one modal ------------------------------------

export interface ModalOptions {
  dismissible: () => boolean;
  onClose: () => void;
}

function coarsePointer(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(pointer: coarse)").matches;
}

function initialFocus(dialog: HTMLElement): void {
  const candidates = focusableElements(dialog);
  const marked = candidates.find((element) => element.hasAttribute("data-autofocus"));
  let target: HTMLElement | undefined = marked ?? candidates[0];
  if (target && coarsePointer() && isTextEntry(target)) target = undefined;
  (target ?? dialog).focus({ preventScroll: true });
}

function visibleEnabled(element: HTMLElement): boolean {
  return !(element as HTMLButtonElement).disabled && !hiddenByAncestors(element, document.body);
}

function clickMarked(dialog: HTMLElement, marks: string[]): boolean {
  for (const mark of marks) {
    const button = [...dialog.querySelectorAll<HTMLElement>(`[data-shortcut="${mark}"]`)].find(visibleEnabled);
    if (button) {
      button.click();
      return true;
    }
  }
  return false;
}

/** Installs the modal behaviour on an opened dialog; returns the clean-up for its closing. */
export function openModal(dialog: HTMLElement, options: ModalOptions): () => void {
  const previous = document.activeElement as HTMLElement | null;
  openModals.push(dialog);
  syncModalClass();
  const unregister = registerDialog({ close: () => options.dismissible() && options.onClose(), element: () => dialog });
  initialFocus(dialog);

  const parent = dialog.parentElement;
  const viewport = window.visualViewport;
  const placeViewport = () => {
    if (!parent || !viewport) return;
    parent.style.setProperty("--dialog-viewport-top", `${viewport.offsetTop}px`);
    parent.style.setProperty("--dialog-viewport-height", `${viewport.height}px`);
  };
  placeViewport();
  viewport?.addEventListener("resize", placeViewport);
  viewport?.addEventListener("scroll", placeViewport);

  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || topmostModal() !== dialog) return;
    if (matchesShortcut(event, "save")) {
      if (clickMarked(dialog, ["save"])) event.preventDefault();
    } else if (matchesShortcut(event, "primary")) {
      if (clickMarked(dialog, ["primary", "save"])) event.preventDefault();
    } else if (event.key === "Escape") {
      if (options.dismissible()) {
        event.preventDefault();
        options.onClose();
      }
    } else if (event.key === "Tab") {
      const focusable = focusableElements(dialog);
      event.preventDefault();
      if (focusable.length === 0) {
        dialog.focus({ preventScroll: true });
        return;
      }
      const index = focusable.indexOf(document.activeElement as HTMLElement);
      const next = index < 0 ? (event.shiftKey ? focusable.length - 1 : 0)
        : (index + (event.shiftKey ? -1 : 1) + focusable.length) % focusable.length;
      focusable[next]!.focus({ preventScroll: true });
    }
  };
  document.addEventListener("keydown", onKey);

  return () => {
    document.removeEventListener("keydown", onKey);
    viewport?.removeEventListener("resize", placeViewport);
    viewport?.removeEventListener("scroll", placeViewport);
    parent?.style.removeProperty("--dialog-viewport-top");
    parent?.style.removeProperty("--dialog-viewport-height");
    const index = openModals.indexOf(dialog);
    if (index >= 0) openModals.splice(index, 1);
    syncModalClass();
    unregister();
    if (previous && previous.isConnected) previous.focus({ preventScroll: true });
  };
}
