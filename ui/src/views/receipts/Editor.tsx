// The receipt editor: the original on one side, the form on the other. Every
// change runs the amount and tax rules; nothing reaches the backend before
// "Für später speichern" or "Fertig".

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Button, Disclosure, Field, LabelledTextField, OfficialTermLabel, Select, TextInput } from "../../components/Forms";
import { DialogFrame } from "../../components/Dialog";
import { useUnsavedGuard } from "../../components/Guard";
import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { defaultCategory } from "../../lists/categories";
import { useReadOnly } from "../../shell/context";
import type { BookingContext } from "../bank/model";
import type { Customer } from "../sales/document";
import { AmountSection, BookingSection, FurtherDetails, furtherDetailsNeeded } from "./EditorSections";
import { locateFields, readingMarks, spotOf } from "./merge";
import { isEInvoice, isImage, isMail, isPdf, isXml, READABLE_FIELDS, type ReadableField, type Receipt, type ReceiptReading } from "./model";
import { documentLines } from "./ocr";
import { partiesFor, textParties } from "./parties";
import { PartnerField, partnerToSend, type PartnerChoice } from "./PartnerField";
import { initialSimplePayment, PaymentSection, paymentsManaged, paymentToSend, type PaymentSummary, type SimplePayment } from "./PaymentSection";
import { OriginalPreview } from "./Preview";
import { recognizedFields } from "./badges";
import { Recognized } from "./RecognizedBadge";
import { amountsIn, isoDate, textLines, validNumberToken, type TextLine } from "./reader";
import { readOriginalBytes, revealItems } from "../../client/api";
import { baseName } from "../../client/files";
import { openOriginal } from "./actions";
import { applyTaxFields, deductibleFor, guessTaxPayment, payeeKind, profileTaxCase, setTaxPayment } from "./rules";
import { previewPinned, rememberPreviewPinned } from "./previewPin";
import { TaxPaymentFields } from "./TaxPaymentFields";
import { applyTemplate } from "./template";
import { AttachControl } from "./AttachControl";
import { TemplateDialog } from "./TemplateDialog";

/** A stored path from the workspace folder's own name on. */
export function shownFrom(path: string, root: string): string {
  const trimmed = root.replace(/[\\/]+$/, "");
  const parent = trimmed.slice(0, trimmed.length - baseName(trimmed).length);
  return path.startsWith(trimmed) ? path.slice(parent.length) : path;
}

/** What a save sends beside the receipt: the partner, the payment and the corrected reading spots. */
export interface SaveExtras {
  reading: ReceiptReading;
  partner?: Customer | null;
  payment?: { payment: { date: string; eurAmountCents?: number; vatEurCents?: number } | null; expectedVersions: string[] };
}

export interface EditorProps {
  receipt: Receipt;
  deducts: boolean;
  busy: boolean;
  progress: { current: number; total: number } | null;
  update: (change: (receipt: Receipt) => Receipt) => void;
  onSave: (archive: boolean, extras: SaveExtras) => void;
  /** Counts the successful saves of the open receipt; each renews the unsaved-changes baseline. */
  savedVersion: number;
  /** The stored partners, for the partner field. */
  partners: Customer[];
  /** The business's tax model and VAT filing rhythm. */
  context: BookingContext;
  /** The workspace folder, for the filing preview and the reveal of a filed original. */
  storageRoot?: string;
  /** The program runs in its own window (not in a browser), so files can be shown in their folder. */
  desktop?: boolean;
  onError: (message: string) => void;
  /** Hands a chosen file over as the receipt's original. */
  onAttach?: (file: File) => void;
  onExtract: () => void;
  onPayments: () => void;
  onDelete: () => void;
  onClose: () => void;
}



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

export function ReceiptEditor({ receipt, deducts, busy, progress, update, onSave, onExtract, onPayments, onDelete, onClose, savedVersion, partners, context, storageRoot = "", desktop = false, onError, onAttach }: EditorProps) {
  const readOnly = useReadOnly();
  const [choice, setChoice] = useState<PartnerChoice>({ review: null, declinedFor: null });
  const [summary, setSummary] = useState<PaymentSummary | null>(null);
  const [privateShares, setPrivateShares] = useState<Record<string, number>>({});
  const [payment, setPayment] = useState<SimplePayment>(initialSimplePayment(null));
  const [details, setDetails] = useState(false);
  const [pinned, setPinned] = useState(previewPinned);
  const [pickingTemplate, setPickingTemplate] = useState(false);
  // The receipt as last saved (or as opened): the unsaved-changes baseline and the kind a kind change can go back to.
  const [saved, setSaved] = useState<Receipt>(receipt);
  const [spots, setSpots] = useState<ReceiptReading>({});
  const [showSpots, setShowSpots] = useState(true);
  const [picking, setPicking] = useState<ReadableField | null>(null);
  const [lines, setLines] = useState<TextLine[] | null>(null);
  const [linesError, setLinesError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const deductible = deductibleFor(receipt, deducts);
  const found = recognizedFields(receipt);
  const hasOriginal = Boolean(receipt.originalPath) && (isPdf(receipt.mimeType) || isImage(receipt.mimeType));
  const overlay = hasOriginal && !receipt.invoiceData && !receipt.taxPayment && !isEInvoice(receipt);

  useEffect(() => {
    setSpots({});
    setPicking(null);
    setLines(null);
    setLinesError(null);
    setChoice({ review: null, declinedFor: null });
    setDetails(furtherDetailsNeeded(receipt, profileTaxCase(receipt.kind, context.taxModel)));
  }, [receipt.id]); // eslint-disable-line react-hooks/exhaustive-deps

  // The saved version is the new baseline, and the payments as they now stand the initial payment.
  useEffect(() => {
    setSaved(receipt);
    if (!receipt.versionEventId) {
      setSummary(null);
      setPayment(initialSimplePayment(null));
      return;
    }
    let current = true;
    invoke("receipt_context", { id: receipt.id }).then((answer) => {
      if (!current) return;
      const row = (answer.payments as unknown as PaymentSummary[]).find((entry) => entry.receiptId === receipt.id) ?? null;
      setSummary(row);
      setPayment(initialSimplePayment(row));
      setPrivateShares((answer.privateShares ?? {}) as Record<string, number>);
    }, () => undefined);
    return () => {
      current = false;
    };
  }, [receipt.id, savedVersion]); // eslint-disable-line react-hooks/exhaustive-deps

  const guard = useUnsavedGuard({
    value: { receipt, choice, payment },
    baseline: JSON.stringify({ receipt: saved.id === receipt.id ? saved : receipt, choice: { review: null, declinedFor: null }, payment: initialSimplePayment(summary) }),
    onClose,
    persist: { key: `receipt:${receipt.id}`, restore: (stored) => {
      update(() => stored.receipt);
      setChoice(stored.choice);
      setPayment(stored.payment);
    } },
  });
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
  const taxModel = profileTaxCase(receipt.kind, context.taxModel);
  const guessed = receipt.invoiceDate ? guessTaxPayment(receipt.vendor, receipt.invoiceDate, context.tax) : null;
  const changeKind = (kind: Receipt["kind"]) => update((r) => {
    if (r.taxPayment) return { ...r, kind };
    if (saved.versionEventId && saved.kind === kind) {
      return { ...r, kind, vatSplits: saved.vatSplits ?? null, taxCase: saved.taxCase, vatRate: saved.vatRate, partnerId: null,
        asset: null, category: defaultCategory(kind) };
    }
    const parties = partiesFor(textParties(r.extractedText ?? ""), kind === "income" ? "recipient" : "sender");
    const vendor = parties.length === 1 ? parties[0]!.party.name : r.vendor;
    const { asset: _asset, ...rest } = r;
    const next = { ...(rest as Receipt), kind, vendor, partnerId: null, category: defaultCategory(kind) };
    return applyTaxFields(next, { kind, taxCase: profileTaxCase(kind, context.taxModel) }, deductibleFor(next, deducts));
  });
  const partnerLabel = receipt.taxPayment ? (receipt.taxPayment.tax === "trade-tax" ? "receipts.editor.municipality" : "receipts.editor.taxOffice")
    : receipt.kind === "income" ? "receipts.editor.customer" : "receipts.editor.supplier";
  const save = (archive: boolean) => onSave(archive, { reading: spots, ...partnerToSend(receipt, choice, partners), ...paymentToSend(receipt, summary, payment) });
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
  const attach = <AttachControl receipt={receipt} desktop={desktop} disabled={busy || readOnly} onAttach={onAttach} />;
  const missing = <div className="preview-missing"><p>{t("receipts.editor.originalMissing")}</p>{attach}</div>;

  let documentColumn: ReactNode;
  if (hasOriginal) {
    documentColumn = (
      <div className="document-view">
        <label className="checkbox-label preview-pin">
          <input type="checkbox" checked={pinned} onChange={(event) => {
            setPinned(event.target.checked);
            rememberPreviewPinned(event.target.checked);
          }} />
          {t("receipts.editor.pinPreview")}
        </label>
        <OriginalPreview path={receipt.originalPath!} mimeType={receipt.mimeType!} name={receipt.originalFileName ?? ""}
                         version={receipt.versionEventId} marks={overlay ? marks : undefined} lines={overlay && picking ? lines ?? [] : undefined}
                         textLines={lines ?? undefined}
                         onPick={picking ? pick : undefined} missing={missing} />
      </div>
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
        {!receipt.originalPath || !receipt.originalFileName ? attach : null}
      </div>
    );
  }

  const status = receipt.extractionStatus;
  const form = useRef<HTMLFormElement | null>(null);
  const more = progress !== null && progress.current < progress.total;
  const footer = (
    <>
      {!readOnly && receipt.versionEventId && !receipt.invoiceData ? <Button variant="quiet" className="danger-text" disabled={busy} onClick={onDelete}>{t("receipts.editor.remove")}</Button> : null}
      {readOnly && paymentsManaged(summary) ? <Button disabled={busy} onClick={onPayments}>{t("payments.view")}</Button> : null}
      <span className="dialog-footer-spacer" />
      <Button disabled={busy} onClick={guard.close}>{t("receipts.cancel")}</Button>
      {readOnly ? null : <>
        <Button disabled={busy} onClick={() => form.current?.reportValidity() && save(false)}>
          {t(more ? "receipts.editor.saveNext" : "receipts.editor.saveLater")}
        </Button>
        <Button variant="primary" disabled={busy} onClick={() => form.current?.reportValidity() && save(true)}>
          {t(more ? "receipts.editor.fileNext" : "receipts.editor.file")}
        </Button>
      </>}
    </>
  );

  return (
    <DialogFrame className="receipt-editor" title={title} eyebrow={eyebrow} busy={busy} onClose={guard.close} closeLabel={t("receipts.close")}
                 form={{ ref: form, onSubmit: (event) => event.preventDefault() }} onInput={guard.trackInput}
                 subtitle={progress ? t("receipts.editor.reviewProgress", { current: progress.current, total: progress.total }) : undefined}
                 footer={footer} bodyClassName={hasOriginal && !pinned ? "receipt-editor-body preview-unpinned" : "receipt-editor-body"}>
      <div className="receipt-document">
        {documentColumn}
        {status || receipt.originalPath ? (
          <div className="document-tools">
            {receipt.originalFileName ? <p className="document-kept">{t("receipts.editor.originalKept", { file: receipt.originalFileName })}</p> : null}
            {receipt.originalPath && receipt.versionEventId ? (
              <div className="form-actions">
                <Button onClick={() => void openOriginal(receipt.id, (message) => onError(message))}>
                  {t(isMail(receipt.mimeType) ? "receipts.editor.openMailPdf" : "receipts.editor.openOriginal")}
                </Button>
                {isMail(receipt.mimeType) ? (
                  <Button onClick={() => void openOriginal(receipt.id, (message) => onError(message), true)}>{t("receipts.editor.openEml")}</Button>
                ) : null}
                {desktop && receipt.filedPath && storageRoot ? (
                  <Button onClick={() => revealItems(receipt.filedPath!).catch((failure) => onError(errorText(failure)))}>
                    {t("receipts.editor.revealFiled")}
                  </Button>
                ) : null}
              </div>
            ) : null}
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
        <section className="editor-section" aria-labelledby="receipt-section">
          <h3 id="receipt-section">{t("receipts.editor.receiptSection")}</h3>
          <Field label={t("receipts.editor.kind")}>
            {(id) => (
              <Select id={id} value={receipt.kind} onChange={(event) => changeKind(event.target.value as Receipt["kind"])}>
                <option value="expense">{t(receipt.taxPayment ? "receipts.editor.payment" : "receipts.list.expense")}</option>
                <option value="income">{t(receipt.taxPayment ? "receipts.editor.refund" : "receipts.list.income")}</option>
              </Select>
            )}
          </Field>
          <PartnerField receipt={receipt} partners={partners} choice={choice} onChoice={setChoice} update={update}
                        label={t(partnerLabel)} aside={<Recognized field="vendor" found={found} />} disabled={readOnly} />
          {receipt.taxPayment ? null : (
            <LabelledTextField label={t("receipts.editor.purpose")} aside={<Recognized field="purpose" found={found} />} value={receipt.purpose ?? ""} maxLength={100}
                               placeholder={t("receipts.editor.purposePlaceholder")} onChange={(value) => set({ purpose: value })} />
          )}
          {!readOnly && !receipt.taxPayment && receipt.status !== "Abgelegt" ? (
            <Button variant="quiet" onClick={() => setPickingTemplate(true)}>{t("receipts.template.open")}</Button>
          ) : null}
          {receipt.taxPayment || payeeKind(receipt.vendor) ? (
            <Field label={t("receipts.editor.documentType")}>
              {(id) => (
                <Select id={id} value={receipt.taxPayment ? "tax" : "invoice"}
                        onChange={(event) => update((r) => setTaxPayment(r, event.target.value === "tax"
                          ? guessed ?? { tax: "income-tax", period: r.invoiceDate.slice(0, 4) } : null, deductibleFor(r, deducts)))}>
                  <option value="invoice">{t("receipts.editor.invoiceOrReceipt")}</option>
                  <option value="tax">{t("receipts.list.taxPayment")}</option>
                </Select>
              )}
            </Field>
          ) : null}
          <div className="form-row">
            <Field label={t(receipt.taxPayment ? "receipts.editor.documentDate" : "receipts.editor.invoiceDate")} aside={<Recognized field="invoiceDate" found={found} />}>
              {(id) => <TextInput id={id} type="date" value={receipt.invoiceDate} required
                                  onChange={(event) => update((r) => {
                                    const date = event.target.value;
                                    if (!r.taxPayment || !date) return { ...r, invoiceDate: date };
                                    const again = guessTaxPayment(r.vendor, date, context.tax);
                                    return again ? setTaxPayment({ ...r, invoiceDate: date }, again, deductibleFor(r, deducts)) : { ...r, invoiceDate: date };
                                  })} />}
            </Field>
            <LabelledTextField label={<OfficialTermLabel messageKey={receipt.taxPayment ? "receipts.editor.documentNumber" : "receipts.editor.invoiceNumber"} />} aside={<Recognized field="invoiceNumber" found={found} />}
                               value={receipt.invoiceNumber} onChange={(value) => set({ invoiceNumber: value })} />
          </div>
        </section>
        {receipt.taxPayment ? (
          <TaxPaymentFields receipt={receipt} deductible={deductible} update={update} context={context} />
        ) : (
          <>
            <AmountSection receipt={receipt} deductible={deductible} update={update} found={found} />
            <BookingSection receipt={receipt} deductible={deductible} update={update} />
          </>
        )}
        <PaymentSection receipt={receipt} summary={summary} payment={payment} onPayment={setPayment} update={update}
                        onPayments={onPayments} saved={Boolean(receipt.versionEventId)} found={found} />
        {receipt.taxPayment ? null : (
          <Disclosure summary={t("receipts.editor.furtherDetails")} open={details} onToggle={setDetails}>
            <FurtherDetails receipt={receipt} deductible={deductible} update={update} taxModel={taxModel}
                            currentYear={context.now.getFullYear()} lastPrivateShare={privateShares[receipt.category] ?? null} found={found} />
          </Disclosure>
        )}
        <LabelledTextField label={t("receipts.editor.notes")} value={receipt.notes ?? ""} onChange={(value) => set({ notes: value })} />
        <p className="field-hint">{t(more ? "receipts.editor.saveNextHint" : "receipts.editor.saveHint")}</p>
        {receipt.originalPath && storageRoot ? (
          <p className="field-hint">
            <strong>{t("receipts.editor.localFiling")}</strong>{" "}
            {`${baseName(storageRoot)}/Belege/${receipt.kind === "income" ? "Einnahmen" : "Ausgaben"} · ${t("receipts.editor.filingStructure")}`}
            {receipt.filedPath ? <><br /><code>{shownFrom(receipt.filedPath, storageRoot)}</code></> : null}
          </p>
        ) : null}
      </fieldset>
      {guard.element}
      {pickingTemplate ? (
        <TemplateDialog receipt={receipt} onClose={() => setPickingTemplate(false)} onUse={(template) => {
          setPickingTemplate(false);
          update((r) => applyTemplate(r, template, deductibleFor(r, deducts)));
        }} />
      ) : null}
    </DialogFrame>
  );
}
