// Small hooks shared by the components and views.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { todayIso } from "../format/display";

export function useStore<T>(subscribe: (listener: () => void) => () => void, snapshot: () => T): T {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

/** Milliseconds from `now` until the next local midnight. */
export function msUntilMidnight(now: Date = new Date()): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return Math.max(1, next.getTime() - now.getTime());
}

/** The local date as YYYY-MM-DD, kept current across midnight, focus and visibility. */
export function useToday(): string {
  const [today, setToday] = useState(() => todayIso());
  useEffect(() => {
    let timer = 0;
    const refresh = () => {
      setToday(todayIso());
      window.clearTimeout(timer);
      timer = window.setTimeout(refresh, msUntilMidnight());
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") refresh();
    };
    timer = window.setTimeout(refresh, msUntilMidnight());
    window.addEventListener("focus", refresh);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener("focus", refresh);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);
  return today;
}

/**
 * Subscribes while the component is mounted. A subscription that resolves
 * after the component went away is ended at once.
 */
export function useSubscription(subscribe: () => Promise<() => void>, onFailure?: (failure: unknown) => void,
                                deps: unknown[] = []): void {
  const failure = useRef(onFailure);
  failure.current = onFailure;
  useEffect(() => {
    let active = true;
    let stop: (() => void) | null = null;
    subscribe().then((unsubscribe) => {
      if (active) stop = unsubscribe;
      else unsubscribe();
    }, (error) => failure.current?.(error));
    return () => {
      active = false;
      stop?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}

let idCounter = 0;
export function useId(prefix = "id"): string {
  const [id] = useState(() => `${prefix}-${++idCounter}`);
  return id;
}

export function usePrefersDark(): boolean {
  const query = typeof window !== "undefined" && window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  return useStore(
    (listener) => {
      query?.addEventListener?.("change", listener);
      return () => query?.removeEventListener?.("change", listener);
    },
    () => query?.matches ?? false,
  );
}

export function useMediaQuery(text: string): boolean {
  const query = typeof window !== "undefined" && window.matchMedia ? window.matchMedia(text) : null;
  return useStore(
    (listener) => {
      query?.addEventListener?.("change", listener);
      return () => query?.removeEventListener?.("change", listener);
    },
    () => query?.matches ?? false,
  );
}

/**
 * A data URL shown through a blob URL (the page's policy blocks data URLs for
 * images); null without one or when it cannot be read. The blob URL is
 * revoked when the data changes or the caller goes.
 */
export function useBlobUrl(data: string | null | undefined): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    const match = data ? /^data:([^;,]*)(;base64)?,(.*)$/s.exec(data) : null;
    if (!match) {
      setUrl(null);
      return;
    }
    let bytes: Uint8Array;
    try {
      const text = match[2] ? atob(match[3]!) : decodeURIComponent(match[3]!);
      bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
    } catch {
      setUrl(null);
      return;
    }
    const made = URL.createObjectURL(new Blob([bytes as BlobPart], { type: match[1] || "application/octet-stream" }));
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [data]);
  return url;
}
