// The capture dialog: the photographed pages of a receipt (or several
// receipts), each checked for resolution, light and sharpness one after
// another, turned, ordered and cropped, then made into PDF files.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { useUnsavedGuard } from "../../components/Guard";
import { t } from "../../i18n";
import { analyzeCapture, MAX_CAPTURE_PAGES, SIDES, withCropSide, type Crop, type Side } from "./checks";
import { buildCapturePdf, type CapturePage } from "./pdf";
import "./capture.css";

const NO_CROP: Crop = { top: 0, right: 0, bottom: 0, left: 0 };

function newPage(file: File): CapturePage {
  return { id: crypto.randomUUID(), file, rotation: 0, angle: 0, crop: { ...NO_CROP } };
}

/** The screen side an image side shows on for a page turned by `rotation` degrees. */
function screenSideOf(side: Side, rotation: number): Side {
  return SIDES[(SIDES.indexOf(side) + rotation / 90) % 4]!;
}

/** How far a move on screen pushes a side inwards, by the side it shows on. */
const INWARD: Record<Side, { axis: "x" | "y"; sign: number; increase: string; decrease: string }> = {
  top: { axis: "y", sign: 1, increase: "ArrowDown", decrease: "ArrowUp" },
  bottom: { axis: "y", sign: -1, increase: "ArrowUp", decrease: "ArrowDown" },
  left: { axis: "x", sign: 1, increase: "ArrowRight", decrease: "ArrowLeft" },
  right: { axis: "x", sign: -1, increase: "ArrowLeft", decrease: "ArrowRight" },
};

const CORNERS: [Side, Side][] = [["top", "left"], ["top", "right"], ["bottom", "right"], ["bottom", "left"]];

export interface CaptureDialogProps {
  files: File[];
  separate: boolean;
  busy: boolean;
  onClose: () => void;
  onComplete: (pdfs: File[]) => Promise<void>;
}

export function CaptureDialog({ files, separate, busy, onClose, onComplete }: CaptureDialogProps) {
  const [initial] = useState(() => files.slice(0, MAX_CAPTURE_PAGES).map(newPage));
  const [pages, setPages] = useState<CapturePage[]>(initial);
  const [selected, setSelected] = useState<string | null>(initial[0]?.id ?? null);
  const [notice, setNotice] = useState(files.length > MAX_CAPTURE_PAGES ? t("receipts.capture.firstPagesOnly", { count: MAX_CAPTURE_PAGES }) : "");
  const [alert, setAlert] = useState("");
  const [creating, setCreating] = useState(false);
  const [checking, setChecking] = useState<string | null>(null);
  const input = useRef<HTMLInputElement | null>(null);
  const stage = useRef<HTMLDivElement | null>(null);
  const locked = busy || creating;
  const shape = (list: CapturePage[]) => list.map((p) => ({ id: p.id, rotation: p.rotation, crop: p.crop }));
  const guard = useUnsavedGuard({ value: shape(pages), baseline: JSON.stringify(shape(initial)), onClose });

  // One object address per page for its picture, given back when the page goes.
  const urls = useRef(new Map<string, string>());
  const urlOf = (page: CapturePage) => {
    let url = urls.current.get(page.id);
    if (!url) {
      url = URL.createObjectURL(page.file);
      urls.current.set(page.id, url);
    }
    return url;
  };
  useEffect(() => {
    for (const [id, url] of urls.current) {
      if (!pages.some((p) => p.id === id)) {
        URL.revokeObjectURL(url);
        urls.current.delete(id);
      }
    }
  }, [pages]);
  useEffect(() => () => {
    for (const url of urls.current.values()) URL.revokeObjectURL(url);
  }, []);

  // The pages are checked strictly one after another.
  useEffect(() => {
    if (checking) return;
    const next = pages.find((p) => !p.issues);
    if (!next) return;
    setChecking(next.id);
    analyzeCapture(next.file, false).catch(() => [t("receipts.capture.checkFailed")]).then((issues) => {
      setPages((current) => current.map((p) => (p.id === next.id ? { ...p, issues } : p)));
      setChecking(null);
    });
  }, [pages, checking]);

  const index = pages.findIndex((p) => p.id === selected);
  const page = index >= 0 ? pages[index]! : null;
  const change = (id: string, update: (page: CapturePage) => CapturePage) => setPages((current) => current.map((p) => (p.id === id ? update(p) : p)));
  const turn = (by: number) => page && change(page.id, (p) => ({ ...p, rotation: (((p.rotation + by) % 360) + 360) % 360, angle: p.angle + by }));
  const move = (by: number) => {
    if (!page) return;
    const next = [...pages];
    [next[index], next[index + by]] = [next[index + by]!, next[index]!];
    setPages(next);
  };
  const remove = () => {
    if (!page) return;
    const next = pages.filter((p) => p.id !== page.id);
    setPages(next);
    setSelected(next[Math.min(index, next.length - 1)]?.id ?? null);
  };
  const add = (chosen: File[]) => {
    const room = MAX_CAPTURE_PAGES - pages.length;
    if (room <= 0) {
      setNotice(t("receipts.capture.tooManyPages", { count: MAX_CAPTURE_PAGES }));
      return;
    }
    const images = chosen.filter((f) => f.type.startsWith("image/"));
    if (!images.length) {
      setNotice(t("receipts.capture.chooseImage"));
      return;
    }
    const added = images.slice(0, room).map(newPage);
    setNotice(images.length > room ? t("receipts.capture.firstPagesOnly", { count: MAX_CAPTURE_PAGES }) : "");
    setPages([...pages, ...added]);
    setSelected(added[0]!.id);
  };
  const accept = async () => {
    setAlert("");
    setCreating(true);
    try {
      const pdfs = separate ? await Promise.all(pages.map((p) => buildCapturePdf([p]))) : [await buildCapturePdf(pages)];
      await onComplete(pdfs);
    } catch (failure) {
      setAlert(failure instanceof Error ? failure.message : String(failure));
      setCreating(false);
    }
  };

  // Cropping: a handle pushes the image sides it stands for, in whole percentages.
  const nudge = (screenSides: Side[], deltas: Record<"x" | "y", number>, start: Crop, rotation: number) => {
    let crop = start;
    for (const screenSide of screenSides) {
      const side = SIDES[(SIDES.indexOf(screenSide) - rotation / 90 + 4) % 4]!;
      const inward = INWARD[screenSide];
      crop = withCropSide(crop, side, start[side] + inward.sign * deltas[inward.axis]);
    }
    return crop;
  };
  const drag = (screenSides: Side[]) => (event: PointerEvent<HTMLElement>) => {
    if (!page || locked || !stage.current) return;
    event.preventDefault();
    const box = stage.current.getBoundingClientRect();
    const start = { x: event.clientX, y: event.clientY, crop: page.crop };
    const target = event.currentTarget;
    target.setPointerCapture?.(event.pointerId);
    const moved = (next: globalThis.PointerEvent) => {
      const deltas = { x: ((next.clientX - start.x) / Math.max(1, box.width)) * 100, y: ((next.clientY - start.y) / Math.max(1, box.height)) * 100 };
      change(page.id, (p) => ({ ...p, crop: nudge(screenSides, deltas, start.crop, p.rotation) }));
    };
    const ended = () => {
      target.removeEventListener("pointermove", moved);
      target.removeEventListener("pointerup", ended);
      target.removeEventListener("pointercancel", ended);
    };
    target.addEventListener("pointermove", moved);
    target.addEventListener("pointerup", ended);
    target.addEventListener("pointercancel", ended);
  };
  const keyed = (screenSide: Side) => (event: KeyboardEvent<HTMLElement>) => {
    if (!page || locked) return;
    const inward = INWARD[screenSide];
    const step = event.key === inward.increase ? 1 : event.key === inward.decrease ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    change(page.id, (p) => ({ ...p, crop: nudge([screenSide], { x: step * inward.sign, y: step * inward.sign }, p.crop, p.rotation) }));
  };

  const callout = useMemo(() => {
    if (!page) return null;
    if (!page.issues) return <p className="capture-callout" role="status">{t("receipts.capture.checking")}</p>;
    if (!page.issues.length) return <p className="capture-callout capture-ok" role="status">{t("receipts.capture.qualityOk")}</p>;
    return (
      <div className="capture-callout capture-warning" role="status">
        <strong>{t("receipts.capture.checkPhoto")}</strong>
        <ul>{page.issues.map((issue) => <li key={issue}>{issue}</li>)}</ul>
      </div>
    );
  }, [page]);

  const footer = (
    <>
      <span className="field-hint">{t("receipts.capture.correctLater")}</span>
      <span className="dialog-footer-spacer" />
      <Button disabled={locked} onClick={guard.close}>{t("common.confirm.cancel")}</Button>
      <Button variant="primary" disabled={locked || !pages.length} onClick={() => void accept()}>
        {creating ? t("receipts.capture.creating") : t("receipts.capture.accept")}
      </Button>
    </>
  );
  return (
    <DialogFrame eyebrow={t("receipts.capture.eyebrow")} title={separate ? t("common.receipts", { count: pages.length }) : t("receipts.capture.pages", { count: pages.length })}
                 onClose={guard.close} busy={locked} footer={footer} className="capture-dialog" closeLabel={t("common.assistant.close")}>
      <p className="field-hint">{t("common.localProcessing")}</p>
      {notice ? <p className="capture-notice" role="status">{notice}</p> : null}
      {alert ? <p className="capture-alert" role="alert">{alert}</p> : null}
      {page ? (
        <div className="capture-work">
          <div className="capture-stage-frame">
            <div className="capture-stage" ref={stage} style={{ transform: `rotate(${page.angle}deg)` }}>
              <img src={urlOf(page)} alt={t("receipts.capture.pageOf", { number: index + 1, count: pages.length })} draggable={false} />
              <div className="capture-crop" style={{ top: `${page.crop.top}%`, right: `${page.crop.right}%`, bottom: `${page.crop.bottom}%`, left: `${page.crop.left}%` }}>
                {SIDES.map((side) => {
                  const screenSide = screenSideOf(side, page.rotation);
                  return (
                    <span key={side} className={`capture-handle capture-handle-${side}`} role="slider" tabIndex={locked ? -1 : 0}
                          aria-label={t(`receipts.capture.crop.${screenSide}`)} aria-valuemin={0} aria-valuemax={90} aria-valuenow={page.crop[side]}
                          aria-orientation={INWARD[screenSide].axis === "y" ? "vertical" : "horizontal"}
                          onPointerDown={drag([screenSide])} onKeyDown={keyed(screenSide)} />
                  );
                })}
                {CORNERS.map(([vertical, horizontal]) => (
                  <span key={`${vertical}-${horizontal}`} className={`capture-corner capture-corner-${vertical}-${horizontal}`} aria-hidden="true"
                        onPointerDown={drag([screenSideOf(vertical, page.rotation), screenSideOf(horizontal, page.rotation)])} />
                ))}
              </div>
            </div>
          </div>
          {callout}
          <div className="capture-tools" role="toolbar" aria-label={t("receipts.capture.tools")}>
            <Button disabled={locked} onClick={() => turn(-90)}>{t("receipts.capture.turnLeft")}</Button>
            <Button disabled={locked} onClick={() => turn(90)}>{t("receipts.capture.turnRight")}</Button>
            <Button disabled={locked || index === 0} onClick={() => move(-1)}>{t("receipts.capture.moveBack")}</Button>
            <Button disabled={locked || index === pages.length - 1} onClick={() => move(1)}>{t("receipts.capture.moveForward")}</Button>
            <Button variant="quiet" disabled={locked} onClick={remove}>{t("receipts.capture.remove")}</Button>
          </div>
        </div>
      ) : <p>{t("receipts.capture.empty")}</p>}
      <ol className="capture-thumbnails">
        {pages.map((p, i) => (
          <li key={p.id}>
            <button type="button" className={p.id === selected ? "selected" : undefined} aria-pressed={p.id === selected}
                    aria-label={[t("receipts.capture.pageOf", { number: i + 1, count: pages.length }), p.issues?.length ? t("receipts.capture.checkPhoto") : ""].filter(Boolean).join(" · ")}
                    onClick={() => setSelected(p.id)}>
              <img src={urlOf(p)} alt="" style={{ transform: `rotate(${p.angle}deg)` }} />
              {p.issues?.length ? <span className="capture-mark" aria-hidden="true">!</span> : null}
            </button>
          </li>
        ))}
        <li>
          <Button disabled={locked || pages.length >= MAX_CAPTURE_PAGES} onClick={() => input.current?.click()}>
            {t(separate ? "receipts.capture.addReceipt" : "receipts.capture.addPage")}
          </Button>
          <input ref={input} type="file" hidden multiple accept="image/*" capture={separate ? undefined : "environment"}
                 data-testid="capture-add-input" onChange={(event) => {
                   const chosen = [...(event.target.files ?? [])];
                   event.target.value = "";
                   add(chosen);
                 }} />
        </li>
      </ol>
      {guard.element}
    </DialogFrame>
  );
}
