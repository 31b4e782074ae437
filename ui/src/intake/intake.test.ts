import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../client/invoke";
import { FakeTransport } from "../client/transport";
import { FOLDER_MAX_FILES, browserFileName, importItems, readPickedPath, walkFolder, type DirEntry, type UploadFile } from "./intake";

afterEach(() => setTransport(new FakeTransport()));

const file = (name: string): DirEntry => ({ name, isFile: true });

describe("a folder walk", () => {
  it("imports exactly 1,000 files and refuses 1,001", async () => {
    const names = (n: number) => Array.from({ length: n }, (_, i) => file(`r${String(i).padStart(4, "0")}.pdf`));
    expect((await walkFolder("/in", async () => names(FOLDER_MAX_FILES))).sources).toHaveLength(1000);
    const over = await walkFolder("/in", async () => names(FOLDER_MAX_FILES + 1));
    expect(over.sources).toHaveLength(0);
    expect(over.errors).toEqual(["Ein Ordnerimport darf höchstens 1000 Belegdateien oder ZIP-Archive enthalten."]);
  });

  it("walks subfolders with relative names and leaves hidden files and links out entirely", async () => {
    const tree: Record<string, DirEntry[]> = {
      "/in": [file(".DS_Store"), { name: "2026", isDirectory: true }, { name: "link.pdf", isSymlink: true }, file("notiz.txt")],
      "/in/2026": [file("b.pdf"), file("a.xml")],
    };
    const plan = await walkFolder("/in", async (path) => tree[path] ?? []);
    expect(plan.sources).toEqual([{ path: "/in/2026/a.xml", name: "2026/a.xml" }, { path: "/in/2026/b.pdf", name: "2026/b.pdf" }]);
    expect(plan.skipped).toEqual(["notiz.txt"]);
    expect(plan.errors).toEqual([]);
  });
});

describe("importing a list", () => {
  const item = (name: string) => ({ name, read: async (): Promise<UploadFile> => ({ fileName: name, mimeType: "", bytes: new Uint8Array() }) });

  it("imports the XML first and notes the matching PDF as its copy", async () => {
    const uploaded: string[] = [];
    const batch = await importItems([item("rechnung.pdf"), item("Rechnung.XML")], async (f) => {
      uploaded.push(f.fileName);
      return { receipts: [{ id: "r1" }], errors: [], duplicates: [], skipped: [], sourceCount: 1 };
    });
    expect(uploaded).toEqual(["Rechnung.XML"]);
    expect(batch.duplicates).toEqual(["rechnung.pdf: Kopie der E-Rechnung „Rechnung.XML“."]);
    expect(batch.sourceCount).toBe(2);
  });

  it("imports the PDF when the XML gave neither a receipt nor a duplicate", async () => {
    const uploaded: string[] = [];
    await importItems([item("rechnung.pdf"), item("rechnung.xml")], async (f) => {
      uploaded.push(f.fileName);
      return { receipts: [], errors: ["kaputt"], duplicates: [], skipped: [], sourceCount: 1 };
    });
    expect(uploaded).toEqual(["rechnung.xml", "rechnung.pdf"]);
  });

  it("keeps a failing item's reason under its name and goes on", async () => {
    const batch = await importItems([{ name: "a.pdf", read: () => Promise.reject("Dateien dürfen maximal 50 MB groß sein.") }, item("b.pdf")],
      async () => ({ receipts: [{ id: "b" }], errors: [], duplicates: [], skipped: [], sourceCount: 1 }));
    expect(batch.errors).toEqual(["a.pdf: Dateien dürfen maximal 50 MB groß sein."]);
    expect(batch.receipts).toHaveLength(1);
  });
});

describe("reading files", () => {
  it("types a file without extension by its content", async () => {
    setTransport(new FakeTransport({ read_granted_file: () => [...new TextEncoder().encode("%PDF-1.7 …")] }));
    const read = await readPickedPath("/in/scan", "scan");
    expect(read.fileName).toBe("scan.pdf");
    expect(read.mimeType).toBe("application/pdf");
  });

  it("asks for a ZIP with the archive limit and replaces the too-large text with the limit's own", async () => {
    const fake = new FakeTransport({ read_granted_file: () => Promise.reject("Die Datei überschreitet die zulässige Größe.") });
    setTransport(fake);
    await expect(readPickedPath("/in/a.zip", "a.zip")).rejects.toBe("ZIP-Archive dürfen maximal 200 MB groß sein.");
    expect((fake.calls[0]!.args as { maxBytes: number }).maxBytes).toBe(209_715_200);
    await expect(readPickedPath("/in/a.pdf", "a.pdf")).rejects.toBe("Dateien dürfen maximal 50 MB groß sein.");
  });

  it("names a browser file without a name after the time", () => {
    expect(browserFileName({}, new Date("2026-12-19T10:11:12.345Z"))).toBe("Beleg-2026-12-19T10-11-12-345Z.jpg");
  });
});
