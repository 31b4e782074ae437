// Whether the receipt editor keeps the original in view while the form scrolls.
// Pinned unless the user unpinned it; a storage that cannot be read counts as pinned.

const PIN_KEY = "moraven.receiptPreviewPinned";

export function previewPinned(): boolean {
  try {
    return localStorage.getItem(PIN_KEY) !== "off";
  } catch {
    return true;
  }
}

export function rememberPreviewPinned(pinned: boolean): void {
  try {
    localStorage.setItem(PIN_KEY, pinned ? "on" : "off");
  } catch {
    // Not remembered: the choice holds for this editor only.
  }
}
