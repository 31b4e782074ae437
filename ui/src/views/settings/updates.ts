// The update state the interface keeps: the status poll, the feed check on
// a schedule, installing and the store page. The backend has no timer.

import type { UpdateStatus } from "../../client/commands";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";

export const POLL_MS = 3_000;
export const CHECK_EVERY_MS = 21_600_000;
export const NOTES_VERSION = "2.0.0";

export interface AvailableUpdate {
  version: string;
  notes?: string | null;
}

export interface UpdateState {
  status: UpdateStatus | null;
  available: AvailableUpdate | null;
  busy: boolean;
  installing: boolean;
  checked: boolean;
  foundAtStart: boolean;
  error: string | null;
}

function requiredOf(status: UpdateStatus): { component?: unknown; requiredVersion?: unknown } | null {
  const required = status.required as unknown;
  return typeof required === "object" && required !== null ? required as { component?: unknown; requiredVersion?: unknown } : null;
}

export function sameStatus(a: UpdateStatus | null, b: UpdateStatus): boolean {
  if (!a) return false;
  const ra = requiredOf(a);
  const rb = requiredOf(b);
  return a.version === b.version && a.channel === b.channel && a.configured === b.configured
    && ra?.component === rb?.component && ra?.requiredVersion === rb?.requiredVersion && a.vaultUpdate === b.vaultUpdate;
}

export function updateRequired(status: UpdateStatus | null): boolean {
  return Boolean(status && requiredOf(status));
}

export function checksFeed(status: UpdateStatus | null): boolean {
  return Boolean(status?.configured) && (status?.channel === "website" || status?.channel === "app-store");
}

/** A configured build whose updates come from a store page (neither the website nor a package manager). */
export function storeChannel(status: UpdateStatus | null): boolean {
  return Boolean(status?.configured) && status?.channel !== "website" && status?.channel !== "package";
}

/** Major and minor equal those of the built-in notes. */
export function matchesNotes(version: unknown, notes = NOTES_VERSION): boolean {
  if (typeof version !== "string") return false;
  const [major, minor] = version.split(".");
  const [notesMajor, notesMinor] = notes.split(".");
  return major === notesMajor && minor === notesMinor;
}

export interface ReleaseNotes {
  summary: string | null;
  items: string[];
  more: boolean;
}

const BULLET = /^[•\-*]\s*/;

export function releaseNotes(text: string | null | undefined, count: number): ReleaseNotes {
  const lines = (text ?? "").split(/\r?\n/).map((line) => line.trim()).filter((line) => line !== "");
  const bullets = lines.filter((line) => BULLET.test(line)).map((line) => line.replace(BULLET, ""));
  return {
    summary: lines.find((line) => !BULLET.test(line)) ?? null,
    items: bullets.slice(0, count),
    more: bullets.length > count,
  };
}

export function channelLabel(channel: unknown, website: string): string {
  switch (channel) {
    case "development": return t("settings.updates.development");
    case "website": return t("settings.updates.website");
    case "download": return website;
    case "package": return t("settings.updates.packageManager");
    case "app-store": return "App Store";
    case "play-store": return "Google Play";
    default: return String(channel ?? "");
  }
}

type Listener = () => void;

export class Updates {
  private state: UpdateState = {
    status: null, available: null, busy: false, installing: false, checked: false, foundAtStart: false, error: null,
  };
  private listeners = new Set<Listener>();
  private polling = false;
  private checking = false;
  private lastCheck: number | null = null;
  private statusError: string | null = null;
  private checkError: string | null = null;

  constructor(private readonly clock: () => number = () => Date.now(),
              private readonly hidden: () => boolean = () => document.visibilityState === "hidden") {}

  subscribe = (listener: Listener) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = () => this.state;

  private set(change: Partial<UpdateState>) {
    const next = { ...this.state, ...change };
    next.error = this.statusError ?? this.checkError;
    this.state = next;
    for (const listener of this.listeners) listener();
  }

  async poll(): Promise<void> {
    if (this.polling || this.hidden()) return;
    this.polling = true;
    try {
      const status = await api.updateStatus();
      this.statusError = null;
      this.set(sameStatus(this.state.status, status) ? {} : { status });
      if (checksFeed(this.state.status) && (this.lastCheck === null || this.clock() - this.lastCheck >= CHECK_EVERY_MS)) {
        void this.check(this.lastCheck !== null);
      }
    } catch (failure) {
      this.statusError = t("settings.updates.statusUnavailable", { error: errorText(failure) });
      this.set({});
    } finally {
      this.polling = false;
    }
  }

  async check(silent = false): Promise<void> {
    if (this.checking) return;
    this.checking = true;
    const first = this.lastCheck === null;
    this.lastCheck = this.clock();
    if (!silent) {
      this.checkError = null;
      this.set({ busy: true, available: null, checked: false });
    }
    try {
      const available = await api.checkAppUpdate();
      this.checkError = null;
      this.set({ available: available ?? null, foundAtStart: first && Boolean(available), checked: true });
    } catch (failure) {
      if (!silent) this.checkError = errorText(failure);
      this.set({});
    } finally {
      this.checking = false;
      if (!silent) this.set({ busy: false });
    }
  }

  async install(): Promise<void> {
    const offered = this.state.available;
    if (!offered || this.state.busy || this.checking || this.state.status?.channel !== "website") return;
    this.set({ busy: true, installing: true });
    try {
      await api.installAppUpdate(offered.version);
    } catch (failure) {
      this.checkError = errorText(failure);
    } finally {
      this.set({ busy: false, installing: false });
    }
  }

  async openStore(): Promise<void> {
    try {
      await api.openUpdateStore();
    } catch (failure) {
      this.checkError = errorText(failure);
      this.set({});
    }
  }

  /** Polls now, every 3 s, on focus and on visibility; returns the stop. */
  start(target: Window = window): () => void {
    const tick = () => void this.poll();
    tick();
    const timer = target.setInterval(tick, POLL_MS);
    target.addEventListener("focus", tick);
    target.document.addEventListener("visibilitychange", tick);
    return () => {
      target.clearInterval(timer);
      target.removeEventListener("focus", tick);
      target.document.removeEventListener("visibilitychange", tick);
    };
  }
}

export const updates = new Updates();

/** At most one popup after start: the update found at start or What's new. */
export const popups = { shown: false };
