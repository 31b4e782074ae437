// The receipt recognition run: text (layer or engine) of a stored original,
// read into fields by the reader in its worker under a time limit.

import { readOriginalBytes } from "../../client/api";
import { t } from "../../i18n";
import { withTimeout, recognizeDocumentBytes, type RecognitionResult } from "./ocr";
import { readFields, readingScore, type ExtractedFields, type TextLine } from "./reader";

export const READ_TIMEOUT_MS = 10_000;

let worker: Worker | null = null;
let nextId = 0;
const waiting = new Map<number, { resolve: (fields: ExtractedFields) => void; reject: (failure: Error) => void }>();

function readerWorker(): Worker | null {
  if (typeof Worker === "undefined") return null;
  if (!worker) {
    worker = new Worker(new URL("./readerWorker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<{ id: number; fields?: ExtractedFields; error?: string }>) => {
      const entry = waiting.get(event.data.id);
      waiting.delete(event.data.id);
      if (event.data.fields) entry?.resolve(event.data.fields);
      else entry?.reject(new Error(event.data.error ?? "reader failed"));
    };
  }
  return worker;
}

function stopReader(message: string) {
  worker?.terminate();
  worker = null;
  for (const entry of waiting.values()) entry.reject(new Error(message));
  waiting.clear();
}

/** Reads the fields of a text in the reader's worker; a document that takes too long fails. */
export function readFieldsWithin(text: string, lines?: TextLine[], limit = READ_TIMEOUT_MS): Promise<ExtractedFields> {
  const target = readerWorker();
  if (!target) return Promise.resolve(readFields(text, lines));
  const id = (nextId += 1);
  const result = new Promise<ExtractedFields>((resolve, reject) => waiting.set(id, { resolve, reject }));
  target.postMessage({ id, text, lines });
  const message = t("receipts.workflow.readTimeout");
  return withTimeout(result, limit, message, () => stopReader(message));
}

export interface ReceiptRecognition extends RecognitionResult {
  fields: ExtractedFields;
}

export async function recognizeReceipt(path: string, type: string, reread: boolean, onProgress?: (share: number, second: boolean) => void)
  : Promise<ReceiptRecognition> {
  const bytes = await readOriginalBytes(path);
  const first = await recognizeDocumentBytes(bytes, type, { preferEmbeddedText: true, onProgress: (share) => onProgress?.(share, false) });
  const firstFields = await readFieldsWithin(first.text, first.lines);
  const firstScore = readingScore(firstFields);
  if (firstScore >= 3 || !reread || first.source !== "pdf-text") return { ...first, fields: firstFields };
  try {
    const second = await recognizeDocumentBytes(bytes, type, { preferEmbeddedText: false, onProgress: (share) => onProgress?.(share, true) });
    const secondFields = await readFieldsWithin(second.text, second.lines);
    return readingScore(secondFields) > firstScore ? { ...second, fields: secondFields } : { ...first, fields: firstFields };
  } catch {
    return { ...first, fields: firstFields };
  }
}
