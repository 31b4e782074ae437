// Backend events, deep links, progress channels and the per-target
// serialisation and status of vault synchronisation runs.

import { invoke, invokeRaw, listen, transport } from "./invoke";
import type { ProviderConnection } from "./commands";

export { listen, openProgressChannel } from "./invoke";

export const EVENTS = {
  journalChanged: "journal-changed",
  incomingFiles: "incoming-files",
  deepLink: "deep-link://new-url",
  menuAction: "menu-action",
  menuCheckUpdates: "menu-check-updates",
  menuZoom: "menu-zoom",
  documentShareFailed: "document-share-failed",
} as const;

/** The URLs the application was started with. */
export async function currentDeepLinks(): Promise<string[]> {
  const links = await invokeRaw("plugin:deep-link|get_current", {});
  return Array.isArray(links) ? links.filter((link): link is string => typeof link === "string") : [];
}

export function onDeepLink(handler: (urls: string[]) => void): Promise<() => void> {
  return listen(EVENTS.deepLink, ({ payload }) => {
    const urls = Array.isArray(payload) ? payload : typeof payload === "string" ? [payload] : [];
    handler(urls.filter((url): url is string => typeof url === "string"));
  });
}

// --- Sync target keys, serialisation and status ---------------------------

export type SyncState = "idle" | "syncing" | "upload" | "error" | (string & {});

/** "provider:<name>" when a provider is set, else "folder:<path>", else "". */
export function syncTargetKey(sync: { provider?: string | null; location?: string | null } | null | undefined): string {
  if (sync?.provider) return `provider:${sync.provider}`;
  if (sync?.location) return `folder:${sync.location}`;
  return "";
}

export class SyncStatusStore {
  private states = new Map<string, { state: SyncState; count: string }>();
  private subscribers = new Set<() => void>();

  get(key: string): SyncState {
    return this.states.get(key)?.state ?? "idle";
  }

  count(key: string): string {
    return this.states.get(key)?.count ?? "";
  }

  known(key: string): boolean {
    return this.states.has(key);
  }

  set(key: string, state: SyncState, count = ""): void {
    const before = this.states.get(key);
    if (before && before.state === state && before.count === count) return;
    this.states.set(key, { state, count });
    for (const subscriber of [...this.subscribers]) subscriber();
  }

  subscribe(subscriber: () => void): () => void {
    this.subscribers.add(subscriber);
    return () => {
      this.subscribers.delete(subscriber);
    };
  }
}

export const syncStatus = new SyncStatusStore();

const pendingRuns = new Map<string, Promise<unknown>>();

/** Runs `work` after every earlier run of the same key has settled. */
export function runSerialised<T>(key: string, work: () => Promise<T>): Promise<T> {
  const before = pendingRuns.get(key) ?? Promise.resolve();
  const run = before.then(() => undefined, () => undefined).then(work);
  pendingRuns.set(key, run);
  const forget = () => {
    if (pendingRuns.get(key) === run) pendingRuns.delete(key);
  };
  run.then(forget, forget);
  return run;
}

/** Runs one sync and keeps the status store up to date from its progress messages. */
export async function trackSyncRun<T>(key: string, run: (progress: (message: unknown) => void) => Promise<T>,
                                      store: SyncStatusStore = syncStatus): Promise<T> {
  const firstRun = !store.known(key);
  if (firstRun) store.set(key, "syncing");
  let settled = false;
  const progress = (message: unknown) => {
    if (settled) return;
    if (Array.isArray(message) && message.length === 2 && message.every((n) => typeof n === "number")) {
      store.set(key, "syncing", `${message[0]}/${message[1]}`);
    } else if (message === "upload") {
      store.set(key, "upload");
    } else if (typeof message === "string" && firstRun) {
      store.set(key, message, store.count(key));
    }
  };
  try {
    const result = await run(progress);
    settled = true;
    store.set(key, "idle");
    return result;
  } catch (failure) {
    settled = true;
    store.set(key, "error");
    throw failure;
  }
}

// --- Cloud sign-in returns and the capture link ---------------------------

const CALLBACKS_KEY = "moraven.cloud-callbacks";
const CAPTURE_KEY = "moraven.capture-launch";

function handledCallbacks(): Set<string> {
  try {
    const stored: unknown = JSON.parse(sessionStorage.getItem(CALLBACKS_KEY) ?? "[]");
    return new Set(Array.isArray(stored) ? stored.filter((s): s is string => typeof s === "string") : []);
  } catch {
    return new Set();
  }
}

/** The identity of a sign-in return, or null when the URL is not one. */
export function callbackIdentity(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  // Custom schemes keep host and path apart as for http URLs in every engine
  // we run on; fall back to reading the text for engines that do not.
  const host = parsed.host || url.replace(/^moraven:\/\//i, "").split(/[/?#]/)[0];
  const path = parsed.host ? parsed.pathname : `/${url.replace(/^moraven:\/\/[^/?#]*\/?/i, "").split(/[?#]/)[0]}`;
  if (parsed.protocol !== "moraven:" || host !== "oauth" || path !== "/callback") return null;
  return parsed.searchParams.get("state") ?? url;
}

export async function listenForCloudCallbacks(onResult: (result: ProviderConnection) => void,
                                              onFailure: (failure: unknown) => void): Promise<() => void> {
  if (!transport().native) return () => {};
  const handle = (urls: string[]) => {
    const handled = handledCallbacks();
    for (const url of urls) {
      const identity = callbackIdentity(url);
      if (identity === null || handled.has(identity)) continue;
      handled.add(identity);
      try {
        sessionStorage.setItem(CALLBACKS_KEY, JSON.stringify([...handled]));
      } catch {
        // the set stays in memory for this batch only
      }
      invoke("complete_cloud_callback", { callbackUrl: url }).then(onResult, onFailure);
    }
  };
  const unsubscribe = await onDeepLink(handle);
  handle(await currentDeepLinks().catch(() => []));
  return unsubscribe;
}

export function isCaptureLink(urls: string[]): boolean {
  return urls.some((url) => /^moraven:\/\/capture\/?$/i.test(url.trim()));
}

export async function listenForCapture(onCapture: () => void): Promise<() => void> {
  const unsubscribe = await onDeepLink((urls) => {
    if (isCaptureLink(urls)) onCapture();
  });
  let seen = false;
  try {
    seen = sessionStorage.getItem(CAPTURE_KEY) === "1";
    if (!seen) sessionStorage.setItem(CAPTURE_KEY, "1");
  } catch {
    seen = false;
  }
  if (!seen && isCaptureLink(await currentDeepLinks().catch(() => []))) onCapture();
  return unsubscribe;
}

export function listenForUpdateMenu(handler: () => void): Promise<() => void> {
  return listen(EVENTS.menuCheckUpdates, () => handler());
}

export function listenForDocumentShareErrors(handler: (receiptId: string | null) => void): Promise<() => void> {
  return listen(EVENTS.documentShareFailed, ({ payload }) => {
    const id = typeof payload === "object" && payload !== null ? (payload as { receiptId?: unknown }).receiptId : undefined;
    handler(typeof id === "string" ? id : null);
  });
}
