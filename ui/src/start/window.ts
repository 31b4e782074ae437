// The window's reports to the crash tracker and the zoom of the web view.

import { invoke, invokeRaw } from "../client/invoke";
import type { SessionChange } from "../client/commands";

export function reportSession(change: SessionChange): void {
  invoke("report_app_session", { change }).catch(() => {});
}

export function reportView(view: string): void {
  invoke("report_app_view", { view }).catch(() => {});
}

export function takeCrashNotice() {
  return invoke("take_crash_notice", {});
}

export const ZOOM_KEY = "moraven.zoom";
export const ZOOM_STEPS = [0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2] as const;

/** The stored factor; missing, empty, zero or non-numeric counts as 1. */
export function readZoom(storage: Pick<Storage, "getItem"> = localStorage): number {
  let text: string | null = null;
  try {
    text = storage.getItem(ZOOM_KEY);
  } catch {
    return 1;
  }
  const value = Number(text);
  return text === null || text.trim() === "" || !Number.isFinite(value) || value <= 0 ? 1 : value;
}

/**
 * The next factor. A stored factor between two steps moves to the nearest
 * step in the chosen direction.
 */
export function nextZoom(factor: number, action: "in" | "out" | "reset"): number {
  if (action === "reset") return 1;
  if (action === "in") return ZOOM_STEPS.find((step) => step > factor + 1e-9) ?? ZOOM_STEPS[ZOOM_STEPS.length - 1];
  return [...ZOOM_STEPS].reverse().find((step) => step < factor - 1e-9) ?? ZOOM_STEPS[0];
}

export function applyZoom(factor: number): void {
  invokeRaw("plugin:webview|set_webview_zoom", { value: factor }).catch(() => {});
}

export class ZoomControl {
  factor: number;

  constructor(private readonly storage: Pick<Storage, "getItem" | "setItem"> = localStorage,
              private readonly apply: (factor: number) => void = applyZoom) {
    this.factor = readZoom(storage);
    if (this.factor !== 1) apply(this.factor);
  }

  change(action: "in" | "out" | "reset"): number {
    this.factor = nextZoom(this.factor, action);
    try {
      this.storage.setItem(ZOOM_KEY, String(this.factor));
    } catch {
      // the factor still applies for this session
    }
    this.apply(this.factor);
    return this.factor;
  }
}
