// The vault sync loop: an interval per kind of target, back-off after
// failures, one run at a time with one queued urgent run.

export const MAX_BACKOFF_MS = 300_000;
export const WATCH_DEBOUNCE_MS = 650;

export function syncInterval(sync: { provider?: string | null; location?: string | null }): number {
  if (sync.provider === "webdav") return 60_000;
  if (sync.provider === "dropbox" || sync.provider === "googleDrive") return 30_000;
  return 15_000;
}

export function backoff(interval: number, failures: number): number {
  return Math.min(interval * 2 ** failures, MAX_BACKOFF_MS);
}

export interface LoopHooks<R> {
  run: () => Promise<R>;
  onResult: (result: R) => void;
  onFailure: (failure: unknown) => void;
  /** A cloud provider waits while the browser is offline. */
  offline?: () => boolean;
  now?: () => number;
}

export class SyncLoop<R> {
  private running = false;
  private queued = false;
  private stopped = false;
  private failures = 0;
  private waitUntil = 0;

  constructor(readonly interval: number, private readonly hooks: LoopHooks<R>) {}

  get failureCount(): number {
    return this.failures;
  }

  /** Runs now unless stopped, offline or backing off; an urgent request during a run queues one more. */
  async request(urgent = false): Promise<void> {
    if (this.stopped) return;
    if (this.running) {
      if (urgent) this.queued = true;
      return;
    }
    const now = (this.hooks.now ?? Date.now)();
    if (this.hooks.offline?.() || now < this.waitUntil) return;
    this.running = true;
    try {
      const result = await this.hooks.run();
      this.failures = 0;
      this.waitUntil = 0;
      if (!this.stopped) this.hooks.onResult(result);
    } catch (failure) {
      this.failures += 1;
      this.waitUntil = (this.hooks.now ?? Date.now)() + backoff(this.interval, this.failures);
      if (!this.stopped) this.hooks.onFailure(failure);
    } finally {
      this.running = false;
    }
    if (this.queued && !this.stopped) {
      this.queued = false;
      await this.request(false);
    }
  }

  stop(): void {
    this.stopped = true;
  }
}

/** True for a change worth a sync: not an access, not only inside a staging folder. */
export function relevantChange(event: { type?: unknown; paths?: unknown }): boolean {
  const type = event.type;
  if (type === "access" || (typeof type === "object" && type !== null && "access" in type)) return false;
  const paths = Array.isArray(event.paths) ? event.paths.filter((p): p is string => typeof p === "string") : [];
  return paths.length === 0 || !paths.every((path) => /(^|[\\/])\.moraven-staging([\\/]|$)/.test(path));
}
