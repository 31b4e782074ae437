// The PDF engine of the previews and the text recognition: one shared
// worker, bundled with the program (no code is fetched or evaluated at run
// time), loaded on first use.

import type { PDFDocumentProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?worker&url";
import { t } from "../../i18n";

type Engine = typeof import("pdfjs-dist");

let engine: Promise<Engine> | null = null;
let sharedWorker: InstanceType<Engine["PDFWorker"]> | null = null;

function loadEngine(): Promise<Engine> {
  engine ??= import("pdfjs-dist").then((pdfjs) => {
    pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
    return pdfjs;
  }, (failure) => {
    engine = null;
    throw failure;
  });
  return engine;
}

export async function openPdf(bytes: Uint8Array): Promise<{ document: PDFDocumentProxy; destroy: () => Promise<void> }> {
  const pdfjs = await loadEngine();
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = new pdfjs.PDFWorker();
  const task = pdfjs.getDocument({ data: bytes.slice(), worker: sharedWorker, isEvalSupported: false, enableXfa: false } as Parameters<Engine["getDocument"]>[0]);
  const document = await task.promise;
  return { document, destroy: () => task.destroy() };
}

export interface PreviewHandle {
  ready: Promise<void>;
  dispose: () => void;
}

const MAX_PIXELS = 8_000_000;

export function pageScale(containerWidth: number, pageWidth: number, pageHeight: number, zoom: number, ratio: number): number {
  const wanted = (containerWidth / pageWidth) * zoom * Math.min(ratio || 1, 3);
  return Math.min(wanted, Math.sqrt(MAX_PIXELS / (pageWidth * pageHeight)));
}

/** Draws the pages of a PDF into the container, replacing its children once all are done. */
export function renderInvoicePreview(bytes: Uint8Array, container: HTMLElement, pageLimit = Infinity, zoom = 1): PreviewHandle {
  let stopped = false;
  let cancelRender: (() => void) | null = null;
  let destroy: (() => Promise<void>) | null = null;
  const ready = (async () => {
    const opened = await openPdf(bytes);
    destroy = opened.destroy;
    const fragment = document.createDocumentFragment();
    try {
      const pages = Math.min(opened.document.numPages, pageLimit);
      for (let number = 1; number <= pages && !stopped; number += 1) {
        const page = await opened.document.getPage(number);
        const base = page.getViewport({ scale: 1 });
        const width = container.parentElement?.clientWidth || container.clientWidth || base.width;
        const viewport = page.getViewport({ scale: pageScale(width, base.width, base.height, zoom, window.devicePixelRatio) });
        const canvas = document.createElement("canvas");
        canvas.width = Math.ceil(viewport.width);
        canvas.height = Math.ceil(viewport.height);
        canvas.setAttribute("aria-hidden", "true");
        const context = canvas.getContext("2d");
        if (!context) throw new Error(t("invoices.preview.unsupported"));
        const task = page.render({ canvas, canvasContext: context, viewport } as Parameters<typeof page.render>[0]);
        cancelRender = () => task.cancel();
        await task.promise;
        cancelRender = null;
        const content = await page.getTextContent();
        const text = content.items.map((item) => ("str" in item ? item.str : "")).join(" ");
        const hidden = document.createElement("p");
        hidden.className = "visually-hidden";
        hidden.textContent = t("invoices.preview.page", { page: number, text });
        fragment.append(canvas, hidden);
        page.cleanup();
      }
      if (!stopped) container.replaceChildren(fragment);
    } finally {
      void opened.destroy();
    }
  })();
  return {
    ready,
    dispose: () => {
      stopped = true;
      cancelRender?.();
      void destroy?.();
    },
  };
}
