// The receipt workflow in the shell: the editor dialog, the receipt opener,
// the import action and the drop target of the whole window.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useStore } from "../../components/hooks";
import { transport } from "../../client/invoke";
import { registerBatchFinisher } from "../../intake/IntakeHost";
import { registerReceiptOpener, registerShellAction, useReadOnly, useShell } from "../../shell/context";
import { t } from "../../i18n";
import { CaptureDialog } from "../capture/CaptureDialog";
import { CaptureSheet } from "../capture/CaptureSheet";
import { ReceiptEditor } from "./Editor";
import { bookingContext } from "../bank/BookingDialog";
import type { Customer } from "../sales/document";
import { openPayments, PaymentDialogHost } from "../payments/PaymentDialog";
import "./receipts.css";
import { RECEIPT_ORIGINAL_TYPES, type Receipt } from "./model";
import { businessDeducts, ReceiptWorkflow, supportedReceiptFile } from "./workflow";

interface WorkflowValue {
  workflow: ReceiptWorkflow;
  dragging: boolean;
  running: boolean;
  pick: () => void;
  /** Opens the capture dialog on photos: the pages of one receipt, or each a receipt of its own. */
  capture: (files: File[], separate: boolean) => void;
  /** The camera's photos as the pages of one receipt. */
  takePhoto: () => void;
  /** Photos from the library, each a receipt of its own. */
  fromLibrary: () => void;
}

interface CaptureRequest { id: number; files: File[]; separate: boolean }

const WorkflowContext = createContext<WorkflowValue | null>(null);

export function useReceiptWorkflow() {
  const value = useContext(WorkflowContext);
  if (!value) throw new Error("useReceiptWorkflow outside the receipt workflow");
  return value;
}

export const RECEIPT_FILE_TYPES = `${RECEIPT_ORIGINAL_TYPES},.zip`;

export function ReceiptWorkflowHost({ children }: { children?: ReactNode }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const latest = useRef(shell);
  latest.current = shell;
  const workflow = useMemo(() => new ReceiptWorkflow({
    notify: (message, options) => latest.current.notify(message, options),
    reload: () => latest.current.reload(),
    snapshot: () => latest.current.snapshot,
    setBusy: (on) => latest.current.busy.set(on),
  }), []);
  const state = useStore(workflow.subscribe, workflow.getState);
  const [dragging, setDragging] = useState(false);
  const input = useRef<HTMLInputElement | null>(null);
  const camera = useRef<HTMLInputElement | null>(null);
  const library = useRef<HTMLInputElement | null>(null);
  const [capture, setCapture] = useState<CaptureRequest | null>(null);
  // Photos that arrive while a capture is open wait for it to close.
  const queued = useRef<CaptureRequest[]>([]);
  const [sheet, setSheet] = useState(false);
  const captures = useRef(0);
  const openCapture = useCallback((files: File[], separate: boolean) => {
    const request = { id: (captures.current += 1), files, separate };
    setCapture((current) => {
      if (!current) return request;
      if (!queued.current.includes(request)) queued.current.push(request);
      return current;
    });
  }, []);
  const nextCapture = useCallback(() => setCapture(queued.current.shift() ?? null), []);

  useEffect(() => registerReceiptOpener((receipt) => workflow.open(receipt as Receipt)), [workflow]);
  useEffect(() => {
    shell.setEditing(state.open ? { receiptId: state.open.id } : false);
  }, [state.open?.id]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => registerShellAction("import", () => input.current?.click()), []);
  // No document scanner here: the capture action offers the photo and file sources.
  useEffect(() => registerShellAction("capture", () => setSheet(true)), []);
  useEffect(() => registerBatchFinisher((batch) => workflow.finishBatch(batch).then(() => undefined)), [workflow]);

  // The native window's drops go through the window's intake, which hands its batch to this workflow.
  useEffect(() => {
    if (readOnly || transport().native) return;
    let depth = 0;
    const hasFiles = (event: DragEvent) => [...(event.dataTransfer?.types ?? [])].includes("Files");
    const enter = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      depth += 1;
      setDragging(true);
    };
    const leave = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setDragging(false);
    };
    const over = (event: DragEvent) => {
      if (hasFiles(event)) event.preventDefault();
    };
    const drop = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      depth = 0;
      setDragging(false);
      const files = [...(event.dataTransfer?.files ?? [])];
      if (files.length) void workflow.importFiles(files);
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
  }, [readOnly, workflow]);

  const value = useMemo(() => ({
    workflow, dragging, running: state.running, pick: () => input.current?.click(), capture: openCapture,
    takePhoto: () => camera.current?.click(), fromLibrary: () => library.current?.click(),
  }), [workflow, dragging, state.running, openCapture]);
  const photos = (separate: boolean) => (event: React.ChangeEvent<HTMLInputElement>) => {
    const files = [...(event.target.files ?? [])];
    event.target.value = "";
    if (files.length) openCapture(files, separate);
  };
  return (
    <WorkflowContext.Provider value={value}>
      {children}
      <input ref={input} type="file" multiple hidden accept={RECEIPT_FILE_TYPES} aria-label={t("receipts.import.choose")} data-testid="receipt-file-input"
             onChange={(event) => {
               const files = [...(event.target.files ?? [])];
               event.target.value = "";
               if (files.length) void workflow.importFiles(files);
             }} />
      <input ref={camera} type="file" hidden multiple accept="image/*" capture="environment" data-testid="photo-camera-input" onChange={photos(false)} />
      <input ref={library} type="file" hidden multiple accept="image/*" data-testid="photo-library-input" onChange={photos(true)} />
      {state.progress ? (
        <p className="import-progress" role="status">{t("receipts.workflow.progress", { done: state.progress.done, total: state.progress.total })}</p>
      ) : null}
      {state.open ? (
        <ReceiptEditor receipt={state.open} deducts={businessDeducts(shell.snapshot)} busy={state.running} progress={workflow.reviewProgress()}
                       update={(change) => workflow.update(change)} onSave={(archive, extras) => void workflow.save(archive, extras)}
                       savedVersion={state.savedVersion} partners={(shell.snapshot.customers ?? []) as Customer[]} context={bookingContext(shell.snapshot)}
                       storageRoot={String(shell.snapshot.settings.storageRoot ?? "")} desktop={transport().native}
                       onError={(message) => shell.notify(message, { level: "error" })}
                       onAttach={(file) => void workflow.attachOriginal(file)}
                       onExtract={() => void workflow.extract()} onPayments={() => openPayments(state.open!.id)} onDelete={() => {
                         const open = state.open!;
                         void shell.deleteReceipt(open).then((deleted) => {
                           if (!deleted) return;
                           workflow.close();
                           shell.notify(t("receipts.workflow.trashed"), { level: "success", target: { kind: "view", view: "inbox" } });
                         });
                       }} onClose={() => workflow.close()} />
      ) : null}
      {capture ? (
        <CaptureDialog key={capture.id} files={capture.files} separate={capture.separate}
                       busy={state.running} onClose={nextCapture}
                       onComplete={async (pdfs) => {
                         setCapture(null);
                         const batch = await workflow.importFiles(pdfs);
                         if (batch?.receipts.length) queued.current = [];
                         else nextCapture();
                       }} />
      ) : null}
      {sheet ? <CaptureSheet onClose={() => setSheet(false)} /> : null}
      <PaymentDialogHost />
    </WorkflowContext.Provider>
  );
}

export { supportedReceiptFile };
