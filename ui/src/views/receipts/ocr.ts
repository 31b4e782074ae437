// Text recognition on the device: the PDF text layer where it suffices, else
// the bundled recognition engine (its worker, core and the German and
// English LSTM models are served from the program's own assets).

import type { TextLine } from "./reader";
import { openPdf } from "./pdf";
import { t } from "../../i18n";

export const OCR_LIMIT_BYTES = 33_554_432;
export const MAX_PAGES = 30;
export const STEP_TIMEOUT_MS = 120_000;
const CONFIDENCE_LIMIT = 70;
const MIN_TEXT_LETTERS = 30;
const PDF_RENDER_SCALE = 2.4;
const MAX_SIDE = 2200;
const MAX_AREA = 4_000_000;

export interface RecognitionResult {
  text: string;
  lines: TextLine[];
  source: "pdf-text" | "image-ocr";
  confidence: number | null;
}

export interface RecognitionOptions {
  preferEmbeddedText?: boolean;
  onProgress?: (share: number) => void;
}

export function withTimeout<T>(work: Promise<T>, ms: number, message: string, onTimeout?: () => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      onTimeout?.();
      reject(new Error(message));
    }, ms);
    work.then((value) => {
      clearTimeout(timer);
      resolve(value);
    }, (failure) => {
      clearTimeout(timer);
      reject(failure);
    });
  });
}

// --- The engine ----------------------------------------------------------------------

type EngineWorker = Awaited<ReturnType<typeof import("tesseract.js")["createWorker"]>>;
let engine: Promise<EngineWorker> | null = null;
let generation = 0;

const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

function assetUrl(name: string): string {
  return new URL(`ocr/${name}`, document.baseURI).href;
}

function startEngine(): Promise<EngineWorker> {
  if (engine) return engine;
  const simd = typeof WebAssembly === "object" && WebAssembly.validate(SIMD_PROBE);
  const started = import("tesseract.js").then(({ createWorker, OEM }) => createWorker(["deu", "eng"], OEM.LSTM_ONLY, {
    workerPath: assetUrl("worker.min.js"),
    corePath: assetUrl(simd ? "tesseract-core-simd-lstm.wasm.js" : "tesseract-core-lstm.wasm.js"),
    langPath: new URL("ocr", document.baseURI).href,
    workerBlobURL: true,
    cacheMethod: "none",
    gzip: true,
  }));
  engine = withTimeout(started, STEP_TIMEOUT_MS, t("common.ocr.timeout"));
  engine.catch(() => disposeOcrWorker());
  return engine;
}

export function disposeOcrWorker(): void {
  const old = engine;
  engine = null;
  generation += 1;
  void old?.then((worker) => worker.terminate(), () => undefined);
}

interface EngineWord { text: string; bbox: { x0: number; y0: number; x1: number; y1: number } }
interface EngineLine { words: EngineWord[]; confidence: number; bbox: { x0: number; y0: number; x1: number; y1: number }; text: string }

/** Splits an engine line into segments at gaps wider than three line heights. */
export function lineSegments(line: EngineLine, width: number, height: number, page: number): TextLine[] {
  const words = [...line.words].filter((w) => w.text.trim()).sort((a, b) => a.bbox.x0 - b.bbox.x0);
  const lineHeight = line.bbox.y1 - line.bbox.y0;
  const segments: EngineWord[][] = [];
  for (const word of words) {
    const current = segments.at(-1);
    const right = current ? Math.max(...current.map((w) => w.bbox.x1)) : 0;
    if (current && word.bbox.x0 - right <= 3 * lineHeight) current.push(word);
    else segments.push([word]);
  }
  return segments.map((segment) => {
    const left = segment[0]!.bbox.x0;
    const right = Math.max(...segment.map((w) => w.bbox.x1));
    return {
      text: segment.map((w) => w.text).join(" "), page, confidence: line.confidence,
      x: left / width, width: (right - left) / width, y: line.bbox.y0 / height, height: lineHeight / height,
    };
  });
}

/** Grey contrast stretch between the 2 % and 98 % luminance marks. */
export function enhanceContrast(pixels: Uint8ClampedArray): void {
  const count = pixels.length / 4;
  const histogram = new Array<number>(256).fill(0);
  const grey = new Uint8Array(count);
  for (let i = 0; i < count; i += 1) {
    const l = Math.round(0.2126 * pixels[i * 4]! + 0.7152 * pixels[i * 4 + 1]! + 0.0722 * pixels[i * 4 + 2]!);
    grey[i] = l;
    histogram[l]! += 1;
  }
  const bin = (share: number) => {
    let running = 0;
    for (let b = 0; b < 256; b += 1) {
      running += histogram[b]!;
      if (running >= share * count) return b;
    }
    return 255;
  };
  const low = bin(0.02);
  const high = Math.max(low + 24, bin(0.98));
  for (let i = 0; i < count; i += 1) {
    const value = Math.min(255, Math.max(0, ((grey[i]! - low) * 255) / (high - low)));
    pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = value;
    pixels[i * 4 + 3] = 255;
  }
}

interface Pass { lines: TextLine[]; text: string; confidence: number }

async function enginePass(worker: EngineWorker, canvas: HTMLCanvasElement, page: number): Promise<Pass> {
  const mine = generation;
  const { data } = await withTimeout(worker.recognize(canvas, {}, { blocks: true, text: true }), STEP_TIMEOUT_MS, t("common.ocr.timeout"));
  if (mine !== generation) throw new Error(t("common.ocr.stopped"));
  const lines: TextLine[] = [];
  const blocks: string[] = [];
  for (const block of data.blocks ?? []) {
    for (const paragraph of block.paragraphs) {
      for (const line of paragraph.lines) {
        lines.push(...lineSegments(line as EngineLine, canvas.width, canvas.height, page));
        blocks.push(line.text.trim());
      }
    }
  }
  return { lines, text: blocks.filter(Boolean).join("\n"), confidence: data.confidence };
}

const passScore = (pass: Pass) => pass.confidence + Math.min(20, pass.text.replace(/\s/g, "").length / 100);

async function recognizeCanvas(canvas: HTMLCanvasElement, page: number): Promise<Pass> {
  const worker = await startEngine();
  try {
    const first = await enginePass(worker, canvas, page);
    if (first.confidence >= CONFIDENCE_LIMIT) return first;
    const context = canvas.getContext("2d");
    if (!context) throw new Error(t("common.ocr.enhanceFailed"));
    const image = context.getImageData(0, 0, canvas.width, canvas.height);
    enhanceContrast(image.data);
    context.putImageData(image, 0, 0);
    const second = await enginePass(worker, canvas, page);
    return passScore(second) > passScore(first) ? second : first;
  } catch (failure) {
    disposeOcrWorker();
    throw failure;
  }
}

function release(canvas: HTMLCanvasElement) {
  canvas.width = 1;
  canvas.height = 1;
}

async function imageCanvas(bytes: Uint8Array, type: string): Promise<HTMLCanvasElement> {
  const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type }));
  const canvas = document.createElement("canvas");
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(t("common.ocr.pdfImageFailed"));
  context.fillStyle = "#fff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return canvas;
}

// --- Text layer --------------------------------------------------------------------

interface LayerItem { str: string; transform: number[]; width: number; height: number; hasEOL?: boolean }

export function textLayerText(items: LayerItem[]): string {
  let text = "";
  let baseline: number | null = null;
  for (const item of items) {
    const y = item.transform[5] ?? 0;
    if (baseline !== null && Math.abs(y - baseline) > 2 && !text.endsWith("\n")) text += "\n";
    else if (text && !text.endsWith("\n")) text += " ";
    text += item.str;
    baseline = y;
    if (item.hasEOL) text += "\n";
  }
  return text.replace(/\s*\u0000\s*/g, "-").split("\n").map((l) => l.replace(/ +/g, " ").trim()).join("\n").trim();
}

export function textLayerLines(items: LayerItem[], pageWidth: number, pageHeight: number, page: number): TextLine[] {
  const boxes = items.filter((item) => item.str.trim() && item.transform.length >= 6).map((item) => {
    const height = item.height || Math.hypot(item.transform[2]!, item.transform[3]!);
    const x = item.transform[4]!;
    const baseline = pageHeight - item.transform[5]!;
    return { text: item.str.trim(), x, right: x + item.width, baseline, top: baseline - height, height };
  }).sort((a, b) => a.baseline - b.baseline || a.x - b.x);
  const rows: (typeof boxes)[] = [];
  for (const box of boxes) {
    const row = rows.at(-1);
    if (row && Math.abs(row[0]!.baseline - box.baseline) <= Math.max(2, 0.3 * box.height)) row.push(box);
    else rows.push([box]);
  }
  const lines: TextLine[] = [];
  for (const row of rows) {
    row.sort((a, b) => a.x - b.x);
    let segment: typeof boxes = [];
    const flush = () => {
      if (!segment.length) return;
      const left = Math.max(0, Math.min(...segment.map((b) => b.x)));
      const right = Math.min(pageWidth, Math.max(...segment.map((b) => b.right)));
      const top = Math.max(0, Math.min(...segment.map((b) => b.top)));
      const bottom = Math.min(pageHeight, Math.max(...segment.map((b) => b.baseline)));
      lines.push({ text: segment.map((b) => b.text).join(" "), page, confidence: 100,
        x: left / pageWidth, y: top / pageHeight, width: (right - left) / pageWidth, height: (bottom - top) / pageHeight });
      segment = [];
    };
    for (const box of row) {
      const last = segment.at(-1);
      if (last && box.x - last.right > 3 * box.height) flush();
      segment.push(box);
    }
    flush();
  }
  return lines;
}

const letterCount = (text: string) => (text.match(/\p{L}/gu) ?? []).length;

// --- Documents ---------------------------------------------------------------------

export async function recognizeDocumentBytes(bytes: Uint8Array, type: string, options: RecognitionOptions = {}): Promise<RecognitionResult> {
  if (bytes.length === 0 || bytes.length > OCR_LIMIT_BYTES) throw new Error(t("common.files.scanTooLarge"));
  const progress = options.onProgress ?? (() => {});
  if (type === "image/jpeg" || type === "image/png" || type === "image/webp") {
    const canvas = await imageCanvas(bytes, type);
    try {
      const pass = await recognizeCanvas(canvas, 1);
      progress(1);
      return { text: pass.text, lines: pass.lines, source: "image-ocr", confidence: pass.confidence };
    } finally {
      release(canvas);
    }
  }
  if (type !== "application/pdf") throw new Error(t("common.ocr.unsupportedType"));
  const opened = await withTimeout(openPdf(bytes), STEP_TIMEOUT_MS, t("common.ocr.pdfTimeout"));
  try {
    const pages = opened.document.numPages;
    if (pages > MAX_PAGES) throw new Error(t("common.ocr.tooManyPages", { count: MAX_PAGES }));
    const texts: string[] = [];
    const lines: TextLine[] = [];
    const confidences: number[] = [];
    for (let number = 1; number <= pages; number += 1) {
      const page = await withTimeout(opened.document.getPage(number), STEP_TIMEOUT_MS, t("common.ocr.pageTimeout"));
      const viewport = page.getViewport({ scale: 1 });
      if (options.preferEmbeddedText) {
        const items = await withTimeout(page.getTextContent(), STEP_TIMEOUT_MS, t("common.ocr.textTimeout"))
          .then((content) => content.items.filter((item): item is LayerItem & typeof item => "str" in item) as unknown as LayerItem[], () => []);
        const text = textLayerText(items);
        if (letterCount(text) >= MIN_TEXT_LETTERS) {
          texts.push(text);
          lines.push(...textLayerLines(items, viewport.width, viewport.height, number));
          page.cleanup();
          progress(number / pages);
          continue;
        }
      }
      const scale = Math.min(PDF_RENDER_SCALE, MAX_SIDE / Math.max(viewport.width, viewport.height),
        Math.sqrt(MAX_AREA / (viewport.width * viewport.height)));
      const scaled = page.getViewport({ scale });
      const canvas = document.createElement("canvas");
      canvas.width = Math.ceil(scaled.width);
      canvas.height = Math.ceil(scaled.height);
      const context = canvas.getContext("2d");
      if (!context) throw new Error(t("common.ocr.pdfImageFailed"));
      context.fillStyle = "#fff";
      context.fillRect(0, 0, canvas.width, canvas.height);
      const task = page.render({ canvas, canvasContext: context, viewport: scaled } as Parameters<typeof page.render>[0]);
      await withTimeout(task.promise, STEP_TIMEOUT_MS, t("common.ocr.renderTimeout"), () => task.cancel());
      try {
        const pass = await recognizeCanvas(canvas, number);
        if (pass.text) texts.push(pass.text);
        lines.push(...pass.lines);
        confidences.push(pass.confidence);
      } finally {
        release(canvas);
        page.cleanup();
      }
      progress(number / pages);
    }
    const scanned = confidences.length > 0;
    return {
      text: texts.join("\n\n"), lines, source: scanned ? "image-ocr" : "pdf-text",
      confidence: scanned ? confidences.reduce((a, b) => a + b, 0) / confidences.length : null,
    };
  } finally {
    void opened.destroy();
  }
}

const cache = new Map<string, Promise<RecognitionResult>>();
const CACHE_SIZE = 12;

/** The recognised lines of a stored document, kept for the 12 most recent ones. */
export function documentLines(path: string, read: () => Promise<{ bytes: Uint8Array; type: string }>): Promise<RecognitionResult> {
  const known = cache.get(path);
  if (known) {
    cache.delete(path);
    cache.set(path, known);
    return known;
  }
  const pending = read().then(({ bytes, type }) => recognizeDocumentBytes(bytes, type, { preferEmbeddedText: true }));
  cache.set(path, pending);
  while (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!);
  pending.catch(() => cache.delete(path));
  return pending;
}
