// File payloads and the small file helpers of the command client.

/** The largest JSON header the backend reads from a file payload. */
export const MAX_UPLOAD_HEADER_BYTES = 65_536;

export const ORIGINAL_MAX_BYTES = 52_428_800;
export const ARCHIVE_MAX_BYTES = 209_715_200;
export const SCAN_MAX_BYTES = 33_554_432;
export const LEGAL_PDF_MAX_BYTES = 409_600;
export const INVOICE_LOGO_MAX_BYTES = 524_288;

/** Lays out a file payload: 4-byte little-endian header length, JSON header, file bytes. */
export function encodeUpload(header: Record<string, unknown>, bytes: Uint8Array): Uint8Array {
  const json = new TextEncoder().encode(JSON.stringify(header));
  const payload = new Uint8Array(4 + json.length + bytes.length);
  new DataView(payload.buffer).setUint32(0, json.length, true);
  payload.set(json, 4);
  payload.set(bytes, 4 + json.length);
  return payload;
}

/**
 * Reads a payload back the way the backend does; null where the backend
 * answers that the transfer was incomplete.
 */
export function decodeUpload(payload: Uint8Array): { header: unknown; bytes: Uint8Array } | null {
  if (payload.length < 4) return null;
  const length = new DataView(payload.buffer, payload.byteOffset, payload.byteLength).getUint32(0, true);
  if (length > MAX_UPLOAD_HEADER_BYTES || length > payload.length - 4) return null;
  try {
    const text = new TextDecoder("utf-8", { fatal: true }).decode(payload.subarray(4, 4 + length));
    return { header: JSON.parse(text), bytes: payload.slice(4 + length) };
  } catch {
    return null;
  }
}

export function isAndroid(userAgent: string = globalThis.navigator?.userAgent ?? ""): boolean {
  return userAgent.includes("Android");
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const MIME_TYPES: Record<string, string> = {
  pdf: "application/pdf",
  xml: "application/xml",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  webp: "image/webp",
  eml: "message/rfc822",
};

/** The extensions the receipt import accepts besides ZIP archives. */
export const IMPORT_EXTENSIONS = Object.keys(MIME_TYPES);

export function mimeType(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const extension = dot < 0 ? "" : fileName.slice(dot + 1).toLowerCase();
  return MIME_TYPES[extension] ?? "application/octet-stream";
}

export type SniffedType = "pdf" | "jpg" | "png" | "webp" | "zip" | "xml";

export function sniffFileType(bytes: Uint8Array): SniffedType | null {
  const head = String.fromCharCode(...bytes.subarray(0, 16));
  if (head.startsWith("%PDF-")) return "pdf";
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return "jpg";
  if (bytes[0] === 0x89 && head.slice(1, 4) === "PNG") return "png";
  if (head.startsWith("RIFF") && head.slice(8, 12) === "WEBP") return "webp";
  if (head.startsWith("PK") && bytes[2] === 0x03 && bytes[3] === 0x04) return "zip";
  let i = 0;
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) i = 3;
  while (i < bytes.length && i < 16 && (bytes[i] === 0x20 || bytes[i] === 0x09 || bytes[i] === 0x0a || bytes[i] === 0x0d)) i += 1;
  if (bytes[i] === 0x3c) return "xml";
  return null;
}

export function joinPath(base: string, ...parts: string[]): string {
  const separator = base.includes("\\") && !base.includes("/") ? "\\" : "/";
  const trimmed = base.endsWith("/") || base.endsWith("\\") ? base.slice(0, -1) : base;
  return [trimmed, ...parts].join(separator);
}

/** The last component of a path, split at a slash or a backslash. */
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

export function dataUrl(bytes: Uint8Array, type: string): string {
  return `data:${type};base64,${bytesToBase64(bytes)}`;
}

export function bytesFromDataUrl(url: string): Uint8Array {
  const marker = url.indexOf(";base64,");
  if (!url.startsWith("data:") || marker < 0) throw new Error("not a base64 data URL");
  return base64ToBytes(url.slice(marker + ";base64,".length));
}

/** Bytes that the backend answers as a list of integers 0 to 255. */
export function bytesFromList(list: unknown): Uint8Array {
  if (list instanceof Uint8Array) return list;
  if (!Array.isArray(list)) return new Uint8Array();
  return Uint8Array.from(list as number[]);
}

/** Bytes sent inside a JSON argument (`pdfBytes`, `bytes`). */
export function bytesToList(bytes: Uint8Array): number[] {
  return Array.from(bytes);
}
