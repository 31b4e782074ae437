// The original beside the form: a PDF drawn page by page, an image as an
// image (from a blob: address), a structured e-invoice as a note; the reading
// marks sit on top in per cent of the page.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { readMailPdf, readOriginalBytes } from "../../client/api";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import type { ReadingMark } from "./merge";
import { isImage, isPdf } from "./model";
import type { TextLine } from "./reader";
import { renderInvoicePreview } from "./pdf";
import { placeLabels, type Box, type Side } from "./placement";
import { usePreviewZoom } from "./previewZoom";

/** How far an original can be zoomed: at least 3, up to 10 while a page stays within 1,500 pixels. */
export const originalMaxZoom = (fittedWidth: number) => Math.max(3, Math.min(10, fittedWidth > 0 ? 1500 / fittedWidth : 3));

export interface PageBox { top: number; height: number }

/** Where a line sits on the whole rendered content, in per cent. */
export function markStyle(line: Pick<TextLine, "x" | "y" | "width" | "height" | "page">, pages: PageBox[]) {
  const page = pages[line.page - 1];
  if (!page) return null;
  return {
    left: `${line.x * 100}%`, top: `${(page.top + line.y * page.height) * 100}%`,
    width: `${line.width * 100}%`, height: `${line.height * page.height * 100}%`,
  };
}

export function OriginalPreview({ path, mimeType, name, version, marks, lines, textLines, onPick, missing, mail = false }: {
  path: string; mimeType: string; name: string; version?: string | null; marks?: ReadingMark[]; lines?: TextLine[];
  /** A stored mail, shown as the backend renders it. */
  mail?: boolean;
  /** All recognised lines, which the mark labels try not to cover. */
  textLines?: TextLine[]; onPick?: (line: TextLine) => void; missing: ReactNode;
}) {
  const [bytes, setBytes] = useState<Uint8Array | null>(null);
  const [status, setStatus] = useState<string | null>(t("receipts.editor.previewLoading"));
  const [gone, setGone] = useState(false);
  useEffect(() => {
    let current = true;
    setBytes(null);
    setGone(false);
    setStatus(t("receipts.editor.previewLoading"));
    (mail ? readMailPdf(path) : readOriginalBytes(path)).then((read) => {
      if (!current) return;
      if (read.length === 0) {
        setGone(true);
        setStatus(null);
      } else setBytes(read);
    }, (failure) => {
      if (!current) return;
      setStatus(t("receipts.editor.previewFailed", { error: errorText(failure) }));
      setGone(true);
    });
    return () => {
      current = false;
    };
  }, [path, version]);

  return (
    <div className="original-preview">
      {status ? <p className="preview-status" role="status">{status}</p> : null}
      {gone ? missing : null}
      {bytes ? (
        <OriginalFrame bytes={bytes} mimeType={mail ? "application/pdf" : mimeType} name={name} marks={marks} lines={lines} textLines={textLines} onPick={onPick}
                       onReady={() => setStatus(null)} onFailure={(error) => setStatus(t("receipts.editor.previewFailed", { error }))} />
      ) : null}
    </div>
  );
}

/** The label side of each mark, measured on the drawn content. */
function labelSides(marks: ReadingMark[], lines: TextLine[], pages: PageBox[], width: number, height: number): (Side | null)[] {
  const box = (line: Pick<TextLine, "x" | "y" | "width" | "height" | "page">): Box | null => {
    const page = pages[line.page - 1];
    return page ? { left: line.x * width, top: (page.top + line.y * page.height) * height, width: line.width * width,
      height: line.height * page.height * height } : null;
  };
  const sides: (Side | null)[] = marks.map(() => null);
  pages.forEach((page, index) => {
    const onPage = marks.map((mark, i) => ({ mark, i })).filter(({ mark }) => mark.line.page === index + 1);
    const pageBox = { left: 0, top: page.top * height, width, height: page.height * height };
    const placed = placeLabels(onPage.map(({ mark }) => ({ box: box(mark.line)!, text: mark.fields.map((f) => t(`receipts.reading.${f}`)).join(" · ") })),
      lines.filter((line) => line.page === index + 1).map((line) => box(line)!), pageBox);
    onPage.forEach(({ i }, n) => {
      sides[i] = placed[n] ?? null;
    });
  });
  return sides;
}

function OriginalFrame({ bytes, mimeType, name, marks = [], lines = [], textLines = [], onPick, onReady, onFailure }: {
  bytes: Uint8Array; mimeType: string; name: string; marks?: ReadingMark[]; lines?: TextLine[]; textLines?: TextLine[];
  onPick?: (line: TextLine) => void; onReady: () => void; onFailure: (error: string) => void;
}) {
  const pagesRef = useRef<HTMLDivElement | null>(null);
  const [pages, setPages] = useState<PageBox[]>([]);
  const [imageUrl, setImageUrl] = useState<string | null>(null);
  const [current, setCurrent] = useState(1);
  const scroller = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const element = content.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setSize({ width: Math.round(element.clientWidth), height: Math.round(element.clientHeight) }));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const sides = useMemo(() => labelSides(marks, textLines, pages, size.width, size.height), [marks, textLines, pages, size]);
  const [frameWidth, setFrameWidth] = useState(0);
  useEffect(() => {
    const element = scroller.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setFrameWidth(Math.round(element.clientWidth)));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const zoom = usePreviewZoom(scroller, originalMaxZoom(frameWidth), Math.max(2, originalMaxZoom(frameWidth) / 2));

  useEffect(() => {
    if (!isImage(mimeType)) return;
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType }));
    setImageUrl(url);
    setPages([{ top: 0, height: 1 }]);
    return () => URL.revokeObjectURL(url);
  }, [bytes, mimeType]);

  // Drawn at once the first time, and 150 ms after the last zoom change later on, each run replacing the one before.
  const drawn = useRef(false);
  useLayoutEffect(() => {
    if (!isPdf(mimeType) || !pagesRef.current) return;
    const container = pagesRef.current;
    let handle: ReturnType<typeof renderInvoicePreview> | null = null;
    const draw = () => {
      handle = renderInvoicePreview(bytes, container, Infinity, zoom.zoom);
      handle.ready.then(() => {
        const canvases = [...container.querySelectorAll("canvas")];
        const total = container.scrollHeight || 1;
        setPages(canvases.map((canvas) => ({ top: canvas.offsetTop / total, height: canvas.offsetHeight / total })));
        onReady();
      }, (failure) => onFailure(errorText(failure)));
    };
    const timer = drawn.current ? window.setTimeout(draw, 150) : (draw(), undefined);
    drawn.current = true;
    return () => {
      window.clearTimeout(timer);
      handle?.dispose();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bytes, mimeType, zoom.zoom]);

  const onScroll = () => {
    const element = scroller.current;
    if (!element || pages.length < 2) return;
    const at = (element.scrollTop + element.clientHeight / 3) / element.scrollHeight;
    let page = 1;
    pages.forEach((box, index) => {
      if (box.top <= at) page = index + 1;
    });
    setCurrent(page);
  };
  const goTo = (page: number) => {
    const element = scroller.current;
    const box = pages[page - 1];
    if (element && box) element.scrollTo({ top: box.top * element.scrollHeight });
    setCurrent(page);
  };

  return (
    <div className="original-frame">
      {pages.length > 1 ? (
        <div className="original-pager">
          <button type="button" className="form-control" aria-label={t("common.pagination.previousLabel")} disabled={current <= 1}
                  onClick={() => goTo(current - 1)}>‹</button>
          <span aria-live="polite">{t("common.pagination.page", { page: current, pages: pages.length })}</span>
          <button type="button" className="form-control" aria-label={t("common.pagination.nextLabel")} disabled={current >= pages.length}
                  onClick={() => goTo(current + 1)}>›</button>
        </div>
      ) : null}
      <div className="original-scroll" ref={scroller} onScroll={onScroll} tabIndex={0} onKeyDown={zoom.onKeyDown} onDoubleClick={zoom.onDoubleClick}>
        <div className="original-content" ref={content} style={zoom.zoom > 1 ? { width: `${zoom.zoom * 100}%` } : undefined}>
          {isPdf(mimeType) ? <div ref={pagesRef} className="original-pages" aria-label={t("receipts.editor.pdfPreview", { name })} /> : null}
          {imageUrl ? <img className="original-image" src={imageUrl} alt={name} onLoad={onReady} /> : null}
          {onPick ? lines.map((line, index) => {
            const style = markStyle(line, pages);
            return style ? (
              <button key={`line-${index}`} type="button" className="reading-line" style={style} aria-label={line.text} onClick={() => onPick(line)} />
            ) : null;
          }) : null}
          {marks.map((mark, index) => {
            const style = markStyle(mark.line, pages);
            return style ? (
              <span key={`mark-${index}`} className="reading-mark" style={style} data-fields={mark.fields.join(" ")}>
                {sides[index] ? (
                  <span className={`reading-mark-label label-${sides[index]}`}>{mark.fields.map((field) => t(`receipts.reading.${field}`)).join(" · ")}</span>
                ) : <span className="visually-hidden">{mark.fields.map((field) => t(`receipts.reading.${field}`)).join(" · ")}</span>}
              </span>
            ) : null;
          })}
        </div>
      </div>
    </div>
  );
}
