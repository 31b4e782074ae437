// Receipt files into the program: plans from pickers and folder walks,
// size and type limits on this side, the pairing of e-invoice XML files
// with their PDF copies, uploads, and files handed over by the system.

import type { ImportAnswer } from "../client/commands";
import { openDialog } from "../client/api";
import { errorText, invoke, invokeRaw } from "../client/invoke";
import { listen, EVENTS } from "../client/events";
import {
  ARCHIVE_MAX_BYTES, IMPORT_EXTENSIONS, ORIGINAL_MAX_BYTES, baseName, bytesFromList, encodeUpload, mimeType, sniffFileType,
} from "../client/files";
import { t } from "../i18n";

export const FOLDER_MAX_FILES = 1_000;
const collator = new Intl.Collator("de");

export interface ImportSource {
  path: string;
  name: string;
}

export interface ImportPlan {
  label: string;
  sources: ImportSource[];
  skipped: string[];
  errors: string[];
}

export type ImportBatch = ImportAnswer;

export function emptyBatch(): ImportBatch {
  return { receipts: [], errors: [], duplicates: [], skipped: [], sourceCount: 0 };
}

export function mergeBatches(a: ImportBatch, b: Partial<ImportBatch>): ImportBatch {
  return {
    receipts: [...a.receipts, ...(b.receipts ?? [])],
    errors: [...a.errors, ...(b.errors ?? [])],
    duplicates: [...a.duplicates, ...(b.duplicates ?? [])],
    skipped: [...a.skipped, ...(b.skipped ?? [])],
    sourceCount: a.sourceCount + (b.sourceCount ?? 0),
  };
}

function extension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export const isArchive = (name: string) => extension(name) === "zip";
export const isHeic = (name: string) => extension(name) === "heic" || extension(name) === "heif";
export const isReceiptType = (name: string) => IMPORT_EXTENSIONS.includes(extension(name));
export const isImportable = (name: string) => isReceiptType(name) || isArchive(name) || isHeic(name);

/** The size limit of a name and its message: archives and unknown names 200 MiB, originals 50 MiB. */
export function limitOf(name: string): { bytes: number; message: string } {
  if (isArchive(name) || !isImportable(name)) {
    return { bytes: ARCHIVE_MAX_BYTES, message: t("core-receipts.archiveTooLarge", { mb: 200 }) };
  }
  return { bytes: ORIGINAL_MAX_BYTES, message: t("core-receipts.originalTooLarge") };
}

export function planOfPaths(paths: string[]): ImportPlan {
  const sources: ImportSource[] = [];
  const skipped: string[] = [];
  for (const path of paths) {
    const name = baseName(path) || "Beleg";
    if (isImportable(name)) sources.push({ path, name });
    else skipped.push(name);
  }
  const label = paths.length === 1 ? t("common.import.oneFile") : t("common.import.files", { count: paths.length });
  return { label, sources, skipped, errors: [] };
}

export interface DirEntry {
  name: string;
  isDirectory?: boolean;
  isFile?: boolean;
  isSymlink?: boolean;
}

export type ListFolder = (path: string) => Promise<DirEntry[]>;

export const listFolder: ListFolder = async (path) => {
  const entries = await invokeRaw("plugin:fs|read_dir", { path });
  return Array.isArray(entries) ? entries as DirEntry[] : [];
};

function joinChild(folder: string, name: string): string {
  return folder.endsWith("/") || folder.endsWith("\\") ? `${folder}${name}` : `${folder}/${name}`;
}

/** Walks a chosen folder; stops with nothing to import beyond 1,000 importable files. */
export async function walkFolder(root: string, list: ListFolder = listFolder): Promise<ImportPlan> {
  const label = t("common.import.folder");
  const sources: ImportSource[] = [];
  const skipped: string[] = [];
  const errors: string[] = [];
  const stack: { path: string; relative: string }[] = [{ path: root, relative: "" }];
  while (stack.length > 0) {
    const folder = stack.pop()!;
    let entries: DirEntry[];
    try {
      entries = [...await list(folder.path)].sort((a, b) => collator.compare(a.name, b.name));
    } catch (failure) {
      errors.push(`${folder.relative || label}: ${errorText(failure)}`);
      continue;
    }
    for (const entry of entries) {
      if (entry.name.startsWith(".") || entry.isSymlink) continue;
      const relative = (folder.relative ? `${folder.relative}/${entry.name}` : entry.name).replace(/^[\\/]+/, "") || entry.name;
      const path = joinChild(folder.path, entry.name);
      if (entry.isDirectory) stack.push({ path, relative });
      else if (isImportable(entry.name)) {
        sources.push({ path, name: relative });
        if (sources.length > FOLDER_MAX_FILES) {
          return { label, sources: [], skipped, errors: [t("common.import.tooManyFiles", { max: FOLDER_MAX_FILES })] };
        }
      } else skipped.push(relative);
    }
  }
  if (sources.length === 0) errors.push(t("common.import.noFiles"));
  sources.sort((a, b) => collator.compare(a.name, b.name));
  skipped.sort(collator.compare);
  return { label, sources, skipped, errors };
}

export interface UploadFile {
  fileName: string;
  mimeType: string;
  bytes: Uint8Array;
}

/** Sends one file to the import command its name calls for. */
export function uploadFile(file: UploadFile): Promise<ImportBatch> {
  const payload = encodeUpload({ fileName: file.fileName, mimeType: file.mimeType }, file.bytes);
  return invoke(isArchive(file.fileName) ? "import_receipt_archive" : "import_receipt_bytes", payload) as Promise<ImportBatch>;
}

/** HEIC photos need the capture flow's converter, which this build does not have. */
export async function heicToPdf(): Promise<UploadFile> {
  throw t("common.import.heicFailed");
}

/** Reads a picked path with its name's limit; a name that is not importable is typed by content. */
export async function readPickedPath(path: string, name: string): Promise<UploadFile> {
  if (isHeic(name)) return heicToPdf();
  const limit = limitOf(name);
  let bytes: Uint8Array;
  try {
    bytes = bytesFromList(await invoke("read_granted_file", { path, maxBytes: limit.bytes }));
  } catch (failure) {
    if (errorText(failure) === t("core-storage.grantedFileTooLarge")) throw limit.message;
    throw failure;
  }
  let fileName = baseName(name);
  if (!isImportable(fileName)) {
    const sniffed = sniffFileType(bytes);
    if (sniffed) fileName = `${fileName}.${sniffed}`;
  }
  return { fileName, mimeType: mimeType(fileName), bytes };
}

export function browserFileName(file: { name?: string }, now: Date = new Date()): string {
  return file.name || `Beleg-${now.toISOString().replace(/[:.]/g, "-")}.jpg`;
}

/** Reads a dropped or chosen browser file; too large fails before anything is read. */
export async function readBrowserFile(file: File): Promise<UploadFile> {
  const fileName = browserFileName(file);
  if (isHeic(fileName)) return heicToPdf();
  const limit = limitOf(fileName);
  if (file.size > limit.bytes) throw limit.message;
  return { fileName, mimeType: mimeType(fileName), bytes: new Uint8Array(await file.arrayBuffer()) };
}

export interface ImportItem {
  name: string;
  read: () => Promise<UploadFile>;
}

const stem = (name: string) => baseName(name).replace(/\.[^.]*$/, "").toLowerCase();

/**
 * Imports items one after another, XML files first; a PDF whose name matches
 * an imported XML file is noted as its copy instead of being uploaded.
 */
export async function importItems(items: ImportItem[], upload: (file: UploadFile) => Promise<ImportBatch> = uploadFile): Promise<ImportBatch> {
  const xml = items.filter((item) => extension(item.name) === "xml");
  const others = items.filter((item) => extension(item.name) !== "xml");
  const einvoices = new Map<string, string>();
  let batch = emptyBatch();
  for (const item of [...xml, ...others]) {
    const kind = extension(item.name);
    const original = kind === "pdf" ? einvoices.get(stem(item.name)) : undefined;
    if (original !== undefined) {
      batch = mergeBatches(batch, {
        duplicates: [`${item.name}: ${t("core-receipts.copyOfEInvoice", { invoice: original })}`], sourceCount: 1,
      });
      continue;
    }
    try {
      const result = await upload(await item.read());
      if (kind === "xml" && (result.receipts.length > 0 || result.duplicates.length > 0)) {
        einvoices.set(stem(item.name), baseName(item.name));
      }
      batch = mergeBatches(batch, result);
    } catch (failure) {
      batch = mergeBatches(batch, { errors: [`${item.name}: ${errorText(failure)}`], sourceCount: 1 });
    }
  }
  return batch;
}

export function importPlan(plan: ImportPlan): Promise<ImportBatch> {
  return importItems(plan.sources.map((source) => ({ name: source.name, read: () => readPickedPath(source.path, source.name) })))
    .then((batch) => mergeBatches(batch, { errors: plan.errors, skipped: plan.skipped, sourceCount: 0 }));
}

export async function pickFiles(): Promise<ImportPlan | null> {
  const chosen = await openDialog({
    multiple: true, filters: [{ name: t("common.files.importFilter"), extensions: [...IMPORT_EXTENSIONS, "zip"] }],
  });
  if (chosen === null) return null;
  return planOfPaths(Array.isArray(chosen) ? chosen : [chosen]);
}

export async function pickFolder(): Promise<ImportPlan | null> {
  const chosen = await openDialog({ directory: true, title: t("common.files.receiptFolder") });
  const folder = Array.isArray(chosen) ? chosen[0] : chosen;
  return folder ? walkFolder(folder) : null;
}

const IMAGE = /\.(jpe?g|png|webp|heic|heif)$/i;

export interface IncomingCallbacks {
  onBatch: (batch: ImportBatch) => void;
  onPhotos: (files: File[]) => void;
  onError: (message: string) => void;
}

/** Takes the files handed to the program: at once, on "incoming-files" and on focus; runs are chained. */
export function listenForIncomingFiles(callbacks: IncomingCallbacks, target: Window = window): () => void {
  let stopped = false;
  let chain: Promise<void> = Promise.resolve();
  const run = () => {
    chain = chain.then(async () => {
      try {
        const [paths, documents] = await Promise.all([invoke("take_incoming_paths", {}), invoke("take_incoming_documents", {})]);
        const items = [
          ...paths.map((path) => ({ path, name: baseName(path) || "Beleg" })),
          ...documents.map((document) => ({ path: document.uri, name: document.fileName || "Beleg" })),
        ];
        const photos: File[] = [];
        let batch = emptyBatch();
        for (const item of items.filter((i) => IMAGE.test(i.name))) {
          try {
            const bytes = bytesFromList(await invoke("read_granted_file", { path: item.path, maxBytes: ORIGINAL_MAX_BYTES }));
            photos.push(new File([bytes as BlobPart], item.name, { type: isHeic(item.name) ? "image/heic" : mimeType(item.name) }));
          } catch (failure) {
            batch = mergeBatches(batch, { errors: [`${item.name}: ${errorText(failure)}`], sourceCount: 1 });
          }
        }
        const rest = items.filter((i) => !IMAGE.test(i.name));
        batch = mergeBatches(batch, await importItems(rest.map((i) => ({ name: i.name, read: () => readPickedPath(i.path, i.name) }))));
        if (stopped) return;
        if (photos.length > 0) callbacks.onPhotos(photos);
        if (batch.receipts.length + batch.errors.length + batch.duplicates.length + batch.skipped.length > 0) callbacks.onBatch(batch);
      } catch (failure) {
        if (!stopped) callbacks.onError(t("common.import.sharedFailed", { error: errorText(failure) }));
      }
    });
  };
  run();
  let unlisten: (() => void) | null = null;
  listen(EVENTS.incomingFiles, run).then((stop) => {
    if (stopped) stop();
    else unlisten = stop;
  }, (failure) => callbacks.onError(t("common.import.handoverUnavailable", { error: errorText(failure) })));
  target.addEventListener("focus", run);
  return () => {
    stopped = true;
    unlisten?.();
    target.removeEventListener("focus", run);
  };
}
