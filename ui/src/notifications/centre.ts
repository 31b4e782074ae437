// The notification centre: the toast, the history of errors and important
// notices (rebuilt from the diagnostics log after a restart), read marks and
// the places notices lead to.

import type { DiagnosticEvent, DiagnosticLevel } from "../client/commands";
import { invoke } from "../client/invoke";

export type NoticeTarget =
  | { kind: "receipt"; id: string }
  | { kind: "update" }
  | { kind: "whatsNew" }
  | { kind: "view"; view: string; section?: string | null };

export interface NoticeEvent extends DiagnosticEvent {
  target?: NoticeTarget;
}

export interface NotifyOptions {
  level: DiagnosticLevel;
  target?: NoticeTarget;
  transient?: boolean;
  important?: boolean;
}

export const READ_KEY = "moraven.notification-read.v1";
export const TARGETS_KEY = "moraven.notification-targets.v1";
export const HISTORY_LIMIT = 100;
export const READ_LIMIT = 500;
export const TARGET_LIMIT = 100;

export const NOTICE_VIEWS = ["inbox", "finance", "bank", "recurring", "reports", "analysis", "masterData", "support", "settings"];
export const SETTINGS_SECTIONS = ["general", "invoicing", "email", "storage", "data"];

export function belongsInHistory(notice: Pick<NoticeEvent, "level" | "area" | "action">): boolean {
  return notice.level === "error" || (notice.area === "ui" && notice.action === "notice");
}

/** A stored target as read back, or null when it is not one we lead to. */
export function validTarget(value: unknown): NoticeTarget | null {
  if (typeof value !== "object" || value === null) return null;
  const target = value as Record<string, unknown>;
  switch (target.kind) {
    case "update":
    case "whatsNew":
      return { kind: target.kind };
    case "receipt":
      return typeof target.id === "string" ? { kind: "receipt", id: target.id } : null;
    case "view": {
      if (typeof target.view !== "string" || !NOTICE_VIEWS.includes(target.view)) return null;
      const section = target.section;
      if (section === undefined || section === null) return { kind: "view", view: target.view };
      return typeof section === "string" && SETTINGS_SECTIONS.includes(section)
        ? { kind: "view", view: target.view, section } : null;
    }
    default:
      return null;
  }
}

export function mergeHistory(existing: NoticeEvent[], incoming: NoticeEvent[]): NoticeEvent[] {
  const byId = new Map(existing.map((notice) => [notice.id, notice]));
  for (const notice of incoming) if (belongsInHistory(notice)) byId.set(notice.id, notice);
  return [...byId.values()]
    .sort((a, b) => (a.occurredAt < b.occurredAt ? 1 : a.occurredAt > b.occurredAt ? -1 : 0))
    .slice(0, HISTORY_LIMIT);
}

function readJson(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // storage failures never reach the user
  }
}

export function readStoredTargets(): Map<string, NoticeTarget> {
  const stored = readJson(TARGETS_KEY);
  const targets = new Map<string, NoticeTarget>();
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return targets;
  for (const [id, value] of Object.entries(stored)) {
    const target = validTarget(value);
    if (target) targets.set(id, target);
  }
  return targets;
}

function storeTarget(id: string, target: NoticeTarget): void {
  const targets = readStoredTargets();
  targets.delete(id);
  targets.set(id, target);
  const kept = [...targets.entries()].slice(-TARGET_LIMIT);
  writeJson(TARGETS_KEY, Object.fromEntries(kept));
}

function randomId(): string {
  return globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(16)}-${Math.random().toString(16).slice(2)}`;
}

export interface CentreState {
  toast: NoticeEvent | null;
  events: NoticeEvent[];
  readEventIds: ReadonlySet<string>;
  unreadCount: number;
  open: boolean;
}

export class NotificationCentre {
  private state: CentreState = { toast: null, events: [], readEventIds: new Set(), unreadCount: 0, open: false };
  private subscribers = new Set<() => void>();
  /** Local ids that now stand for logged ids. */
  private replacements = new Map<string, string>();
  private readIds: string[] = [];

  constructor(private readonly now: () => Date = () => new Date()) {}

  snapshot = (): CentreState => this.state;

  subscribe = (subscriber: () => void): (() => void) => {
    this.subscribers.add(subscriber);
    return () => {
      this.subscribers.delete(subscriber);
    };
  };

  private update(change: Partial<CentreState>): void {
    const next = { ...this.state, ...change };
    next.unreadCount = next.events.filter((event) => !next.readEventIds.has(event.id)).length;
    this.state = next;
    for (const subscriber of [...this.subscribers]) subscriber();
  }

  /** Reads the read marks and rebuilds the history from the diagnostics log. */
  async start(): Promise<void> {
    const stored = readJson(READ_KEY);
    this.readIds = Array.isArray(stored) ? stored.filter((id): id is string => typeof id === "string").slice(-READ_LIMIT) : [];
    this.update({ readEventIds: new Set(this.readIds) });
    try {
      const logged = await invoke("diagnostic_events", {});
      const targets = readStoredTargets();
      const events = (Array.isArray(logged) ? logged : []).map((event) => {
        const target = targets.get(event.id);
        return target ? { ...event, target } : { ...event };
      });
      this.update({ events: mergeHistory(this.state.events, events) });
    } catch {
      // the history stays as it is
    }
  }

  notify(message: string, options: NotifyOptions): NoticeEvent {
    const action = options.important ? "notice" : "notification";
    const notice: NoticeEvent = {
      id: `local-${randomId()}`,
      occurredAt: this.now().toISOString(),
      level: options.level,
      area: "ui",
      action,
      provider: null,
      operationId: null,
      message,
      ...(options.target ? { target: options.target } : {}),
    };
    this.replacements.clear();
    this.update({ toast: notice });
    if (options.transient) return notice;
    this.update({ events: mergeHistory(this.state.events, [notice]) });
    invoke("record_diagnostic_event", { input: { level: notice.level, area: "ui", action, message } }).then((logged) => {
      if (!logged || typeof logged.id !== "string") return;
      if (notice.target && (notice.level === "error" || options.important)) storeTarget(logged.id, notice.target);
      this.replacements.set(notice.id, logged.id);
      const renamed = { ...notice, id: logged.id };
      const events = this.state.events.map((event) => (event.id === notice.id ? renamed : event));
      const toast = this.state.toast?.id === notice.id ? renamed : this.state.toast;
      if (this.readIds.includes(notice.id)) {
        this.readIds = this.readIds.filter((id) => id !== notice.id);
        this.addRead([logged.id], { events, toast });
      } else {
        this.update({ events, toast });
      }
    }, () => {
      // not logged: the notice stays under its local id until the page reloads
    });
    return notice;
  }

  private addRead(ids: string[], change: Partial<CentreState> = {}): void {
    const before = this.readIds.length;
    for (const id of ids) if (!this.readIds.includes(id)) this.readIds.push(id);
    if (this.readIds.length === before && Object.keys(change).length === 0) return;
    this.readIds = this.readIds.slice(-READ_LIMIT);
    writeJson(READ_KEY, this.readIds);
    this.update({ ...change, readEventIds: new Set(this.readIds) });
  }

  markRead(id: string): void {
    this.addRead([this.replacements.get(id) ?? id]);
  }

  markAllRead(): void {
    this.addRead(this.state.events.map((event) => event.id));
  }

  dismissToast(): void {
    this.update({ toast: null });
  }

  setOpen(open: boolean): void {
    if (this.state.open !== open) this.update({ open });
  }

  toggle(): void {
    this.setOpen(!this.state.open);
  }

  close(): void {
    this.setOpen(false);
  }
}

export const notifications = new NotificationCentre();

export function notify(message: string, options: NotifyOptions): NoticeEvent {
  return notifications.notify(message, options);
}

/** Where a notice leads: its target, or settings › storage for cloud notices. */
export function noticeDestination(notice: NoticeEvent): NoticeTarget | null {
  if (notice.target) return notice.target;
  if (notice.area === "cloud") return { kind: "view", view: "settings", section: "storage" };
  return null;
}
