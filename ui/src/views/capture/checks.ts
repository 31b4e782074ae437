// The checks of a captured page: resolution, light and sharpness, measured
// on a copy of at most 1,000 pixels on the longer side; and the crop of a
// page, kept in image coordinates whatever way the page is turned.

import { t } from "../../i18n";

/** The most pages one capture holds, and the page limit a scanner gets. */
export const MAX_CAPTURE_PAGES = 20;
const CHECK_SIDE = 1_000;
const MIN_SHORT_SIDE = 900;
/** At least this share of the image stays in each direction when cropping. */
export const MIN_KEPT_PERCENT = 10;

export interface CaptureMeasure {
  width: number;
  height: number;
  scanned: boolean;
  paper: number;
  ink: number;
  sharpness: number;
}

export interface Crop {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export const SIDES = ["top", "right", "bottom", "left"] as const;
export type Side = (typeof SIDES)[number];

/** The first bin at which the running count passes the share q of all counts; 255 when none does. */
export function percentile(histogram: ArrayLike<number>, q: number): number {
  let total = 0;
  for (let i = 0; i < histogram.length; i += 1) total += histogram[i]!;
  let sum = 0;
  for (let i = 0; i < histogram.length; i += 1) {
    sum += histogram[i]!;
    if (sum > q * total) return i;
  }
  return 255;
}

/** Paper brightness, darkest ink and sharpness of a picture given as one luminance value per pixel. */
export function measureCapture(luminance: ArrayLike<number>, width: number, height: number): Pick<CaptureMeasure, "paper" | "ink" | "sharpness"> {
  const light = new Array<number>(256).fill(0);
  const gradient = new Array<number>(256).fill(0);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const value = luminance[y * width + x]!;
      light[Math.min(255, Math.max(0, Math.round(value)))]! += 1;
      if (x >= 1 && y >= 1) {
        const step = Math.max(Math.abs(value - luminance[y * width + x - 1]!), Math.abs(value - luminance[(y - 1) * width + x]!));
        gradient[Math.min(255, Math.round(step))]! += 1;
      }
    }
  }
  const paper = percentile(light, 0.95);
  const ink = percentile(light, 0.001);
  const sharpness = Math.min(1, percentile(gradient, 0.999) / Math.max(1, paper));
  return { paper, ink, sharpness };
}

/** The issue texts of a measured page, in the order the user reads them. */
export function assessCaptureQuality(measure: CaptureMeasure): string[] {
  const issues: string[] = [];
  if (Math.min(measure.width, measure.height) < MIN_SHORT_SIDE) issues.push(t("receipts.capture.lowResolution"));
  if (!measure.scanned) {
    if (measure.paper < 80) issues.push(t("receipts.capture.dark"));
    else if (measure.paper >= 250 && measure.ink > 150) issues.push(t("receipts.capture.overexposed"));
    if (measure.sharpness < 0.15) issues.push(t("receipts.capture.blurry"));
  }
  return issues;
}

/** The size a picture is checked at: the longer side at most 1,000 pixels, each side at least one. */
export function checkSize(width: number, height: number): { width: number; height: number } {
  const factor = Math.min(1, CHECK_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

/** Frees a canvas's memory at once instead of when it is collected. */
export function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 1;
  canvas.height = 1;
}

/** Decodes an image file, measures it and names its issues. */
export async function analyzeCapture(file: File, scanned: boolean): Promise<string[]> {
  if (!file.type.startsWith("image/")) throw new Error(t("receipts.capture.unsupportedImage", { name: file.name }));
  const canvas = document.createElement("canvas");
  let bitmap: ImageBitmap | null = null;
  try {
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) throw new Error(t("receipts.capture.noImageProcessing"));
    bitmap = await createImageBitmap(file);
    const size = checkSize(bitmap.width, bitmap.height);
    canvas.width = size.width;
    canvas.height = size.height;
    context.drawImage(bitmap, 0, 0, size.width, size.height);
    const pixels = context.getImageData(0, 0, size.width, size.height).data;
    const luminance = new Float32Array(size.width * size.height);
    for (let i = 0; i < luminance.length; i += 1)
      luminance[i] = 0.2126 * pixels[i * 4]! + 0.7152 * pixels[i * 4 + 1]! + 0.0722 * pixels[i * 4 + 2]!;
    const measured = measureCapture(luminance, size.width, size.height);
    return assessCaptureQuality({ width: bitmap.width, height: bitmap.height, scanned, ...measured });
  } finally {
    releaseCanvas(canvas);
    bitmap?.close();
  }
}

/** The image side a side on screen stands for, for a page turned by `rotation` degrees. */
export function imageSide(screenSide: Side, rotation: number): Side {
  const index = SIDES.indexOf(screenSide) - rotation / 90;
  return SIDES[((index % 4) + 4) % 4]!;
}

/** Sets one side of the crop in whole percentages, never below 0 and leaving at least 10 % between it and its opposite. */
export function withCropSide(crop: Crop, side: Side, value: number): Crop {
  const opposite = SIDES[(SIDES.indexOf(side) + 2) % 4]!;
  const limit = 100 - MIN_KEPT_PERCENT - crop[opposite];
  return { ...crop, [side]: Math.max(0, Math.min(limit, Math.round(value))) };
}

/** What a side handle on screen does: moves the image side it stands for by `delta` points inwards. */
export function moveScreenSide(crop: Crop, screenSide: Side, rotation: number, delta: number): Crop {
  const side = imageSide(screenSide, rotation);
  return withCropSide(crop, side, crop[side] + delta);
}
