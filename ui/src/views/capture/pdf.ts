// The PDF of a capture: each page cropped, scaled to at most 2,600 pixels on
// the crop's longer side, turned, encoded as JPEG and placed on a page of its
// own size in points.

import { PDFDocument } from "pdf-lib";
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

/** One PDF holding each JPEG on a page of its pixel size, written with object streams. */
export async function assemblePdf(images: PageImage[]): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  for (const image of images) {
    const embedded = await pdf.embedJpg(image.jpeg);
    pdf.addPage([image.width, image.height]).drawImage(embedded, { x: 0, y: 0, width: image.width, height: image.height });
  }
  return pdf.save({ useObjectStreams: true });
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
  return new File([(await assemblePdf(images)) as BlobPart], captureFileName(now, "pdf"), { type: "application/pdf" });
}
