// Reading the parties of a chosen or photographed document: the document is
// recognised on this device (its embedded PDF text first), and its address
// blocks are read from the text.

import { useRef, useState } from "react";
import { mimeType } from "../../client/files";
import { errorText } from "../../client/invoke";
import { Button } from "../../components/Forms";
import { t } from "../../i18n";
import { OCR_LIMIT_BYTES, recognizeDocumentBytes } from "../receipts/ocr";
import { textParties, type TextParty } from "../receipts/parties";

export const SCAN_ACCEPT = ".pdf,.png,.jpg,.jpeg,.webp";

export type ScanOutcome = { parties: TextParty[] } | { nothing: true } | { error: string };

/** Recognises a file and reads its parties; an empty text answers `nothing`. */
export async function scanDocument(file: File, onProgress: (share: number) => void): Promise<ScanOutcome> {
  if (file.size > OCR_LIMIT_BYTES) return { error: t("common.files.scanTooLarge") };
  const named = mimeType(file.name);
  const type = named === "application/octet-stream" ? file.type : named;
  try {
    const read = await recognizeDocumentBytes(new Uint8Array(await file.arrayBuffer()), type, { preferEmbeddedText: true, onProgress });
    if (!read.text.trim()) return { nothing: true };
    return { parties: textParties(read.text) };
  } catch (failure) {
    return { error: errorText(failure) };
  }
}

/** The two ways to hand a document over, and the scan's progress. */
export function useDocumentScan(onOutcome: (outcome: ScanOutcome) => void) {
  const [progress, setProgress] = useState<number | null>(null);
  const file = useRef<HTMLInputElement | null>(null);
  const camera = useRef<HTMLInputElement | null>(null);
  const picked = async (event: React.ChangeEvent<HTMLInputElement>) => {
    const chosen = event.target.files?.[0];
    event.target.value = "";
    if (!chosen) return;
    setProgress(0);
    const outcome = await scanDocument(chosen, setProgress);
    setProgress(null);
    onOutcome(outcome);
  };
  const inputs = (
    <>
      <input ref={file} type="file" hidden accept={SCAN_ACCEPT} data-testid="scan-file-input" onChange={(event) => void picked(event)} />
      <input ref={camera} type="file" hidden accept="image/*" capture="environment" data-testid="scan-camera-input" onChange={(event) => void picked(event)} />
    </>
  );
  return {
    running: progress !== null,
    progress,
    inputs,
    chooseFile: () => file.current?.click(),
    takePhoto: () => camera.current?.click(),
  };
}

export function ScanButtons({ scan, disabled, chooseLabel, photoLabel, photoName }: {
  scan: ReturnType<typeof useDocumentScan>; disabled: boolean; chooseLabel: string; photoLabel: string; photoName?: string;
}) {
  return (
    <div className="form-actions">
      {scan.inputs}
      <Button disabled={disabled || scan.running} onClick={scan.chooseFile}>{chooseLabel}</Button>
      <Button disabled={disabled || scan.running} aria-label={photoName} onClick={scan.takePhoto}>{photoLabel}</Button>
    </div>
  );
}
