// The first receipts guide: import the receipts of a first month, see on one
// of them what was read and where, check them one after another, and a short
// tour of the main views.

import { useEffect, useMemo, useRef, useState } from "react";
import { Assistant, type AssistantSection } from "../../components/Guard";
import { Button } from "../../components/Forms";
import { useStore } from "../../components/hooks";
import { readOriginalBytes } from "../../client/api";
import { errorText } from "../../client/invoke";
import { formatDate, formatMoney } from "../../format/display";
import { t } from "../../i18n";
import { shellActionHandler, usePrivacy, useShell } from "../../shell/context";
import { ImportArea } from "../receipts/ImportArea";
import { OriginalPreview } from "../receipts/Preview";
import { locateFields, readingMarks } from "../receipts/merge";
import { isEInvoice, isImage, isPdf, type Receipt } from "../receipts/model";
import { documentLines } from "../receipts/ocr";
import type { ExtractedFields, TextLine } from "../receipts/reader";
import { readFieldsWithin } from "../receipts/recognition";
import { useReceiptWorkflow } from "../receipts/WorkflowHost";
import "./onboarding.css";
import {
  GUIDE_STEPS, SHOWN_FIELDS, completeEInvoices, exampleReceipt, fieldOrigins, fileEInvoices, isIncomplete, loadGuideOverview,
  reviewOrder, type GuideOverview, type GuideStep, type ShownField,
} from "./firstReceipts";

const KEY = (name: string) => `onboarding.firstReceipts.${name}`;
const STEP_NAMES: Record<GuideStep, string> = { get: "Get", read: "Read", check: "Check", next: "Next" };
const AREAS = ["areaInbox", "areaFinance", "areaReports", "areaRecurring", "areaQuotes"];
const FIELD_LABELS: Record<ShownField, string> = {
  vendor: "receipts.reading.vendor", invoiceDate: "receipts.reading.invoiceDate", invoiceNumber: "receipts.reading.invoiceNumber",
  grossAmount: "receipts.reading.grossAmount",
};

export interface FirstReceiptsGuideProps {
  onClose: () => void;
  /** The last step was reached: the guide counts as finished. */
  onFinished: () => void;
}

export function FirstReceiptsGuide({ onClose, onFinished }: FirstReceiptsGuideProps) {
  const shell = useShell();
  const { workflow } = useReceiptWorkflow();
  const flow = useStore(workflow.subscribe, workflow.getState);
  const [step, setStep] = useState(0);
  const [overview, setOverview] = useState<GuideOverview | null>(null);
  const [filing, setFiling] = useState(false);
  const jumped = useRef(false);
  const latest = useRef(shell);
  latest.current = shell;

  useEffect(() => {
    let current = true;
    loadGuideOverview().then((loaded) => {
      if (!current) return;
      setOverview(loaded);
      if (!jumped.current) {
        jumped.current = true;
        if (loaded.open.length) setStep(GUIDE_STEPS.indexOf("check"));
      }
    }, (failure) => {
      if (current) latest.current.notify(errorText(failure), { level: "error" });
    });
    return () => {
      current = false;
    };
  }, [shell.dataVersion]);

  const open = overview?.open ?? [];
  const current = GUIDE_STEPS[step]!;
  const moveTo = (index: number) => {
    const next = Math.max(0, Math.min(GUIDE_STEPS.length - 1, index));
    setStep(next);
    if (GUIDE_STEPS[next] === "next") onFinished();
  };

  const fileAll = async () => {
    setFiling(true);
    try {
      const outcome = await shell.busy.run(() => fileEInvoices(completeEInvoices(open)));
      if (outcome.error === null) shell.notify(t(KEY("filed"), { count: outcome.filed }), { level: "success" });
      else shell.notify(t(KEY("fileFailed"), { error: outcome.error }), { level: "error" });
      if (outcome.filed > 0) {
        await shell.reload();
        shellActionHandler("sync")?.();
      }
    } finally {
      setFiling(false);
    }
  };

  const waiting = overview?.openTotal ?? 0;
  const content: Record<GuideStep, React.ReactNode> = {
    get: (
      <div className="guide-get">
        <ImportArea large />
        <p className="guide-hint">
          {t(KEY("mailHint"))}{" "}
          <Button variant="quiet" onClick={() => shell.navigate("email")}>{t(KEY("mailAction"))}</Button>
        </p>
        {flow.progress ? (
          <p role="status" className="guide-progress">{t(KEY("reading"), { done: flow.progress.done, total: flow.progress.total })}</p>
        ) : null}
        {waiting ? <p className="guide-waiting">{t(KEY("waiting"), { count: waiting })}</p> : null}
      </div>
    ),
    read: <ExampleReading example={overview ? exampleReceipt(open) : null} />,
    check: (
      <div className="guide-check">
        {open.length ? (
          <ul className="guide-counts">
            <li><strong>{open.filter(isIncomplete).length}</strong> {t(KEY("missing"))}</li>
            <li><strong>{open.filter((r) => !isIncomplete(r)).length}</strong> {t(KEY("complete"))}</li>
          </ul>
        ) : <p>{t(KEY("allChecked"))}</p>}
        <div className="guide-actions">
          {open.length ? (
            <Button variant="primary" disabled={flow.running || filing} onClick={() => workflow.review(reviewOrder(open))}>
              {t(KEY("review"))}
            </Button>
          ) : null}
          {completeEInvoices(open).length ? (
            <Button disabled={flow.running || filing} onClick={() => void fileAll()}>
              {t(KEY("fileInvoices"), { count: completeEInvoices(open).length })}
            </Button>
          ) : null}
        </div>
        <p className="guide-hint">{t(KEY("later"))}</p>
      </div>
    ),
    next: (
      <div className="guide-next">
        <ul className="guide-areas">{AREAS.map((area) => <li key={area}>{t(KEY(area))}</li>)}</ul>
        <p>{t(KEY("result"), { filed: overview?.filed ?? 0, open: waiting })}</p>
      </div>
    ),
  };

  const blocked = current === "get" && waiting === 0 && !flow.progress;
  const sections: AssistantSection[] = GUIDE_STEPS.map((id, index) => ({
    id, title: t(KEY(`step${STEP_NAMES[id]}`)), heading: t(KEY(`title${STEP_NAMES[id]}`)),
    intro: <p>{t(KEY(`intro${STEP_NAMES[id]}`))}</p>,
    status: index < step ? "done" as const : undefined,
    disabled: blocked && index > step,
    content: id === current ? content[id] : null,
  }));
  const finish = (variant: "primary" | "quiet") => (
    <Button variant={variant} disabled={filing} onClick={onClose}>{t(KEY("finish"))}</Button>
  );
  return (
    <Assistant mode="steps" eyebrow={t("onboarding.welcome.title")} title={t(KEY("title"))} sections={sections} step={step}
               busy={filing} onStep={moveTo} onClose={onClose}
               nextDisabled={blocked}
               secondary={current !== "next" ? finish("quiet") : null} actions={finish("primary")} />
  );
}

/** The example receipt: its original with the marks of what was found, and each value with where it came from. */
function ExampleReading({ example }: { example: Receipt | null }) {
  const privacy = usePrivacy();
  const [lines, setLines] = useState<TextLine[] | null>(null);
  const [reread, setReread] = useState<ExtractedFields | null>(null);
  const showsOriginal = Boolean(example?.originalPath) && !isEInvoice(example!)
    && (isPdf(example!.mimeType) || isImage(example!.mimeType));

  useEffect(() => {
    setLines(null);
    if (!example || !showsOriginal) return;
    let current = true;
    const path = example.originalPath!;
    const type = example.mimeType!;
    documentLines(path, async () => ({ bytes: await readOriginalBytes(path), type })).then((result) => {
      if (current) setLines(result.lines);
    }, () => {
      // without lines the original shows without marks
    });
    return () => {
      current = false;
    };
  }, [example?.id, example?.versionEventId, showsOriginal]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    setReread(null);
    if (!example || isEInvoice(example) || !example.extractedText) return;
    let current = true;
    readFieldsWithin(example.extractedText).then((fields) => {
      if (current) setReread(fields);
    }, () => {
      // nothing re-read: every value asks to be checked
    });
    return () => {
      current = false;
    };
  }, [example?.id, example?.versionEventId]); // eslint-disable-line react-hooks/exhaustive-deps

  const marks = useMemo(() => (example && lines ? readingMarks(locateFields(example, lines)) : []), [example, lines]);
  if (!example) return <p>{t(KEY("nothingRead"))}</p>;
  const origins = fieldOrigins(example, reread);
  const value = (field: ShownField): string => {
    if (field === "vendor") return example.vendor.trim() || "–";
    if (field === "invoiceDate") return example.invoiceDate ? formatDate(example.invoiceDate) : "–";
    if (field === "invoiceNumber") return example.invoiceNumber.trim() || "–";
    return privacy ? "••••" : formatMoney(example.grossAmount, example.currency);
  };
  return (
    <div className="guide-read">
      {showsOriginal ? (
        <div className="guide-original">
          <OriginalPreview path={example.originalPath!} mimeType={example.mimeType!} name={example.originalFileName ?? ""}
                           version={example.versionEventId} marks={marks} textLines={lines ?? undefined}
                           missing={<p className="preview-missing">{t("receipts.editor.originalMissing")}</p>} />
        </div>
      ) : null}
      <div className="guide-fields">
        <dl>
          {SHOWN_FIELDS.map((field) => (
            <div key={field} className="guide-field">
              <dt>{t(FIELD_LABELS[field])}</dt>
              <dd><strong>{value(field)}</strong> <span className="guide-origin">{origins[field]}</span></dd>
            </div>
          ))}
        </dl>
        <ul className="guide-hints">
          <li>{t(KEY("suggestionHint"))}</li>
          <li>{t(KEY("correctHint"))}</li>
          <li>{t(KEY("paymentHint"))}</li>
        </ul>
      </div>
    </div>
  );
}
