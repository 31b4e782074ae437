import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "./invoke";
import { FakeTransport, ProgressChannel } from "./transport";
import {
  SyncStatusStore, callbackIdentity, isCaptureLink, listenForCapture, listenForCloudCallbacks, runSerialised, syncTargetKey,
  trackSyncRun,
} from "./events";

beforeEach(() => sessionStorage.clear());
afterEach(() => setTransport(new FakeTransport()));

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("progress channels", () => {
  it("hand messages on in the order they were sent, even when they arrive out of order", () => {
    const seen: unknown[] = [];
    let ended = false;
    const channel = new ProgressChannel(7, (message) => seen.push(message), () => {
      ended = true;
    });
    channel.deliver(2, { message: "upload" });
    channel.deliver(3, { end: true });
    channel.deliver(1, { message: [3, 10] });
    expect(seen).toEqual([]);
    channel.deliver(0, { message: [1, 10] });
    expect(seen).toEqual([[1, 10], [3, 10], "upload"]);
    expect(ended).toBe(true);
    channel.deliver(4, { message: "late" });
    expect(seen).toHaveLength(3);
    expect(JSON.stringify({ onProgress: channel })).toBe('{"onProgress":{"__channel":7}}');
  });
});

describe("sync runs", () => {
  it("show a count while syncing, clear it on upload and end idle", async () => {
    const store = new SyncStatusStore();
    const run = deferred<string>();
    let progress!: (message: unknown) => void;
    const tracked = trackSyncRun("folder:/v", (p) => {
      progress = p;
      return run.promise;
    }, store);
    expect(store.get("folder:/v")).toBe("syncing");
    progress([3, 10]);
    expect([store.get("folder:/v"), store.count("folder:/v")]).toEqual(["syncing", "3/10"]);
    progress("upload");
    expect([store.get("folder:/v"), store.count("folder:/v")]).toEqual(["upload", ""]);
    run.resolve("done");
    await expect(tracked).resolves.toBe("done");
    expect(store.get("folder:/v")).toBe("idle");
    progress([9, 10]);
    expect(store.get("folder:/v")).toBe("idle");
  });

  it("take a phase text as the state only on the target's first run", async () => {
    const store = new SyncStatusStore();
    let progress!: (message: unknown) => void;
    const first = deferred();
    const one = trackSyncRun("k", (p) => {
      progress = p;
      return first.promise;
    }, store);
    progress("listing");
    expect(store.get("k")).toBe("listing");
    first.resolve();
    await one;
    const second = deferred();
    const two = trackSyncRun("k", (p) => {
      progress = p;
      return second.promise;
    }, store);
    progress([1, 2]);
    progress("listing");
    expect(store.get("k")).toBe("syncing");
    second.resolve();
    await two;
  });

  it("leave a failed target in error until the next run's first count", async () => {
    const store = new SyncStatusStore();
    await expect(trackSyncRun("k", () => Promise.reject("offline"), store)).rejects.toBe("offline");
    expect(store.get("k")).toBe("error");
    let progress!: (message: unknown) => void;
    const next = deferred();
    const run = trackSyncRun("k", (p) => {
      progress = p;
      return next.promise;
    }, store);
    expect(store.get("k")).toBe("error");
    progress([0, 4]);
    expect(store.get("k")).toBe("syncing");
    next.resolve();
    await run;
  });

  it("notify nobody for a change that changes nothing", () => {
    const store = new SyncStatusStore();
    let calls = 0;
    store.subscribe(() => calls++);
    store.set("k", "syncing", "1/2");
    store.set("k", "syncing", "1/2");
    expect(calls).toBe(1);
  });

  it("for the same target run one after the other, for two targets side by side", async () => {
    const log: string[] = [];
    const a1 = deferred();
    const first = runSerialised("provider:dropbox", async () => {
      log.push("a1 start");
      await a1.promise;
      log.push("a1 end");
    });
    const second = runSerialised("provider:dropbox", async () => {
      log.push("a2 start");
    });
    const other = runSerialised("folder:/v", async () => {
      log.push("b start");
    });
    await flush();
    expect(log).toEqual(["a1 start", "b start"]);
    a1.resolve();
    await Promise.all([first, second, other]);
    expect(log).toEqual(["a1 start", "b start", "a1 end", "a2 start"]);
  });

  it.each([
    [{ provider: "dropbox", location: "/v" }, "provider:dropbox"],
    [{ provider: null, location: "/v" }, "folder:/v"],
    [{}, ""],
  ])("key %j as %s", (sync, key) => {
    expect(syncTargetKey(sync)).toBe(key);
  });
});

describe("deep links", () => {
  it("complete a sign-in return delivered twice only once", async () => {
    const launch = "moraven://oauth/callback?code=c&state=s1";
    const fake = new FakeTransport({
      "plugin:deep-link|get_current": () => [launch],
      complete_cloud_callback: () => ({ provider: "dropbox", connected: true }),
    }, { native: true });
    setTransport(fake);
    const results: unknown[] = [];
    await listenForCloudCallbacks((result) => results.push(result), () => {});
    fake.emit("deep-link://new-url", [launch]);
    await flush();
    expect(fake.callsOf("complete_cloud_callback")).toEqual([{ callbackUrl: launch }]);
    expect(results).toHaveLength(1);
  });

  it.each([
    ["moraven://oauth/callback?code=1&state=abc", "abc"],
    ["moraven://oauth/callback?code=1", "moraven://oauth/callback?code=1"],
    ["moraven://oauth/other?state=abc", null],
    ["https://oauth/callback?state=abc", null],
    ["not a url", null],
  ])("identify %s as %s", (url, identity) => {
    expect(callbackIdentity(url)).toBe(identity);
  });

  it.each([
    [["MORAVEN://CAPTURE/"], true],
    [["moraven://capture"], true],
    [["moraven://capture/photo"], false],
    [["moraven://oauth/callback"], false],
  ])("treat %j as the capture link: %s", (urls, expected) => {
    expect(isCaptureLink(urls)).toBe(expected);
  });

  it("run the launch's capture link once per session", async () => {
    const fake = new FakeTransport({ "plugin:deep-link|get_current": () => ["moraven://capture"] });
    setTransport(fake);
    let captures = 0;
    await listenForCapture(() => captures++);
    await listenForCapture(() => captures++);
    expect(captures).toBe(1);
    fake.emit("deep-link://new-url", ["moraven://capture"]);
    expect(captures).toBe(3);
  });
});
