import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../client/invoke";
import { FakeTransport, type CommandArgs } from "../client/transport";
import type { DiagnosticEvent } from "../client/commands";
import { NotificationCentre, READ_KEY, TARGETS_KEY, mergeHistory, readStoredTargets, validTarget, type NoticeEvent } from "./centre";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function loggingBackend(log: DiagnosticEvent[] = [], answer: { hold?: Promise<void> } = {}) {
  let next = 0;
  return new FakeTransport({
    diagnostic_events: () => log,
    record_diagnostic_event: async (args) => {
      await answer.hold;
      const input = (args as CommandArgs).input as DiagnosticEvent;
      const event = { ...input, id: `log-${++next}`, occurredAt: new Date().toISOString(), provider: null, operationId: null };
      log.push(event);
      return event;
    },
  });
}

function event(id: string, occurredAt: string, level: DiagnosticEvent["level"] = "error"): NoticeEvent {
  return { id, occurredAt, level, area: "ui", action: "notification", provider: null, operationId: null, message: id };
}

beforeEach(() => localStorage.clear());
afterEach(() => setTransport(new FakeTransport()));

describe("notify", () => {
  it("shows a success notice as a toast and never in the history", async () => {
    setTransport(loggingBackend());
    const centre = new NotificationCentre();
    centre.notify("Gespeichert.", { level: "success" });
    await flush();
    expect(centre.snapshot().toast?.message).toBe("Gespeichert.");
    expect(centre.snapshot().events).toHaveLength(0);
  });

  it("keeps an error in the history and raises the unread count", async () => {
    setTransport(loggingBackend());
    const centre = new NotificationCentre();
    centre.notify("Fehlgeschlagen.", { level: "error" });
    expect(centre.snapshot().unreadCount).toBe(1);
    await flush();
    expect(centre.snapshot().events[0]!.id).toBe("log-1");
    expect(centre.snapshot().unreadCount).toBe(1);
  });

  it("leaves no trace of a transient notice but replaces the toast", async () => {
    const fake = loggingBackend();
    setTransport(fake);
    const centre = new NotificationCentre();
    centre.notify("Erst", { level: "error" });
    centre.notify("Texterkennung läuft …", { level: "error", transient: true });
    await flush();
    expect(centre.snapshot().toast?.message).toBe("Texterkennung läuft …");
    expect(centre.snapshot().events.map((e) => e.message)).toEqual(["Erst"]);
    expect(fake.callsOf("record_diagnostic_event")).toHaveLength(1);
  });

  it("keeps an important notice with its target across a restart", async () => {
    const log: DiagnosticEvent[] = [];
    setTransport(loggingBackend(log));
    const before = new NotificationCentre();
    before.notify("Moraven 2.1.0 ist verfügbar.", { level: "info", important: true, target: { kind: "update" } });
    await flush();
    const after = new NotificationCentre();
    await after.start();
    expect(after.snapshot().events).toHaveLength(1);
    expect(after.snapshot().events[0]!.target).toEqual({ kind: "update" });
  });

  it("keeps a read mark given before the log answered after the id changes", async () => {
    let release!: () => void;
    const hold = new Promise<void>((resolve) => {
      release = resolve;
    });
    setTransport(loggingBackend([], { hold }));
    const centre = new NotificationCentre();
    const notice = centre.notify("Fehler", { level: "error" });
    centre.markRead(notice.id);
    expect(centre.snapshot().unreadCount).toBe(0);
    release();
    await flush();
    expect(centre.snapshot().events[0]!.id).toBe("log-1");
    expect(centre.snapshot().readEventIds.has("log-1")).toBe(true);
    expect(centre.snapshot().unreadCount).toBe(0);
    expect(JSON.parse(localStorage.getItem(READ_KEY)!)).toEqual(["log-1"]);
  });

  it("keeps a notice under its local id when logging fails", async () => {
    setTransport(new FakeTransport({ record_diagnostic_event: () => Promise.reject("kaputt") }));
    const centre = new NotificationCentre();
    const notice = centre.notify("Fehler", { level: "error" });
    await flush();
    expect(centre.snapshot().events[0]!.id).toBe(notice.id);
    expect(notice.id.startsWith("local-")).toBe(true);
  });
});

describe("history and read state", () => {
  it("keeps only the newest 500 of 501 stored read ids", async () => {
    localStorage.setItem(READ_KEY, JSON.stringify(Array.from({ length: 501 }, (_, i) => `id-${i}`)));
    setTransport(loggingBackend());
    const centre = new NotificationCentre();
    await centre.start();
    expect(centre.snapshot().readEventIds.size).toBe(500);
    expect(centre.snapshot().readEventIds.has("id-0")).toBe(false);
    expect(centre.snapshot().readEventIds.has("id-500")).toBe(true);
  });

  it("loses the oldest of 100 notices when a new error arrives", () => {
    const full = Array.from({ length: 100 }, (_, i) => event(`e${i}`, `2026-01-01T00:00:${String(i % 60).padStart(2, "0")}.${String(i).padStart(3, "0")}Z`));
    const merged = mergeHistory(full, [event("new", "2026-12-01T00:00:00.000Z")]);
    expect(merged).toHaveLength(100);
    expect(merged[0]!.id).toBe("new");
    expect(merged.some((e) => e.id === "e0")).toBe(false);
  });

  it("admits only errors and important notices of the interface", () => {
    const success = { ...event("s", "2026-01-01T00:00:00Z"), level: "success" as const };
    const notice = { ...event("n", "2026-01-01T00:00:00Z", "info"), action: "notice" };
    const backendInfo = { ...event("b", "2026-01-01T00:00:00Z", "info"), area: "cloud", action: "notice" };
    expect(mergeHistory([], [success, notice, backendInfo]).map((e) => e.id)).toEqual(["n"]);
  });

  it("marks everything read at once", async () => {
    setTransport(loggingBackend());
    const centre = new NotificationCentre();
    centre.notify("a", { level: "error" });
    centre.notify("b", { level: "error" });
    centre.markAllRead();
    expect(centre.snapshot().unreadCount).toBe(0);
  });
});

describe("stored targets", () => {
  it.each([
    [{ kind: "update" }, { kind: "update" }],
    [{ kind: "receipt", id: "r1" }, { kind: "receipt", id: "r1" }],
    [{ kind: "receipt", id: 7 }, null],
    [{ kind: "view", view: "settings", section: "storage" }, { kind: "view", view: "settings", section: "storage" }],
    [{ kind: "view", view: "quotes" }, null],
    [{ kind: "view", view: "settings", section: "nowhere" }, null],
    [{ kind: "explode" }, null],
    ["update", null],
  ])("read %j as %j", (stored, target) => {
    expect(validTarget(stored)).toEqual(target);
  });

  it("drop invalid entries when the map is read", () => {
    localStorage.setItem(TARGETS_KEY, JSON.stringify({ a: { kind: "update" }, b: { kind: "view", view: "nowhere" } }));
    expect([...readStoredTargets().keys()]).toEqual(["a"]);
    localStorage.setItem(TARGETS_KEY, "not json");
    expect(readStoredTargets().size).toBe(0);
  });
});
