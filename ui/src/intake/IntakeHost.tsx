// Beside the views: files dropped onto the window and files handed over by
// the system (a second start, a file association) become imports.

import { useEffect, useRef, useState } from "react";
import { errorText, transport } from "../client/invoke";
import { t } from "../i18n";
import { useReadOnly, useShell, type ShellValue } from "../shell/context";
import { importItems, listenForIncomingFiles, readBrowserFile, type ImportBatch } from "./intake";

export type BatchFinisher = (batch: ImportBatch) => Promise<void> | void;
export type PhotoTaker = (files: File[]) => void;

let finisher: BatchFinisher | null = null;
let photoTaker: PhotoTaker | null = null;

/** The receipt views register how an import batch is finished (review, opening the first receipt). */
export function registerBatchFinisher(finish: BatchFinisher): () => void {
  finisher = finish;
  return () => {
    if (finisher === finish) finisher = null;
  };
}

/** The capture flow registers where handed-over photos go for page review. */
export function registerPhotoTaker(take: PhotoTaker): () => void {
  photoTaker = take;
  return () => {
    if (photoTaker === take) photoTaker = null;
  };
}

/** Without a registered finisher the snapshot is reloaded and the batch's errors are reported. */
export async function finishImportBatch(shell: Pick<ShellValue, "reload" | "notify">, batch: ImportBatch): Promise<void> {
  if (finisher) {
    await finisher(batch);
    return;
  }
  await shell.reload();
  for (const text of [...batch.errors, ...batch.duplicates]) shell.notify(String(text), { level: batch.errors.includes(text) ? "error" : "info" });
}

function hasFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes("Files");
}

export function IntakeHost() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const latest = useRef(shell);
  latest.current = shell;
  const [dragging, setDragging] = useState(0);

  useEffect(() => {
    if (readOnly) return undefined;
    return listenForIncomingFiles({
      onBatch: (batch) => void finishImportBatch(latest.current, batch),
      onPhotos: (files) => photoTaker?.(files),
      onError: (message) => latest.current.notify(message, { level: "error" }),
    });
  }, [readOnly]);

  useEffect(() => {
    if (!transport().native) return undefined;
    const enter = (event: DragEvent) => {
      if (hasFiles(event)) setDragging((n) => n + 1);
    };
    const leave = (event: DragEvent) => {
      if (hasFiles(event)) setDragging((n) => Math.max(0, n - 1));
    };
    const over = (event: DragEvent) => {
      if (hasFiles(event)) event.preventDefault();
    };
    const drop = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      setDragging(0);
      if (readOnly) {
        latest.current.notify(t("common.app.readOnlyRefused"), { level: "info" });
        return;
      }
      const files = Array.from(event.dataTransfer?.files ?? []);
      const items = files.map((file) => ({ name: file.name || t("common.import.photo"), read: () => readBrowserFile(file) }));
      latest.current.busy.run(async () => {
        let batch: ImportBatch;
        try {
          batch = await importItems(items);
        } catch (failure) {
          latest.current.notify(t("common.import.failed", { error: errorText(failure) }), { level: "error" });
          return;
        }
        try {
          await finishImportBatch(latest.current, batch);
        } catch (failure) {
          latest.current.notify(t("common.import.incomplete", { error: errorText(failure) }), { level: "error" });
        }
      });
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragleave", leave);
    window.addEventListener("dragover", over);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("dragover", over);
      window.removeEventListener("drop", drop);
    };
  }, [readOnly]);

  return dragging > 0 ? <div className="drop-highlight" aria-hidden="true" /> : null;
}
