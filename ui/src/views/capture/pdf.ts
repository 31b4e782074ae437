// The PDF of a capture: each page cropped, scaled to at most 2,600 pixels on
// the crop's longer side, turned, encoded as JPEG and placed on a page of its
// own size in points. The file is written here, its dictionaries packed in
// an object stream behind a cross-reference stream.

import { t } from "../../i18n";
import { releaseCanvas, type Crop } from "./checks";

const OUTPUT_SIDE = 2_600;
const JPEG_QUALITY = 0.9;

export interface CapturePage {
  id: string;
  file: File;
  rotation: number;
  angle: number;
  crop: Crop;
  issues?: string[];
}

export interface PageImage {
  jpeg: Uint8Array;
  width: number;
  height: number;
}

const encoder = new TextEncoder();

/** One PDF holding each JPEG on a page of its pixel size. */
export function assemblePdf(images: PageImage[]): Uint8Array {
  const chunks: Uint8Array[] = [];
  let length = 0;
  const write = (part: string | Uint8Array) => {
    const bytes = typeof part === "string" ? encoder.encode(part) : part;
    chunks.push(bytes);
    length += bytes.length;
  };
  const n = images.length;
  const objectStream = 3 + 3 * n;
  const xref = objectStream + 1;
  const offsets = new Map<number, number>();
  const packed: [number, string][] = [
    [1, "<< /Type /Catalog /Pages 2 0 R >>"],
    [2, `<< /Type /Pages /Count ${n} /Kids [${images.map((_, i) => `${3 + 3 * i} 0 R`).join(" ")}] >>`],
  ];
  const stream = (number: number, dictionary: string, data: Uint8Array) => {
    offsets.set(number, length);
    write(`${number} 0 obj\n<< ${dictionary} /Length ${data.length} >>\nstream\n`);
    write(data);
    write("\nendstream\nendobj\n");
  };

  write("%PDF-1.7\n%\u00e2\u00e3\u00cf\u00d3\n");
  images.forEach((image, i) => {
    const page = 3 + 3 * i;
    packed.push([page, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${image.width} ${image.height}] `
      + `/Resources << /XObject << /Im0 ${page + 2} 0 R >> >> /Contents ${page + 1} 0 R >>`]);
    stream(page + 1, "", encoder.encode(`q ${image.width} 0 0 ${image.height} 0 0 cm /Im0 Do Q`));
    stream(page + 2, `/Type /XObject /Subtype /Image /Width ${image.width} /Height ${image.height} /ColorSpace /DeviceRGB `
      + "/BitsPerComponent 8 /Filter /DCTDecode", image.jpeg);
  });

  let body = "";
  const header: string[] = [];
  for (const [number, text] of packed) {
    header.push(`${number} ${body.length}`);
    body += `${text}\n`;
  }
  const first = `${header.join(" ")}\n`;
  stream(objectStream, `/Type /ObjStm /N ${packed.length} /First ${encoder.encode(first).length}`, encoder.encode(first + body));

  // Cross-reference stream: type (1 byte), offset or object stream (4 bytes), generation or index (2 bytes).
  const size = xref + 1;
  offsets.set(xref, length);
  const table = new Uint8Array(size * 7);
  const view = new DataView(table.buffer);
  const indexInStream = new Map(packed.map(([number], index) => [number, index]));
  for (let number = 0; number < size; number += 1) {
    const at = number * 7;
    if (number === 0) {
      view.setUint8(at, 0);
      view.setUint16(at + 5, 0xffff);
    } else if (indexInStream.has(number)) {
      view.setUint8(at, 2);
      view.setUint32(at + 1, objectStream);
      view.setUint16(at + 5, indexInStream.get(number)!);
    } else {
      view.setUint8(at, 1);
      view.setUint32(at + 1, offsets.get(number)!);
    }
  }
  const start = length;
  write(`${xref} 0 obj\n<< /Type /XRef /Size ${size} /W [1 4 2] /Root 1 0 R /Length ${table.length} >>\nstream\n`);
  write(table);
  write(`\nendstream\nendobj\nstartxref\n${start}\n%%EOF\n`);

  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/** The part of the image a crop keeps, in pixels. */
export function cropBox(width: number, height: number, crop: Crop) {
  return {
    left: Math.round((width * crop.left) / 100),
    top: Math.round((height * crop.top) / 100),
    width: Math.max(1, Math.round((width * (100 - crop.left - crop.right)) / 100)),
    height: Math.max(1, Math.round((height * (100 - crop.top - crop.bottom)) / 100)),
  };
}

async function pageImage(page: CapturePage): Promise<PageImage> {
  if (!page.file.type.startsWith("image/")) throw new Error(t("receipts.capture.unsupportedImage", { name: page.file.name }));
  const bitmap = await createImageBitmap(page.file).catch(() => {
    throw new Error(t("receipts.capture.unsupportedImage", { name: page.file.name }));
  });
  const canvas = document.createElement("canvas");
  try {
    const box = cropBox(bitmap.width, bitmap.height, page.crop);
    const factor = Math.min(1, OUTPUT_SIDE / Math.max(box.width, box.height));
    const width = Math.max(1, Math.round(box.width * factor));
    const height = Math.max(1, Math.round(box.height * factor));
    const turned = page.rotation === 90 || page.rotation === 270;
    canvas.width = turned ? height : width;
    canvas.height = turned ? width : height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error(t("receipts.capture.noImageProcessing"));
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.translate(canvas.width / 2, canvas.height / 2);
    context.rotate((page.rotation * Math.PI) / 180);
    context.drawImage(bitmap, box.left, box.top, box.width, box.height, -width / 2, -height / 2, width, height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", JPEG_QUALITY));
    if (!blob) throw new Error(t("receipts.capture.imageFailed"));
    return { jpeg: new Uint8Array(await blob.arrayBuffer()), width: canvas.width, height: canvas.height };
  } finally {
    releaseCanvas(canvas);
    bitmap.close();
  }
}

const two = (value: number) => String(value).padStart(2, "0");

/** "Belegscan-" with the local date and time, and the extension. */
export function captureFileName(now: Date, extension: string, page?: number): string {
  const stamp = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}-${two(now.getHours())}-${two(now.getMinutes())}`;
  return `Belegscan-${stamp}${page === undefined ? "" : `-${page}`}.${extension}`;
}

/** The pages of one receipt as one PDF file. */
export async function buildCapturePdf(pages: CapturePage[], now: Date = new Date()): Promise<File> {
  const images: PageImage[] = [];
  for (const page of pages) images.push(await pageImage(page));
  return new File([assemblePdf(images) as BlobPart], captureFileName(now, "pdf"), { type: "application/pdf" });
}
