import { describe, expect, it } from "vitest";
import { SyncLoop, backoff, relevantChange, syncInterval } from "./syncLoop";

describe("the vault sync loop", () => {
  it("waits 120, 240, 300, 300, 300 seconds after five WebDAV failures", () => {
    const interval = syncInterval({ provider: "webdav" });
    expect([1, 2, 3, 4, 5].map((n) => backoff(interval, n) / 1000)).toEqual([120, 240, 300, 300, 300]);
    expect(syncInterval({ location: "/vault" })).toBe(15_000);
    expect(syncInterval({ provider: "dropbox" })).toBe(30_000);
  });

  it("runs once more for urgent requests during a run, and not for plain ticks", async () => {
    let runs = 0;
    let release: () => void = () => {};
    const loop = new SyncLoop(15_000, {
      run: () => new Promise<number>((resolve) => {
        runs += 1;
        release = () => resolve(runs);
      }),
      onResult: () => {}, onFailure: () => {},
    });
    const first = loop.request();
    void loop.request();
    void loop.request(true);
    void loop.request(true);
    release();
    await new Promise((r) => setTimeout(r, 0));
    release();
    await first;
    expect(runs).toBe(2);
  });

  it("backs off after a failure and does not run offline", async () => {
    let now = 0;
    let runs = 0;
    let offline = false;
    const failures: unknown[] = [];
    const loop = new SyncLoop(60_000, {
      run: async () => {
        runs += 1;
        throw "WebDAV (503)";
      },
      onResult: () => {}, onFailure: (f) => failures.push(f), now: () => now, offline: () => offline,
    });
    await loop.request();
    now = 119_000;
    await loop.request();
    expect(runs).toBe(1);
    now = 120_000;
    offline = true;
    await loop.request();
    expect(runs).toBe(1);
    offline = false;
    await loop.request();
    expect(runs).toBe(2);
    expect(loop.failureCount).toBe(2);
  });

  it("ignores accesses and changes inside the staging folder", () => {
    expect(relevantChange({ type: { access: {} }, paths: ["/v/a"] })).toBe(false);
    expect(relevantChange({ type: { create: {} }, paths: ["/v/.moraven-staging/x.tmp"] })).toBe(false);
    expect(relevantChange({ type: { create: {} }, paths: ["/v/events/1.json"] })).toBe(true);
  });
});
