import { afterEach, describe, expect, it } from "vitest";
import { api, isLeitwegId, updateSettings, websitePageUrl } from "./api";
import { setTransport } from "./invoke";
import { FakeTransport, type CommandArgs } from "./transport";
import { t } from "../i18n";

afterEach(() => setTransport(new FakeTransport()));

const pdf = (size: number) => {
  const bytes = new Uint8Array(size);
  bytes.set(new TextEncoder().encode("%PDF-1.7"));
  return Array.from(bytes);
};

function dialogAnswering(path: string | null, file: number[] | (() => never)): FakeTransport {
  return new FakeTransport({
    "plugin:dialog|open": () => path,
    read_granted_file: (args) => {
      if (typeof file === "function") return file();
      const { maxBytes } = args as CommandArgs;
      if (file.length > (maxBytes as number)) throw t("core-storage.grantedFileTooLarge");
      return Uint8Array.from(file);
    },
  });
}

describe("settings updates", () => {
  it("send a theme-only change to set_theme and anything more to update_settings", async () => {
    const fake = new FakeTransport({ set_theme: () => ({}), update_settings: () => ({}) });
    setTransport(fake);
    await updateSettings({ storageRoot: "/w", theme: "dark" });
    await updateSettings({ storageRoot: "/w", theme: "dark", defaultCurrency: "EUR" });
    expect(fake.calls.map((c) => c.command)).toEqual(["set_theme", "update_settings"]);
    expect(fake.calls[0]!.args).toEqual({ storageRoot: "/w", theme: "dark" });
    expect(fake.calls[1]!.args).toEqual({ settings: { storageRoot: "/w", theme: "dark", defaultCurrency: "EUR" } });
  });

  it("run one after another even when an earlier one fails, each caller getting its own outcome", async () => {
    const order: string[] = [];
    let release!: () => void;
    const first = new Promise<void>((resolve) => {
      release = resolve;
    });
    setTransport(new FakeTransport({
      update_settings: async (args) => {
        const tag = ((args as CommandArgs).settings as CommandArgs).tag as string;
        order.push(`start ${tag}`);
        if (tag === "a") {
          await first;
          throw "refused";
        }
        return { tag };
      },
    }));
    const a = updateSettings({ storageRoot: "/w", tag: "a" });
    const b = updateSettings({ storageRoot: "/w", tag: "b" });
    await Promise.resolve();
    expect(order).toEqual(["start a"]);
    release();
    await expect(a).rejects.toBe("refused");
    await expect(b).resolves.toEqual({ tag: "b" });
    expect(order).toEqual(["start a", "start b"]);
  });
});

describe("exports and pages", () => {
  it("send no filter key at all for a CSV export without a filter", async () => {
    const fake = new FakeTransport({ export_csv: () => null });
    setTransport(fake);
    await api.exportCsv();
    await api.exportCsv({ page: 3, pageSize: 50, search: "Bahn" });
    expect(Object.keys(fake.calls[0]!.args)).toEqual(["fileName"]);
    expect((fake.calls[0]!.args as CommandArgs).fileName).toMatch(/^moraven-export-\d{4}-\d{2}-\d{2}\.csv$/);
    expect((fake.calls[1]!.args as CommandArgs).filter).toEqual({ page: 0, pageSize: 1, search: "Bahn" });
  });

  it("open help pages without a language segment in German and with one in English", () => {
    expect(websitePageUrl("hilfe", "", "de")).toBe("https://www.moraven.de/hilfe?app");
    expect(websitePageUrl("hilfe", "#email-konto-einrichten", "en")).toBe("https://www.moraven.de/en/hilfe?app#email-konto-einrichten");
  });

  it("resolve a partner hand-over with its code only when the file was written", async () => {
    setTransport(new FakeTransport({
      partner_handover: () => ({ fileName: "2025.moraven-partner", bytes: [1], code: "ABCD" }),
      write_export_file: () => null,
    }));
    await expect(api.partnerHandover(2025)).resolves.toBeNull();
  });
});

describe("chosen files", () => {
  it("accept a legal PDF of exactly 409,600 bytes", async () => {
    setTransport(dialogAnswering("/docs/AGB.pdf", pdf(409_600)));
    const chosen = await api.chooseLegalPdf();
    expect(chosen?.fileName).toBe("AGB.pdf");
    expect(chosen?.pdfDataUrl.startsWith("data:application/pdf;base64,JVBERi")).toBe(true);
  });

  it.each([
    ["one byte more", pdf(409_601)],
    ["a file that is no PDF", Array.from(new TextEncoder().encode("hello"))],
  ])("refuse a legal PDF of %s with the legal-PDF text", async (_case, file) => {
    setTransport(dialogAnswering("C:\\docs\\AGB.pdf", file));
    await expect(api.chooseLegalPdf()).rejects.toBe(t("core-storage.legalPdfTooLarge"));
  });

  it("take a logo's type from its bytes, not its name", async () => {
    setTransport(dialogAnswering("/img/.png", [0xff, 0xd8, 0xff, 0xe0, 0]));
    await expect(api.chooseInvoiceLogo()).resolves.toMatch(/^data:image\/jpeg;base64,/);
  });

  it("refuse a GIF logo", async () => {
    setTransport(dialogAnswering("/img/logo.gif", Array.from(new TextEncoder().encode("GIF89a"))));
    await expect(api.chooseInvoiceLogo()).rejects.toBe("Bitte eine PNG- oder JPG-Datei als Logo wählen.");
  });

  it("pass other read failures through unchanged", async () => {
    setTransport(dialogAnswering("/img/logo.png", () => {
      throw "Kein Zugriff auf diese Datei.";
    }));
    await expect(api.chooseInvoiceLogo()).rejects.toBe("Kein Zugriff auf diese Datei.");
  });

  it("invoke nothing when the dialog is cancelled", async () => {
    const fake = dialogAnswering(null, []);
    setTransport(fake);
    await expect(api.chooseLegalPdf()).resolves.toBeNull();
    expect(fake.callsOf("read_granted_file")).toHaveLength(0);
  });
});

describe("invoice mail", () => {
  const receipt = {
    id: "r1", originalPath: "Belege/r1.pdf", originalFileName: "RE-1.pdf",
    invoiceData: { invoiceNumber: "RE-1", buyerReference: "04011000-1234512345-06" },
  };

  function mailBackend(share: boolean) {
    return new FakeTransport({
      read_original_bytes: () => [37, 80, 68, 70],
      stored_xrechnung: () => [60, 63],
      email_attachment_names: (args) => {
        const request = (args as CommandArgs).request as CommandArgs;
        return { document: "Rechnung RE-1.pdf", reminder: request.reminderLabel ? "Mahnung.pdf" : null,
          xrechnung: request.xrechnung ? "RE-1.xml" : null };
      },
      system_share_capability: () => share,
      share_documents: () => true,
      stage_documents: () => ["/tmp/stage/Rechnung RE-1.pdf"],
      "plugin:opener|reveal_item_in_dir": () => null,
      "plugin:opener|open_url": () => null,
    });
  }

  it("carries the XRechnung for a Leitweg-ID without a reminder", async () => {
    setTransport(mailBackend(true));
    const sent = await api.composeInvoiceEmail(receipt, null, { recipient: "a@b.de", subject: "RE-1", body: "Hallo" });
    expect(sent).toEqual({ channel: "system-share", attachments: ["Rechnung RE-1.pdf", "RE-1.xml"] });
  });

  it("never carries the XRechnung with a reminder", async () => {
    const fake = mailBackend(false);
    setTransport(fake);
    const sent = await api.composeInvoiceEmail(receipt, { label: "1. Mahnung", bytes: Uint8Array.of(1) },
      { recipient: "a@b.de", subject: "Mahnung", body: "Hallo" });
    expect(sent).toEqual({ channel: "mailto", attachments: ["Rechnung RE-1.pdf", "Mahnung.pdf"] });
    expect(fake.callsOf("stored_xrechnung")).toHaveLength(0);
    expect(fake.callsOf("plugin:opener|open_url")[0]).toEqual({ url: "mailto:a%40b.de?subject=Mahnung&body=Hallo" });
  });

  it("fails without a recipient", async () => {
    setTransport(mailBackend(false));
    await expect(api.composeInvoiceEmail(receipt, null, { recipient: " ", subject: "", body: "" }))
      .rejects.toBe("Beim Empfänger fehlt eine E-Mail-Adresse.");
  });
});

describe("Leitweg-ID", () => {
  it.each([
    ["04011000-1234512345-06", true],
    ["991-01234-38", true],
    ["991-01234-44", false],
    ["04011000-1234512345-07", false],
    ["1-12", false],
    ["Bestellung 4711", false],
  ])("%s is recognised: %s", (reference, expected) => {
    expect(isLeitwegId(reference)).toBe(expected);
  });
});

describe("vault sync", () => {
  it("without any sync target fails before invoking anything", async () => {
    const fake = new FakeTransport();
    setTransport(fake);
    await expect(api.syncActiveVault({ provider: null, location: null })).rejects.toBe("Es ist kein Abgleichziel verbunden.");
    expect(fake.calls).toHaveLength(0);
  });

  it("syncs a folder target with a progress channel", async () => {
    const fake = new FakeTransport({ sync_folder_vault: () => ({ snapshot: {}, importedEvents: 0 }) });
    setTransport(fake);
    await api.syncActiveVault({ location: "/Vault" }, true);
    const args = fake.calls[0]!.args as CommandArgs;
    expect({ ...args, onProgress: undefined }).toEqual({
      location: "/Vault", create: false, activate: false, verify: false, relist: true, onProgress: undefined,
    });
    expect(JSON.parse(JSON.stringify(args.onProgress))).toHaveProperty("__channel");
  });
});
