// Runs the vault sync loop of the connected target while the shell is in
// use, and answers the shell's "sync" requests.

import { useEffect, useRef } from "react";
import type { VaultSyncResult } from "../../client/commands";
import { api } from "../../client/api";
import { errorText, invokeRaw, openProgressChannel } from "../../client/invoke";
import { EVENTS, listen } from "../../client/events";
import { t } from "../../i18n";
import { registerShellAction, useReadOnly, useShell } from "../../shell/context";
import { SyncLoop, WATCH_DEBOUNCE_MS, relevantChange, syncInterval } from "./syncLoop";
import { syncFailed, takeSyncResult } from "./syncResults";

const CLOUD = new Set(["dropbox", "googleDrive", "webdav"]);

/** Watches a vault folder recursively; returns the stop. A window without watching simply has none. */
function watchFolder(location: string, onChange: () => void): () => void {
  let timer = 0;
  let rid: unknown = null;
  let stopped = false;
  const channel = openProgressChannel((event) => {
    if (!relevantChange((event ?? {}) as { type?: unknown; paths?: unknown })) return;
    window.clearTimeout(timer);
    timer = window.setTimeout(onChange, WATCH_DEBOUNCE_MS);
  });
  invokeRaw("plugin:fs|watch", { paths: [location], options: { recursive: true }, onEvent: channel }).then((id) => {
    rid = id;
    if (stopped) void invokeRaw("plugin:resources|close", { rid }).catch(() => {});
  }, () => {});
  return () => {
    stopped = true;
    window.clearTimeout(timer);
    if (rid !== null) void invokeRaw("plugin:resources|close", { rid }).catch(() => {});
  };
}

export function SyncHost() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const latest = useRef(shell);
  latest.current = shell;
  const lastError = useRef<string | null>(null);
  const sync = shell.snapshot.sync ?? {};
  const provider = sync.provider ?? null;
  const location = sync.location ?? null;
  const connected = Boolean(provider || location);

  useEffect(() => {
    if (!connected || readOnly) {
      return registerShellAction("sync", () => {});
    }
    const target = { provider, location };
    const loop = new SyncLoop<VaultSyncResult>(syncInterval(target), {
      run: () => api.syncActiveVault(target) as Promise<VaultSyncResult>,
      offline: () => Boolean(provider && CLOUD.has(provider)) && navigator.onLine === false,
      onResult: (result) => {
        lastError.current = null;
        takeSyncResult(latest.current, result);
        if (result.importedEvents > 0) latest.current.notify(t("settings.cloud.imported"), { level: "success" });
      },
      onFailure: (failure) => {
        void syncFailed(latest.current);
        const text = errorText(failure);
        if (text === lastError.current) return;
        lastError.current = text;
        latest.current.notify(t("settings.cloud.syncPaused", { error: text }), {
          level: "error", target: { kind: "view", view: "settings", section: "storage" },
        });
      },
    });
    const tick = () => void loop.request();
    const urgent = () => void loop.request(true);
    const onVisible = () => {
      if (document.visibilityState === "visible") tick();
    };
    tick();
    const timer = window.setInterval(tick, loop.interval);
    window.addEventListener("focus", tick);
    window.addEventListener("online", tick);
    document.addEventListener("visibilitychange", onVisible);
    let unlisten: (() => void) | null = null;
    let ended = false;
    listen(EVENTS.journalChanged, urgent).then((stop) => {
      if (ended) stop();
      else unlisten = stop;
    }, () => {});
    const unwatch = location && !provider ? watchFolder(location, urgent) : () => {};
    const unregister = registerShellAction("sync", urgent);
    return () => {
      ended = true;
      loop.stop();
      window.clearInterval(timer);
      window.removeEventListener("focus", tick);
      window.removeEventListener("online", tick);
      document.removeEventListener("visibilitychange", onVisible);
      unlisten?.();
      unwatch();
      unregister();
    };
  }, [connected, readOnly, provider, location]);

  return null;
}
