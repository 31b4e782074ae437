import { afterEach, describe, expect, it, vi } from "vitest";
import { errorText, invoke, invokeRaw, isCommandNotFound, setTransport, shellFailures } from "./invoke";
import { FakeTransport, RawPayload, httpTransport, shellTransport } from "./transport";
import { encodeUpload } from "./files";

afterEach(() => setTransport(new FakeTransport()));

function response(status: number, body: string): Response {
  return new Response(body, { status });
}

describe("failures", () => {
  it("reach the caller as the backend's text, unchanged", async () => {
    setTransport(new FakeTransport({ bootstrap: () => Promise.reject("Moraven konnte den Arbeitsordner nicht öffnen.") }));
    await expect(invoke("bootstrap", {})).rejects.toBe("Moraven konnte den Arbeitsordner nicht öffnen.");
  });

  it("of an unknown command carry the shell's text with the name", async () => {
    setTransport(new FakeTransport());
    const failure = await invokeRaw("Save_receipt", {}).catch((e: unknown) => e);
    expect(failure).toBe("Command Save_receipt not found");
    expect(isCommandNotFound(failure, "Save_receipt")).toBe(true);
  });

  it.each([
    [new TypeError("x is undefined"), "x is undefined"],
    ["Die Datei fehlt.", "Die Datei fehlt."],
    [{ message: "from an object" }, "from an object"],
    [42, "42"],
  ])("are shown as text (%#)", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });

  it("texts of the shell name the argument and the command", () => {
    expect(shellFailures.missingKey("fints_bank", "bankCode"))
      .toBe("invalid args `bankCode` for command `fints_bank`: command fints_bank missing required key bankCode");
    expect(shellFailures.bytesPayload("import_receipt_bytes", "fileName"))
      .toBe("invalid args `fileName` for command `import_receipt_bytes`: command import_receipt_bytes expected a value for key fileName but the IPC call used a bytes payload");
  });
});

describe("file payload commands", () => {
  it("send the payload as the raw body", async () => {
    const fake = new FakeTransport({ import_receipt_bytes: () => ({ receipts: [] }) });
    setTransport(fake);
    const payload = encodeUpload({ fileName: "a.pdf", mimeType: "application/pdf" }, Uint8Array.of(1));
    await invoke("import_receipt_bytes", payload);
    expect(fake.calls[0]!.args).toBeInstanceOf(RawPayload);
    expect((fake.calls[0]!.args as RawPayload).bytes).toEqual(payload);
  });

  it("send it as base64 under body on an Android host", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Linux; Android 14)");
    const fake = new FakeTransport({ import_receipt_bytes: () => ({}) });
    setTransport(fake);
    await invoke("import_receipt_bytes", Uint8Array.of(2, 0, 0, 0, 123, 125));
    expect(fake.calls[0]!.args).toEqual({ body: "AgAAAHt9" });
  });

  it("are refused for commands that take JSON", async () => {
    await expect(invokeRaw("bootstrap", Uint8Array.of(1))).rejects.toMatch(/no file payload/);
  });
});

describe("shell transport", () => {
  it("posts JSON to the command channel and resolves with the answer", async () => {
    const fetcher = vi.fn(async () => response(200, '{"receipts":[]}'));
    const transport = shellTransport(window, fetcher as unknown as typeof fetch);
    await expect(transport.invoke("receipt_context", { id: "r1" })).resolves.toEqual({ receipts: [] });
    const [url, init] = fetcher.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("ipc://localhost/receipt_context");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>)["Content-Type"]).toBe("application/json");
    expect(init.body).toBe('{"id":"r1"}');
  });

  it("rejects with the answered text, whether it is a JSON string or plain", async () => {
    const transport = shellTransport(window, (async () => response(400, '"Der Beleg ist nicht mehr vorhanden."')) as unknown as typeof fetch);
    await expect(transport.invoke("receipt_context", { id: "r1" })).rejects.toBe("Der Beleg ist nicht mehr vorhanden.");
    const plain = shellTransport(window, (async () => response(404, "Command nope not found")) as unknown as typeof fetch);
    await expect(plain.invoke("nope", {})).rejects.toBe("Command nope not found");
  });

  it("resolves a binary answer with its bytes, not read as JSON", async () => {
    const bytes = Uint8Array.of(0x25, 0x50, 0x44, 0x46, 0x00, 0xff);
    const transport = shellTransport(window, (async () => new Response(bytes, {
      status: 200, headers: { "Content-Type": "application/octet-stream" },
    })) as unknown as typeof fetch);
    const answer = await transport.invoke("read_granted_file", { path: "/home/u/a.pdf", maxBytes: 10 });
    expect(answer).toBeInstanceOf(Uint8Array);
    expect(Array.from(answer as Uint8Array)).toEqual(Array.from(bytes));
    // A failure stays a text whatever the type says.
    const failing = shellTransport(window, (async () => new Response('"Die Datei ist zu groß."', {
      status: 400, headers: { "Content-Type": "application/json" },
    })) as unknown as typeof fetch);
    await expect(failing.invoke("read_granted_file", { path: "/a.pdf", maxBytes: 1 })).rejects.toBe("Die Datei ist zu groß.");
  });

  it("answers null for an empty success body", async () => {
    const transport = shellTransport(window, (async () => response(200, "")) as unknown as typeof fetch);
    await expect(transport.invoke("report_app_view", { view: "inbox" })).resolves.toBeNull();
  });

  it("hands window deliveries to event subscribers", async () => {
    const transport = shellTransport(window, (async () => response(200, "null")) as unknown as typeof fetch);
    const seen: unknown[] = [];
    await transport.listen("deep-link://new-url", ({ payload }) => seen.push(payload));
    window.dispatchEvent(new CustomEvent("moraven:delivery", { detail: { event: "deep-link://new-url", payload: ["moraven://capture"] } }));
    expect(seen).toEqual([["moraven://capture"]]);
  });
});

describe("developer transport", () => {
  it("carries the run's token in a header and events as server-sent events", async () => {
    const fetcher = vi.fn(async () => response(200, "true"));
    let source: { onmessage: ((event: MessageEvent) => void) | null; close(): void } | null = null;
    let opened = "";
    const transport = httpTransport("http://127.0.0.1:5173/", "t0k3n", {
      fetcher: fetcher as unknown as typeof fetch,
      eventSource: (url) => {
        opened = url;
        source = { onmessage: null, close() {} };
        return source;
      },
    });
    await transport.invoke("system_share_capability", {});
    const [url, init] = fetcher.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:5173/ipc/system_share_capability");
    expect((init.headers as Record<string, string>)["X-Moraven-Token"]).toBe("t0k3n");
    expect(opened).toBe("http://127.0.0.1:5173/events?token=t0k3n");
    const events: string[] = [];
    await transport.listen("journal-changed", ({ event }) => events.push(event));
    source!.onmessage!(new MessageEvent("message", { data: '{"event":"journal-changed","payload":null}' }));
    source!.onmessage!(new MessageEvent("message", { data: "not json" }));
    expect(events).toEqual(["journal-changed"]);
  });
});
