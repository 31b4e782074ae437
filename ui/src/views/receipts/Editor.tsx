// The receipt editor: the original on one side, the form on the other. Every
// change runs the amount and tax rules; nothing reaches the backend before
// "Für später speichern" or "Fertig".

import { useEffect, useMemo, useState, type ReactNode } from "react";
import { Button, Field, LabelledTextField, Select } from "../../components/Forms";
import { DialogFrame } from "../../components/Dialog";
import { NumberField } from "../../components/NumberField";
import { errorText } from "../../client/invoke";
import { formatMoney } from "../../format/display";
import { labelTranslator, t } from "../../i18n";
import { categoryChoices, categoryName } from "../../lists/categories";
import { useReadOnly } from "../../shell/context";
import { locateFields, readingMarks, spotOf } from "./merge";
import { isEInvoice, isImage, isPdf, isXml, READABLE_FIELDS, TAX_CASES, type ReadableField, type Receipt, type ReceiptReading } from "./model";
import { documentLines } from "./ocr";
import { OriginalPreview } from "./Preview";
import { amountsIn, isoDate, textLines, validNumberToken, type TextLine } from "./reader";
import { readOriginalBytes } from "../../client/api";
import { applyTaxFields, deductibleFor, setCategory, setPrivateShare, privateShareAllowed } from "./rules";

export interface EditorProps {
  receipt: Receipt;
  deducts: boolean;
  busy: boolean;
  progress: { current: number; total: number } | null;
  update: (change: (receipt: Receipt) => Receipt) => void;
  onSave: (archive: boolean, reading: ReceiptReading) => void;
  onExtract: () => void;
  onPayments: () => void;
  onDelete: () => void;
  onClose: () => void;
}

const RATES = [19, 7, 0];


/** Reads one line's value for a field the user assigned; null when the line has none. */
export function valueInLine(field: ReadableField, text: string): string | number | null {
  if (field === "vendor") return text.trim().slice(0, 200) || null;
  if (field === "grossAmount") {
    const last = amountsIn(text).at(-1);
    if (!last) return null;
    const negative = /-\s*[€$£]?\s*$/.test(text.slice(0, last.index)) || text.slice(last.end).startsWith("-");
    return negative ? -last.value : last.value;
  }
  if (field === "invoiceNumber") {
    return text.split(/[\s:#]+/).find((token) => validNumberToken(token) && !/^\d{1,2}[./-]\d{1,2}[./-]\d{2,4}$/.test(token)) ?? null;
  }
  const numeric = /(?<!\d)(\d{1,2})[./-](\d{1,2})[./-](\d{4}|\d{2})(?!\d)/.exec(text);
  if (numeric) return isoDate(Number(numeric[3]), Number(numeric[2]), Number(numeric[1])) ?? null;
  const iso = /(?<!\d)(\d{4})-(\d{1,2})-(\d{1,2})(?!\d)/.exec(text);
  return iso ? isoDate(Number(iso[1]), Number(iso[2]), Number(iso[3])) ?? null : null;
}

function labelBefore(field: ReadableField, text: string, value: string | number): string {
  if (field === "vendor") return "";
  if (field === "grossAmount") {
    const last = amountsIn(text).at(-1);
    return last ? text.slice(0, last.index) : "";
  }
  if (field === "invoiceNumber") return text.slice(0, text.indexOf(String(value)));
  const first = text.search(/\d/);
  return first >= 0 ? text.slice(0, first) : "";
}

export function ReceiptEditor({ receipt, deducts, busy, progress, update, onSave, onExtract, onPayments, onDelete, onClose }: EditorProps) {
  const readOnly = useReadOnly();
  const [spots, setSpots] = useState<ReceiptReading>({});
  const [showSpots, setShowSpots] = useState(true);
  const [picking, setPicking] = useState<ReadableField | null>(null);
  const [lines, setLines] = useState<TextLine[] | null>(null);
  const [linesError, setLinesError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const category = categoryName;
  const taxCase = labelTranslator("taxCase");
  const deductible = deductibleFor(receipt, deducts);
  const hasOriginal = Boolean(receipt.originalPath) && (isPdf(receipt.mimeType) || isImage(receipt.mimeType));
  const overlay = hasOriginal && !receipt.invoiceData && !receipt.taxPayment && !isEInvoice(receipt);

  useEffect(() => {
    setSpots({});
    setPicking(null);
    setLines(null);
    setLinesError(null);
  }, [receipt.id]);

  useEffect(() => {
    if (!overlay || !receipt.originalPath || receipt.extractionStatus !== "ready") return;
    let current = true;
    const path = receipt.originalPath;
    const type = receipt.mimeType!;
    documentLines(path, async () => ({ bytes: await readOriginalBytes(path), type })).then((result) => {
      if (current) setLines(result.lines);
    }, (failure) => {
      if (current) setLinesError(t("receipts.reading.failed", { error: errorText(failure) }));
    });
    return () => {
      current = false;
    };
  }, [overlay, receipt.originalPath, receipt.mimeType, receipt.extractionStatus, receipt.versionEventId]);

  const marks = useMemo(() => (lines && showSpots ? readingMarks(locateFields(receipt, lines, spots)) : []), [lines, showSpots, receipt, spots]);
  const set = (patch: Partial<Receipt>) => update((r) => ({ ...r, ...patch }));
  const tax = (patch: Parameters<typeof applyTaxFields>[1]) => update((r) => applyTaxFields(r, patch, deductibleFor(r, deducts)));

  const pick = (line: TextLine) => {
    if (!picking || readOnly) return;
    const value = valueInLine(picking, line.text);
    const name = t(`receipts.reading.${picking}`);
    if (value === null || value === "") {
      setNotice(t("receipts.reading.nothingIn", { field: name }));
      return;
    }
    setNotice(null);
    if (picking === "grossAmount") tax({ grossAmount: Number(value) });
    else set({ [picking]: value } as Partial<Receipt>);
    setSpots({ ...spots, [picking]: spotOf(line, labelBefore(picking, line.text, value)) });
    setPicking(null);
  };

  const eyebrow = receipt.taxPayment ? t("receipts.editor.editTaxPayment")
    : receipt.kind === "income" ? t("receipts.editor.editIncome") : t("receipts.editor.editExpense");
  const title = receipt.vendor.trim() || (receipt.taxPayment ? t("receipts.editor.newTaxPayment")
    : receipt.kind === "income" ? t("receipts.editor.newIncome") : t("receipts.editor.newExpense"));
  const missing = <p className="preview-missing">{t("receipts.editor.originalMissing")}</p>;

  let documentColumn: ReactNode;
  if (hasOriginal) {
    documentColumn = (
      <OriginalPreview path={receipt.originalPath!} mimeType={receipt.mimeType!} name={receipt.originalFileName ?? ""}
                       version={receipt.versionEventId} marks={overlay ? marks : undefined} lines={overlay && picking ? lines ?? [] : undefined}
                       textLines={lines ?? undefined}
                       onPick={picking ? pick : undefined} missing={missing} />
    );
  } else if (isXml(receipt.mimeType)) {
    documentColumn = (
      <div className="document-placeholder">
        <strong>{t("receipts.editor.structuredInvoice")}</strong>
        <p>{t("receipts.editor.structuredInvoiceHint")}</p>
      </div>
    );
  } else {
    documentColumn = (
      <div className="document-placeholder">
        <strong>{receipt.originalFileName || t("receipts.editor.manualEntry")}</strong>
        <p>{receipt.originalPath ? t("receipts.editor.originalStored") : t("receipts.editor.noDocument")}</p>
      </div>
    );
  }

  const status = receipt.extractionStatus;
  const footer = (
    <>
      {!readOnly && receipt.versionEventId ? <Button variant="quiet" className="danger-text" disabled={busy} onClick={onDelete}>{t("invoices.moveToTrash")}</Button> : null}
      {receipt.versionEventId ? <Button disabled={busy} onClick={onPayments}>{t("payments.dialog.title")}</Button> : null}
      <span className="dialog-footer-spacer" />
      <Button disabled={busy || readOnly} onClick={() => onSave(false, spots)}>{t("receipts.editor.saveLater")}</Button>
      <Button variant="primary" disabled={busy || readOnly} onClick={() => onSave(true, spots)}>{t("receipts.editor.file")}</Button>
    </>
  );

  return (
    <DialogFrame className="receipt-editor" title={title} eyebrow={eyebrow} busy={busy} onClose={onClose} closeLabel={t("receipts.close")}
                 subtitle={progress ? t("receipts.editor.reviewProgress", { current: progress.current, total: progress.total }) : undefined}
                 footer={footer} bodyClassName="receipt-editor-body">
      <div className="receipt-document">
        {documentColumn}
        {status || receipt.originalPath ? (
          <div className="document-tools">
            {receipt.originalFileName ? <p className="document-kept">{t("receipts.editor.originalKept", { file: receipt.originalFileName })}</p> : null}
            {status === "ready" ? (
              <details>
                <summary>{isEInvoice(receipt) ? t("receipts.editor.eInvoiceChecked") : t("receipts.editor.textRecognized")}</summary>
                {receipt.extractionSource === "image-ocr" && receipt.extractionConfidence ? (
                  <p>{t("receipts.editor.confidence", { percent: Math.round(receipt.extractionConfidence) })} {t("receipts.editor.confidenceHint")}</p>
                ) : null}
                <pre className="extracted-text">{textLines(receipt.extractedText ?? "").join("\n")}</pre>
              </details>
            ) : null}
            {status === "needs-ocr" ? (
              <p>{t("receipts.editor.needsOcr")} <Button disabled={busy || readOnly} onClick={onExtract}>{t("receipts.editor.recognize")}</Button></p>
            ) : null}
            {status === "failed" ? (
              <p>{t("receipts.editor.ocrFailed")} {hasOriginal ? <Button disabled={busy || readOnly} onClick={onExtract}>{t("receipts.editor.retry")}</Button> : null}</p>
            ) : null}
            {overlay && status === "ready" ? (
              <div className="reading-tools">
                <Button onClick={() => setShowSpots(!showSpots)}>{showSpots ? t("receipts.reading.hide") : t("receipts.reading.show")}</Button>
                {lines === null && !linesError ? <span role="status">{t("receipts.reading.reading")}</span> : null}
                {linesError ? <span role="alert">{linesError}</span> : null}
                {!readOnly && lines ? (
                  <Field label={t("receipts.reading.pickPrompt")}>
                    {(id) => (
                      <Select id={id} value={picking ?? ""} onChange={(event) => setPicking((event.target.value || null) as ReadableField | null)}>
                        <option value="">—</option>
                        {READABLE_FIELDS.map((field) => <option key={field} value={field}>{t(`receipts.reading.${field}`)}</option>)}
                      </Select>
                    )}
                  </Field>
                ) : null}
                {picking ? <p role="status">{t("receipts.reading.tapLine", { field: t(`receipts.reading.${picking}`) })}</p> : null}
                {notice ? <p role="alert">{notice}</p> : null}
                <p className="field-hint">{t("receipts.reading.hint")}</p>
              </div>
            ) : null}
          </div>
        ) : null}
      </div>
      <fieldset className="receipt-form" disabled={readOnly}>
        <legend className="visually-hidden">{title}</legend>
        <Field label={t("receipts.editor.kind")}>
          {(id) => (
            <Select id={id} value={receipt.kind} onChange={(event) => update((r) => applyTaxFields(
              setCategory({ ...r, kind: event.target.value as Receipt["kind"] }, categoryChoices(event.target.value as Receipt["kind"]).includes(r.category)
                ? r.category : event.target.value === "income" ? "Dienstleistungen" : "Sonstiges", deductibleFor(r, deducts)), {}, deductibleFor(r, deducts)))}>
              <option value="expense">{t("finance.expenses")}</option>
              <option value="income">{t("finance.income")}</option>
            </Select>
          )}
        </Field>
        <LabelledTextField label={t("receipts.editor.vendor")} value={receipt.vendor} onChange={(value) => set({ vendor: value })} />
        <div className="form-row">
          <LabelledTextField label={t("receipts.editor.invoiceNumber")} value={receipt.invoiceNumber} onChange={(value) => set({ invoiceNumber: value })} />
          <Field label={t("receipts.editor.invoiceDate")}>
            {(id) => <input id={id} type="date" className="form-control" value={receipt.invoiceDate} required
                            onChange={(event) => set({ invoiceDate: event.target.value })} />}
          </Field>
          <Field label={t("receipts.editor.dueDate")}>
            {(id) => <input id={id} type="date" className="form-control" value={receipt.dueDate ?? ""}
                            onChange={(event) => set({ dueDate: event.target.value || null })} />}
          </Field>
        </div>
        <div className="form-row">
          <Field label={t("receipts.editor.gross")}>
            {(id) => <NumberField id={id} value={receipt.grossAmount} minimumFractionDigits={2} onValueChange={(value) => tax({ grossAmount: value })} />}
          </Field>
          <Field label={t("receipts.editor.currency")}>
            {(id) => <input id={id} className="form-control" value={receipt.currency} maxLength={3}
                            onChange={(event) => tax({ currency: event.target.value.toUpperCase() })} />}
          </Field>
        </div>
        <div className="form-row">
          <Field label={t("receipts.editor.taxCase")}>
            {(id) => (
              <Select id={id} value={receipt.taxCase} onChange={(event) => tax({ taxCase: event.target.value })}>
                {TAX_CASES.map((value) => <option key={value} value={value}>{taxCase(t(`core-labels.taxCase.${value}`)) }</option>)}
              </Select>
            )}
          </Field>
          {receipt.vatSplits?.length ? null : (
            <Field label={t("receipts.editor.vatRate")}>
              {(id) => (
                <Select id={id} value={receipt.vatRate === null ? "" : String(receipt.vatRate)}
                        onChange={(event) => tax({ vatRate: Number(event.target.value) })}>
                  {receipt.vatRate !== null && !RATES.includes(receipt.vatRate) ? <option value={receipt.vatRate}>{receipt.vatRate} %</option> : null}
                  {receipt.vatRate === null ? <option value="">—</option> : null}
                  {RATES.map((rate) => <option key={rate} value={rate}>{rate} %</option>)}
                </Select>
              )}
            </Field>
          )}
        </div>
        <dl className="receipt-amounts" aria-label={t("receipts.editor.amounts")}>
          {receipt.vatSplits?.length ? receipt.vatSplits.map((split) => (
            <div key={split.rate} className="vat-split">
              <dt>{t("receipts.editor.splitAt", { rate: split.rate })}</dt>
              <dd>{t("receipts.editor.netVat", { net: formatMoney(split.netAmount, receipt.currency), vat: formatMoney(split.vatAmount, receipt.currency) })}</dd>
            </div>
          )) : null}
          <div><dt>{t("receipts.editor.net")}</dt><dd data-field="net">{formatMoney(receipt.netAmount, receipt.currency)}</dd></div>
          <div><dt>{t("receipts.editor.vat")}</dt><dd data-field="vat">{formatMoney(receipt.vatAmount, receipt.currency)}</dd></div>
          {receipt.kind === "expense" ? (
            <div><dt>{t("receipts.editor.deductible")}</dt><dd>{formatMoney(receipt.deductibleVatAmount, receipt.currency)}</dd></div>
          ) : null}
        </dl>
        <Field label={t("receipts.editor.category")}>
          {(id) => (
            <Select id={id} value={receipt.category} onChange={(event) => update((r) => setCategory(r, event.target.value, deductibleFor(r, deducts)))}>
              {categoryChoices(receipt.kind).map((value) => <option key={value} value={value}>{category(value)}</option>)}
            </Select>
          )}
        </Field>
        {privateShareAllowed(receipt) ? (
          <Field label={t("receipts.editor.privateShare")}>
            {(id) => <NumberField id={id} value={receipt.privatePercent ?? 0} min={0} max={100} maximumFractionDigits={1}
                                  onValueChange={(value) => update((r) => setPrivateShare(r, value, deductible))} />}
          </Field>
        ) : null}
        <LabelledTextField label={t("receipts.editor.purpose")} value={receipt.purpose ?? ""} onChange={(value) => set({ purpose: value })} />
        <LabelledTextField label={t("receipts.editor.notes")} value={receipt.notes ?? ""} onChange={(value) => set({ notes: value })} />
      </fieldset>
    </DialogFrame>
  );
}
