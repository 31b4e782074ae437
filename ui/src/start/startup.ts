// What runs between the window opening and the first screen.

import { invoke, listen } from "../client/invoke";
import { bestLanguage, isLanguage, loadLanguage, t } from "../i18n";
import { matchesShortcut } from "../shortcuts/shortcuts";
import { reportSession, ZoomControl } from "./window";
import type { Language } from "../client/commands";

/** The text of an error value for the diagnostics log. */
export function describeError(value: unknown, fallbackKey: string): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (typeof value === "string" && value.trim() !== "") return value;
  return t(fallbackKey);
}

function record(action: "frontend-error" | "unhandled-promise", message: string): void {
  invoke("record_diagnostic_event", { input: { level: "info", area: "app", action, message } }).catch(() => {});
}

export function installErrorCapture(target: Window = window): void {
  target.addEventListener("error", (event) => {
    const value = event.error ?? event.message;
    record("frontend-error", describeError(value, "common.diagnostics.uiError"));
  });
  target.addEventListener("unhandledrejection", (event) => {
    record("unhandled-promise", describeError(event.reason, "common.diagnostics.asyncError"));
  });
}

export function installSessionReports(doc: Document = document): void {
  doc.addEventListener("visibilitychange", () => reportSession(doc.visibilityState === "hidden" ? "hidden" : "visible"));
}

export function installReloadGuard(target: Window = window): void {
  target.addEventListener("keydown", (event) => {
    if (event.key === "F5" || (event.ctrlKey && event.key.toLowerCase() === "r")) event.preventDefault();
  });
}

export type Platform = "ios" | "android" | null;

export function detectPlatform(userAgent: string, platform: string, touchPoints: number): Platform {
  if (/iPad|iPhone|iPod/.test(userAgent) || (platform === "MacIntel" && touchPoints > 1)) return "ios";
  if (/Android/.test(userAgent)) return "android";
  return null;
}

export function installZoom(target: Window = window): ZoomControl {
  const zoom = new ZoomControl();
  target.addEventListener("keydown", (event) => {
    const action = matchesShortcut(event, "zoomIn") ? "in" : matchesShortcut(event, "zoomOut") ? "out"
      : matchesShortcut(event, "zoomReset") ? "reset" : null;
    if (!action) return;
    event.preventDefault();
    zoom.change(action);
  });
  listen("menu-zoom", ({ payload }) => {
    if (payload === "in" || payload === "out" || payload === "reset") zoom.change(payload);
  }).catch(() => {});
  return zoom;
}

/** Sets the document marks read by the stylesheets; installs the zoom on desktops. */
export function markDocument(root: HTMLElement = document.documentElement): Platform {
  const dark = typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  root.dataset.theme = dark ? "dark" : "light";
  const platform = detectPlatform(navigator.userAgent, navigator.platform, navigator.maxTouchPoints ?? 0);
  if (platform) root.dataset.platform = platform;
  else installZoom();
  if (parseFloat(getComputedStyle(root).fontSize) >= 24) root.dataset.textSize = "large";
  return platform;
}

/** Loads the stored language, or the best browser language; tells whether one was stored. */
export async function startLanguage(preferred: readonly string[] = navigator.languages ?? [navigator.language]): Promise<{
  language: Language; stored: boolean;
}> {
  const stored = await invoke("app_language", {});
  const language = isLanguage(stored) ? stored : bestLanguage(preferred);
  await loadLanguage(language);
  return { language, stored: isLanguage(stored) };
}
