// How command calls and backend events travel between the page and the
// backend. The page never talks to a transport directly: `invoke`, `listen`
// and `openProgressChannel` go through the one that `setTransport` installed.

export type CommandArgs = Record<string, unknown>;

/** A file payload (4-byte length, JSON header, bytes) sent as the raw body. */
export class RawPayload {
  constructor(readonly bytes: Uint8Array) {}
}

export type EventHandler = (event: { event: string; payload: unknown }) => void;

export interface Transport {
  /**
   * Sends one command; resolves with its JSON answer (the bytes as a
   * Uint8Array for a binary answer) or rejects with its failure text.
   */
  invoke(command: string, args: CommandArgs | RawPayload): Promise<unknown>;
  /** Subscribes to a named backend event; resolves with the unsubscribe function. */
  listen(event: string, handler: EventHandler): Promise<() => void>;
  /** Registers a progress channel; its `id` travels as the command argument. */
  openChannel(onMessage: (message: unknown) => void): ProgressChannel;
  /** True inside the native window (deep links and native features exist). */
  readonly native: boolean;
}

/**
 * A per-call progress channel. It is sent as `{"__channel": id}`; the host
 * delivers numbered messages and an end marker, which are handed on in the
 * order they were sent even when they arrive out of order.
 */
export class ProgressChannel {
  private next = 0;
  private pending = new Map<number, { message?: unknown; end?: boolean }>();
  private ended = false;

  constructor(readonly id: number, private readonly onMessage: (message: unknown) => void,
              private readonly onEnd: () => void = () => {}) {}

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }

  /** Takes one numbered delivery from the host. */
  deliver(index: number, item: { message?: unknown; end?: boolean }): void {
    if (this.ended || index < this.next || this.pending.has(index)) return;
    this.pending.set(index, item);
    for (let entry = this.pending.get(this.next); entry !== undefined; entry = this.pending.get(this.next)) {
      this.pending.delete(this.next);
      this.next += 1;
      if (entry.end) {
        this.ended = true;
        this.pending.clear();
        this.onEnd();
        return;
      }
      this.onMessage(entry.message);
    }
  }
}

/** Routes host deliveries (events and channel messages) to their subscribers. */
export class DeliveryHub {
  private listeners = new Map<string, Set<EventHandler>>();
  private channels = new Map<number, ProgressChannel>();
  private nextChannel = 1;

  listen(event: string, handler: EventHandler): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ event, payload });
  }

  openChannel(onMessage: (message: unknown) => void): ProgressChannel {
    const id = this.nextChannel++;
    const channel = new ProgressChannel(id, onMessage, () => this.channels.delete(id));
    this.channels.set(id, channel);
    return channel;
  }

  deliverChannel(id: number, index: number, item: { message?: unknown; end?: boolean }): void {
    this.channels.get(id)?.deliver(index, item);
  }

  /** Takes one delivery as the hosts write it (see `readDelivery`). */
  take(data: unknown): void {
    const delivery = readDelivery(data);
    if (!delivery) return;
    if (delivery.kind === "event") this.emit(delivery.event, delivery.payload);
    else this.deliverChannel(delivery.id, delivery.index, delivery.item);
  }
}

type Delivery =
  | { kind: "event"; event: string; payload: unknown }
  | { kind: "channel"; id: number; index: number; item: { message?: unknown; end?: boolean } };

/**
 * A host delivery is either `{event, payload}` or `{channel, index, message}`
 * / `{channel, index, end: true}`. Anything else is ignored.
 */
export function readDelivery(data: unknown): Delivery | null {
  if (typeof data !== "object" || data === null) return null;
  const record = data as Record<string, unknown>;
  if (typeof record.event === "string") return { kind: "event", event: record.event, payload: record.payload ?? null };
  if (typeof record.channel === "number" && typeof record.index === "number") {
    return record.end === true
      ? { kind: "channel", id: record.channel, index: record.index, item: { end: true } }
      : { kind: "channel", id: record.channel, index: record.index, item: { message: record.message } };
  }
  return null;
}

/** The failure text of a non-success answer: a JSON string body, else the body as text. */
export function failureText(body: string, status: number): string {
  const trimmed = body.trim();
  if (trimmed.startsWith('"')) {
    try {
      const parsed: unknown = JSON.parse(trimmed);
      if (typeof parsed === "string") return parsed;
    } catch {
      // not JSON: the body itself is the text
    }
  }
  return trimmed === "" ? `HTTP ${status}` : body;
}

function encodeBody(args: CommandArgs | RawPayload): { body: BodyInit; type: string } {
  if (args instanceof RawPayload) return { body: args.bytes as BodyInit, type: "application/octet-stream" };
  return { body: JSON.stringify(args), type: "application/json" };
}

/** The content type of a binary answer (a file's bytes, not JSON). */
export const BINARY_ANSWER_TYPE = "application/octet-stream";

async function answerOf(response: Response): Promise<unknown> {
  const type = (response.headers.get("Content-Type") ?? "").split(";")[0]!.trim().toLowerCase();
  if (response.ok && type === BINARY_ANSWER_TYPE) return new Uint8Array(await response.arrayBuffer());
  const text = await response.text();
  if (!response.ok) throw failureText(text, response.status);
  return text.trim() === "" ? null : JSON.parse(text);
}

/**
 * The native window: commands are POSTed to "ipc://localhost/<command>"
 * (the only command origin the page's security policy admits); the window
 * delivers events and channel messages by dispatching a "moraven:delivery"
 * DOM event on the window whose `detail` is a delivery.
 */
export function shellTransport(target: Window = window, fetcher: typeof fetch = fetch.bind(window)): Transport {
  const hub = new DeliveryHub();
  target.addEventListener("moraven:delivery", (event) => hub.take((event as CustomEvent).detail));
  return {
    native: true,
    async invoke(command, args) {
      const { body, type } = encodeBody(args);
      const response = await fetcher(`ipc://localhost/${encodeURIComponent(command)}`, {
        method: "POST",
        headers: { "Content-Type": type },
        body,
      });
      return answerOf(response);
    },
    async listen(event, handler) {
      return hub.listen(event, handler);
    },
    openChannel: (onMessage) => hub.openChannel(onMessage),
  };
}

export const DEV_TOKEN_HEADER = "X-Moraven-Token";

/**
 * A developer host on 127.0.0.1: commands are POSTed to "<base>/ipc/<command>"
 * with the run's token in a header; events and channel messages arrive as
 * server-sent events from "<base>/events?token=…" (an EventSource cannot send
 * headers), one JSON delivery per message.
 */
export function httpTransport(base: string, token: string, options: {
  fetcher?: typeof fetch;
  eventSource?: (url: string) => { onmessage: ((event: MessageEvent) => void) | null; close(): void };
} = {}): Transport {
  const fetcher = options.fetcher ?? fetch.bind(globalThis);
  const hub = new DeliveryHub();
  const root = base.replace(/\/$/, "");
  const source = (options.eventSource ?? ((url) => new EventSource(url)))(
    `${root}/events?token=${encodeURIComponent(token)}`);
  source.onmessage = (event) => {
    try {
      hub.take(JSON.parse(String(event.data)));
    } catch {
      // a malformed delivery is dropped
    }
  };
  return {
    native: false,
    async invoke(command, args) {
      const { body, type } = encodeBody(args);
      const response = await fetcher(`${root}/ipc/${encodeURIComponent(command)}`, {
        method: "POST",
        headers: { "Content-Type": type, [DEV_TOKEN_HEADER]: token },
        body,
      });
      return answerOf(response);
    },
    async listen(event, handler) {
      return hub.listen(event, handler);
    },
    openChannel: (onMessage) => hub.openChannel(onMessage),
  };
}

export type FakeHandler = (args: CommandArgs | RawPayload, fake: FakeTransport) => unknown;

/**
 * A transport without a backend, for tests and for showing views in a plain
 * browser. Unknown commands fail as the dispatcher does.
 */
export class FakeTransport implements Transport {
  readonly native: boolean;
  readonly calls: { command: string; args: CommandArgs | RawPayload }[] = [];
  readonly hub = new DeliveryHub();
  private handlers = new Map<string, FakeHandler>();

  constructor(handlers: Record<string, FakeHandler> = {}, options: { native?: boolean } = {}) {
    this.native = options.native ?? false;
    for (const [name, handler] of Object.entries(handlers)) this.handlers.set(name, handler);
  }

  on(command: string, handler: FakeHandler): this {
    this.handlers.set(command, handler);
    return this;
  }

  async invoke(command: string, args: CommandArgs | RawPayload): Promise<unknown> {
    this.calls.push({ command, args });
    const handler = this.handlers.get(command);
    if (!handler) throw `Command ${command} not found`;
    return await handler(args, this);
  }

  async listen(event: string, handler: EventHandler): Promise<() => void> {
    return this.hub.listen(event, handler);
  }

  openChannel(onMessage: (message: unknown) => void): ProgressChannel {
    return this.hub.openChannel(onMessage);
  }

  emit(event: string, payload: unknown = null): void {
    this.hub.emit(event, payload);
  }

  callsOf(command: string): (CommandArgs | RawPayload)[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }
}
