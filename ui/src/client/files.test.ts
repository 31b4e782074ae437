import { describe, expect, it } from "vitest";
import {
  bytesFromDataUrl, dataUrl, decodeUpload, encodeUpload, joinPath, mimeType, sniffFileType, MAX_UPLOAD_HEADER_BYTES,
} from "./files";

const bytes = (...values: number[]) => Uint8Array.from(values);
const ascii = (text: string) => new TextEncoder().encode(text);

function withHeaderLength(length: number, rest: Uint8Array): Uint8Array {
  const payload = new Uint8Array(4 + rest.length);
  new DataView(payload.buffer).setUint32(0, length, true);
  payload.set(rest, 4);
  return payload;
}

describe("file payload", () => {
  it("lays out a little-endian header length, the JSON header and the file bytes", () => {
    const payload = encodeUpload({ fileName: "a.pdf", mimeType: "application/pdf" }, bytes(1, 2, 3));
    const header = '{"fileName":"a.pdf","mimeType":"application/pdf"}';
    expect([...payload.subarray(0, 4)]).toEqual([header.length, 0, 0, 0]);
    expect(new TextDecoder().decode(payload.subarray(4, 4 + header.length))).toBe(header);
    expect([...payload.subarray(4 + header.length)]).toEqual([1, 2, 3]);
  });

  it("counts the header in UTF-8 bytes, not characters", () => {
    const payload = encodeUpload({ fileName: "Übersicht €.pdf" }, bytes());
    const length = new DataView(payload.buffer).getUint32(0, true);
    expect(length).toBe(new TextEncoder().encode('{"fileName":"Übersicht €.pdf"}').length);
    expect(decodeUpload(payload)?.header).toEqual({ fileName: "Übersicht €.pdf" });
  });

  it("uploads an empty file as a header followed by no bytes", () => {
    const decoded = decodeUpload(encodeUpload({}, bytes()));
    expect(decoded?.header).toEqual({});
    expect(decoded?.bytes.length).toBe(0);
  });

  it.each([
    ["a payload of three bytes", bytes(1, 0, 0)],
    ["a header longer than the rest of the payload", withHeaderLength(10, ascii("{}"))],
    ["a header length of zero", withHeaderLength(0, ascii("xyz"))],
    ["a header that is not JSON", withHeaderLength(3, ascii("{a}"))],
    ["a header length above 65,536 even when that many bytes follow",
      withHeaderLength(MAX_UPLOAD_HEADER_BYTES + 1, ascii(`"${"x".repeat(MAX_UPLOAD_HEADER_BYTES - 1)}"`))],
  ])("is refused as incomplete for %s", (_case, payload) => {
    expect(decodeUpload(payload)).toBeNull();
  });

  it("accepts a header of exactly 65,536 bytes", () => {
    const header = ascii(`"${"x".repeat(MAX_UPLOAD_HEADER_BYTES - 2)}"`);
    expect(header.length).toBe(MAX_UPLOAD_HEADER_BYTES);
    expect(decodeUpload(withHeaderLength(header.length, header))).not.toBeNull();
  });
});

describe("file helpers", () => {
  it.each([
    ["Rechnung.PDF", "application/pdf"],
    ["x.xml", "application/xml"],
    ["scan.png", "image/png"],
    ["photo.JPG", "image/jpeg"],
    ["photo.jpeg", "image/jpeg"],
    ["shot.webp", "image/webp"],
    ["mail.eml", "message/rfc822"],
    ["archive.zip", "application/octet-stream"],
    ["noextension", "application/octet-stream"],
  ])("gives %s the type %s", (name, type) => {
    expect(mimeType(name)).toBe(type);
  });

  it.each([
    [ascii("%PDF-1.7\n"), "pdf"],
    [bytes(0xff, 0xd8, 0xff, 0xe0), "jpg"],
    [bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a), "png"],
    [ascii("RIFF\0\0\0\0WEBPVP8 "), "webp"],
    [bytes(0x50, 0x4b, 0x03, 0x04), "zip"],
    [bytes(0xef, 0xbb, 0xbf, 0x20, 0x0a, 0x3c, 0x3f), "xml"],
    [ascii("  <Invoice>"), "xml"],
    [ascii("GIF89a"), null],
    [bytes(), null],
  ])("sniffs the first bytes as %#", (content, type) => {
    expect(sniffFileType(content)).toBe(type);
  });

  it.each([
    ["C:\\Users\\lena", ["Belege"], "C:\\Users\\lena\\Belege"],
    ["C:\\Users\\lena\\", ["Belege"], "C:\\Users\\lena\\Belege"],
    ["/home/lena/", ["Belege", "2025"], "/home/lena/Belege/2025"],
    ["C:/mixed\\path", ["x"], "C:/mixed\\path/x"],
  ])("joins %s with %j", (base, parts, joined) => {
    expect(joinPath(base, ...parts)).toBe(joined);
  });

  it("turns bytes into a base64 data URL and back", () => {
    const content = bytes(0, 1, 2, 250, 255);
    const url = dataUrl(content, "image/png");
    expect(url).toBe("data:image/png;base64,AAEC+v8=");
    expect([...bytesFromDataUrl(url)]).toEqual([...content]);
  });
});
