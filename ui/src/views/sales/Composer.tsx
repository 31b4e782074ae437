// The invoice composer: recipient, dates, lines, tax and texts of an
// invoice or credit note, its open points, its totals, a live preview of
// its PDF, and saving or issuing it.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, Select, TextInput, Textarea } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import { formatDate } from "../../format/display";
import { checkDocument, checkXRechnung, eInvoiceGaps, isLeitwegId, issueChecks, plainPdfHint } from "../../documents/checks";
import { documentMoney, documentNumber } from "../../documents/format";
import { generateInvoicePdf } from "../../documents/invoicePdf";
import type { CustomFieldDefinition, DocumentLine, InvoiceData, Recipient, TaxMode } from "../../documents/model";
import { newLine, standardTaxNote, switchDocumentLanguage, taxSituation, UNITS } from "../../documents/texts";
import { DeliveryChip } from "../email/DeliveryChip";
import { ProfileEditor } from "./ProfileEditor";
import { amountDue, countsTradeIns, deductsAdvances, documentSign, documentTotals, groupGross, isMarginLine, lineAmount } from "../../documents/totals";
import { ConfirmDialog } from "../../components/Dialog";
import { AdvancesSection, CustomFieldsEditor, EurVatInput, needsEurVat, TradeInsSection, unpaidAdvances, useAdvanceOffers } from "./ComposerSections";
import { MARGIN_CHOICE, MarginFields, newMargin, useMarginPurchases, withSalePrices, type MarginPurchase } from "./MarginFields";
import { renderInvoicePreview } from "../receipts/pdf";
import { usePreviewZoom } from "../receipts/previewZoom";
import { INCOME_CATEGORIES, type Receipt } from "../receipts/model";
import { activeCustomers, recipientFrom, type Customer } from "./document";
import { addInterval, withIssueDate, type Interval } from "./copies";

const TAX_MODES: TaxMode[] = ["standard", "small-business", "tax-exempt", "reverse-charge", "intra-eu-supply"];
const RATES = [19, 7, 0];

export interface ComposerProps {
  document: InvoiceData;
  existing: Receipt | null;
  category: string;
  customers: Customer[];
  busy: boolean;
  onChange: (document: InvoiceData) => void;
  onCategory: (category: string) => void;
  onSave: () => void;
  onIssue: () => void;
  onClose: () => void;
  /** What can be done with an issued document, shown beside its close button. */
  actions?: ReactNode;
  /** Eyebrow, title and footer of another kind of document than an invoice. */
  frame?: { eyebrow: ReactNode; title: ReactNode; footer: ReactNode };
  /** A message below the issue date, with a way to set the date right. */
  dateAlert?: { text: string; fix: () => void } | null;
  disabled?: boolean;
  /** The custom field definitions of the current profile, and keeping a new one there. */
  definitions?: CustomFieldDefinition[];
  onRememberField?: (definition: CustomFieldDefinition) => void;
  /** The business sells used goods under the margin scheme. */
  marginScheme?: boolean;
  /** The payment of an issued document, shown above its data, and the footer button that replaces "Schließen". */
  issuedArea?: ReactNode;
  primary?: ReactNode;
  /** Today, for drafts planned for a later day; and whether the draft begins its recurring series. */
  today?: string;
  beginsSeries?: boolean;
  /** Keeps the edited sender and design as the invoice profile; absent where it cannot be saved. */
  onSaveProfile?: () => void;
  onError?: (message: string) => void;
}

/** A recipient or tax change brings the standard note, unless the user wrote one for the same situation. */
function withTaxNote(before: InvoiceData, after: InvoiceData): InvoiceData {
  const own = before.taxExemptionNote !== standardTaxNote(before);
  if (own && taxSituation(before) === taxSituation(after)) return after;
  return { ...after, taxExemptionNote: standardTaxNote(after) };
}

function Totals({ document }: { document: InvoiceData }) {
  const totals = documentTotals(document);
  const sign = documentSign(document.documentType);
  const money = (value: number) => documentMoney(document, sign * value, document.currency);
  const standard = document.taxMode === "standard";
  const margins = totals.taxGroups.some((group) => group.margin);
  const advances = deductsAdvances(document) && !document.advanceInvoice ? document.advances ?? [] : [];
  const tradeIns = countsTradeIns(document) ? document.tradeIns ?? [] : [];
  return (
    <dl className="sales-totals">
      <div><dt>{standard && !margins ? t("invoices.totals.net") : t("invoices.totals.sum")}</dt><dd>{money(totals.net)}</dd></div>
      {standard ? totals.taxGroups.filter((group) => !group.margin).map((group) => (
        <div key={group.rate}>
          <dt>{t("invoices.totals.vatOn", { rate: `${documentNumber(document, group.rate)} %`, net: money(group.net) })}</dt>
          <dd>{money(group.tax)}</dd>
        </div>
      )) : null}
      <div className="sales-total-gross"><dt>{t("invoices.totals.gross")}</dt><dd>{money(totals.gross)}</dd></div>
      {advances.map((advance) => (
        <div key={advance.receiptId}><dt>{t("invoices.totals.advance", { number: advance.invoiceNumber })}</dt><dd>{money(-(advance.received ?? groupGross(advance.taxGroups)))}</dd></div>
      ))}
      {tradeIns.map((item, index) => (
        <div key={item.id}><dt>{t("invoices.totals.tradeIn", { number: tradeIns.length > 1 ? index + 1 : "" }).trim()}</dt><dd>{money(-item.amount)}</dd></div>
      ))}
      {advances.length + tradeIns.length > 0 ? (
        <div className="sales-total-gross"><dt>{t("invoices.totals.due")}</dt><dd>{documentMoney(document, amountDue(document), document.currency)}</dd></div>
      ) : null}
    </dl>
  );
}

function LineEditor({ document, line, index, disabled, marginScheme, purchases, onLine, onRemove }: {
  document: InvoiceData; line: DocumentLine; index: number; disabled: boolean; marginScheme: boolean; purchases: MarginPurchase[] | null;
  onLine: (line: DocumentLine) => void; onRemove: (() => void) | null;
}) {
  const rates = [...new Set([...RATES, line.vatRate])].sort((a, b) => b - a);
  const margin = isMarginLine(document, line);
  const offersMargin = margin || (marginScheme && document.currency === "EUR");
  return (
    <li className="sales-line">
      <div className="sales-line-head">
        <span className="sales-line-number">{index + 1}</span>
        <Field label={t("invoices.lines.description")}>{(id) => (
          <TextInput id={id} required value={line.description} disabled={disabled} placeholder={t("invoices.lines.descriptionPlaceholder", { example: "Beratung und Konzeption" })}
                     onChange={(event) => onLine({ ...line, description: event.target.value })} />
        )}</Field>
        <output className="sales-line-total" aria-label={t(margin ? "invoices.lines.lineTotalMargin" : "invoices.lines.lineTotal")}>
          {documentMoney(document, documentSign(document.documentType) * lineAmount(line), document.currency)}
        </output>
        <Button disabled={disabled || !onRemove} onClick={() => onRemove?.()} aria-label={t("invoices.lines.remove", { number: index + 1 })}>×</Button>
      </div>
      <Field label={t("invoices.lines.details")}>{(id) => (
        <Textarea id={id} rows={1} value={line.details} disabled={disabled} onChange={(event) => onLine({ ...line, details: event.target.value })} />
      )}</Field>
      <div className="sales-line-numbers">
        <Field label={t("invoices.lines.quantity")}>{(id) => (
          <NumberField id={id} required value={line.quantity} min={0} maximumFractionDigits={4} disabled={disabled}
                       onValueChange={(quantity) => onLine({ ...line, quantity })} />
        )}</Field>
        <Field label={t("invoices.lines.unit")}>{(id) => (
          <TextInput id={id} list="sales-units" value={line.unit} disabled={disabled} onChange={(event) => onLine({ ...line, unit: event.target.value })} />
        )}</Field>
        <Field label={t(margin ? "invoices.lines.unitPriceMargin" : "invoices.lines.unitPrice")}>{(id) => (
          <NumberField id={id} required value={line.unitPrice} min={0} minimumFractionDigits={2} maximumFractionDigits={4} emptyWhenZero disabled={disabled}
                       onValueChange={(unitPrice) => onLine({ ...line, unitPrice })} />
        )}</Field>
        <Field label={t("invoices.lines.discount")}>{(id) => (
          <NumberField id={id} value={line.discountPercent} min={0} max={100} maximumFractionDigits={4} disabled={disabled}
                       onValueChange={(discountPercent) => onLine({ ...line, discountPercent })} />
        )}</Field>
        {document.taxMode === "standard" ? (
          <Field label={t("invoices.lines.vatRate")}>{(id) => (
            <Select id={id} value={margin ? MARGIN_CHOICE : String(line.vatRate)} disabled={disabled} onChange={(event) => {
              if (event.target.value === MARGIN_CHOICE) onLine({ ...line, margin: newMargin(document, line) });
              else {
                const { margin: _removed, ...rest } = line;
                onLine({ ...rest, vatRate: Number(event.target.value) });
              }
            }}>
              {rates.map((rate) => <option key={rate} value={rate}>{`${documentNumber(document, rate)} %`}</option>)}
              {offersMargin ? <option value={MARGIN_CHOICE}>§ 25a</option> : null}
            </Select>
          )}</Field>
        ) : null}
      </div>
      {margin ? <MarginFields document={document} line={line} purchases={purchases} disabled={disabled} onLine={onLine} /> : null}
    </li>
  );
}

function RecipientFields({ recipient, disabled, onRecipient }: { recipient: Recipient; disabled: boolean; onRecipient: (recipient: Recipient) => void }) {
  const text = (key: keyof Recipient, label: string, required = false, type = "text") => (
    <Field label={required ? `${label} *` : label}>{(id) => (
      <TextInput id={id} type={type} required={required} value={recipient[key]} disabled={disabled}
                 onChange={(event) => onRecipient({ ...recipient, [key]: event.target.value })} />
    )}</Field>
  );
  return (
    <div className="sales-grid">
      {text("name", t("invoices.fields.name"), true)}
      {text("contactName", t("invoices.fields.contactName"))}
      {text("street", t("invoices.fields.street"), true)}
      {text("postalCode", t("invoices.fields.postalCode"))}
      {text("city", t("invoices.fields.city"), true)}
      {text("country", t("invoices.fields.country"))}
      {text("email", t("invoices.fields.email"), false, "email")}
      {text("vatId", t("invoices.fields.vatId"))}
    </div>
  );
}

function EInvoiceStatus({ document, category }: { document: InvoiceData; category: string }) {
  const { blocking, gaps } = eInvoiceGaps(document, category);
  if (gaps.length === 0) {
    const line = checkXRechnung(document, category).length > 0 ? "invoices.composer.asZugferd" : isLeitwegId(document.buyerReference) ? "invoices.composer.withXRechnungMailed" : "invoices.composer.withXRechnung";
    return <p className="sales-einvoice-ready">{t(line)}</p>;
  }
  const warning = plainPdfHint(document, category);
  return (
    <div className="callout callout-attention" role="note">
      <p>{t(blocking ? "invoices.composer.leitwegGaps" : "invoices.composer.plainPdfGaps")}</p>
      <ul>{gaps.map((gap) => <li key={gap}>{gap}</li>)}</ul>
      {warning ? <p><strong>{warning}</strong></p> : null}
    </div>
  );
}

/** A recurring invoice: switching on starts a monthly series; switching off removes it from the draft that begins it, else pauses it. */
function RecurrenceFields({ document, disabled, beginsSeries, planned, onChange }: {
  document: InvoiceData; disabled: boolean; beginsSeries: boolean; planned: boolean; onChange: (document: InvoiceData) => void;
}) {
  const recurrence = document.recurrence;
  const active = recurrence?.active === true;
  const toggle = (on: boolean) => {
    if (on) {
      const interval = recurrence?.interval ?? "monthly";
      onChange({ ...document, recurrence: { seriesId: crypto.randomUUID(), interval, nextDate: addInterval(document.issueDate, interval), ...recurrence, active: true } });
    } else if (beginsSeries || !recurrence) {
      const { recurrence: _removed, ...rest } = document;
      onChange(rest);
    } else onChange({ ...document, recurrence: { ...recurrence, active: false } });
  };
  return (
    <section aria-labelledby="sales-recurring">
      <h3 id="sales-recurring">{t("invoices.composer.recurringTitle")}</h3>
      <p className="field-hint">{t("invoices.composer.recurringSubtitle")}</p>
      <label className="checkbox-label">
        <input type="checkbox" className="native-control" checked={active} disabled={disabled} onChange={(event) => toggle(event.target.checked)} />
        <span>{t("invoices.composer.recurringToggle")}</span>
      </label>
      {active && planned && beginsSeries ? <p className="field-hint">{t("invoices.composer.seriesStartNote", { date: formatDate(document.issueDate) })}</p> : null}
      {active && recurrence ? (
        <div className="sales-grid">
          <Field label={t("invoices.composer.rhythm")}>{(id) => (
            <Select id={id} value={recurrence.interval ?? "monthly"} disabled={disabled}
                    onChange={(event) => {
                      const interval = event.target.value as Interval;
                      onChange({ ...document, recurrence: { ...recurrence, interval, nextDate: addInterval(document.issueDate, interval) } });
                    }}>
              {(["monthly", "quarterly", "yearly"] as const).map((interval) => <option key={interval} value={interval}>{t(`common.rhythm.${interval}`)}</option>)}
            </Select>
          )}</Field>
          <Field label={t("invoices.composer.nextDraft")}>{(id) => (
            <TextInput id={id} type="date" required value={recurrence.nextDate ?? ""} disabled={disabled}
                       onChange={(event) => onChange({ ...document, recurrence: { ...recurrence, nextDate: event.target.value } })} />
          )}</Field>
        </div>
      ) : null}
    </section>
  );
}

/** The bytes of the last previewed document; the same document shows again sooner. */
let previewed: { key: string; bytes: Uint8Array } | null = null;

const previewDelay = (key: string) => (previewed?.key === key ? 150 : 250);

const PREVIEW_MAX_ZOOM = 3;

/** The document rendered as its PDF pages, zoomable from 1 to 3. */
export function LivePreview({ document }: { document: InvoiceData }) {
  const container = useRef<HTMLDivElement | null>(null);
  const scroller = useRef<HTMLDivElement | null>(null);
  const zoom = usePreviewZoom(scroller, PREVIEW_MAX_ZOOM);
  const [status, setStatus] = useState<string | null>(t("invoices.preview.loading"));
  useEffect(() => {
    let current = true;
    let dispose: (() => void) | null = null;
    const key = JSON.stringify(document);
    const failed = (failure: unknown) => current && setStatus(t("invoices.preview.failed", { error: errorText(failure) }));
    const timer = window.setTimeout(() => {
      const bytes = previewed?.key === key ? Promise.resolve(previewed.bytes) : generateInvoicePdf(document);
      bytes.then((made) => {
        previewed = { key, bytes: made };
        if (!current || !container.current) return;
        const handle = renderInvoicePreview(made, container.current, Infinity, zoom.zoom);
        dispose = handle.dispose;
        handle.ready.then(() => current && setStatus(null), failed);
      }, failed);
    }, previewDelay(key));
    return () => {
      current = false;
      window.clearTimeout(timer);
      dispose?.();
    };
  }, [document, zoom.zoom]);
  return (
    <aside className="sales-preview" aria-label={t("invoices.preview.toggle")}>
      <div className="sales-preview-tools">
        <Button variant="quiet" disabled={!zoom.canZoomOut} onClick={zoom.zoomOut}>{t("invoices.preview.zoomOut")}</Button>
        <span aria-live="polite">{Math.round(zoom.zoom * 100)} %</span>
        <Button variant="quiet" disabled={!zoom.canZoomIn} onClick={zoom.zoomIn}>{t("invoices.preview.zoomIn")}</Button>
      </div>
      {status ? <p className="preview-status" role="status">{status}</p> : null}
      <div ref={scroller} className="sales-preview-scroll" tabIndex={0} role="group" aria-label={t("invoices.preview.pages")}
           onKeyDown={zoom.onKeyDown} onDoubleClick={zoom.onDoubleClick}>
        <div ref={container} className="sales-preview-pages" style={{ width: `${zoom.zoom * 100}%` }} />
      </div>
    </aside>
  );
}

export function Composer(props: ComposerProps) {
  const { document, existing, category, customers, busy, onChange, onCategory, onSave, onIssue, onClose, actions, frame, dateAlert, disabled: locked = false } = props;
  const { definitions = [], onRememberField, marginScheme = false, issuedArea, primary, onSaveProfile, onError = () => {}, today, beginsSeries = false } = props;
  const [preview, setPreview] = useState(false);
  const [tab, setTab] = useState<"invoice" | "profile">("invoice");
  const [askUnpaid, setAskUnpaid] = useState(false);
  const form = useRef<HTMLFormElement | null>(null);
  const issued = Boolean(existing && (existing.originalPath || existing.filedPath || existing.status === "Abgelegt"));
  const disabled = busy || issued || locked;
  const quote = document.documentType === "quote";
  const problems = useMemo(() => (quote ? checkDocument(document) : issueChecks(document, category)), [document, category, quote]);
  const eInvoice = eInvoiceGaps(document, category).gaps.length === 0;
  const set = (patch: Partial<InvoiceData>) => onChange({ ...document, ...patch });
  const setLine = (index: number, line: DocumentLine) => set({ lines: document.lines.map((old, at) => (at === index ? line : old)) });
  const choices = activeCustomers(customers);
  const valid = () => form.current?.reportValidity() ?? true;
  const planned = !issued && !quote && today !== undefined && document.issueDate > today;
  const series = planned && beginsSeries && document.recurrence?.active === true;
  const invoice = document.documentType === "invoice";
  const finalInvoice = invoice && !document.advanceInvoice;
  const advanceLookup = useAdvanceOffers(document, existing?.id ?? null, finalInvoice && !issued);
  const purchases = useMarginPurchases(existing?.id ?? null, !quote && (marginScheme || document.lines.some((line) => line.margin)));
  const showTradeIns = (document.tradeIns?.length ?? 0) > 0
    || (marginScheme && (invoice || quote) && !document.advanceInvoice && document.currency === "EUR");
  const issue = () => {
    if (!valid()) return;
    if (finalInvoice && unpaidAdvances(advanceLookup.offers).length > 0) setAskUnpaid(true);
    else onIssue();
  };

  const status = issued
    ? <span className="chip chip-done">{t("invoices.composer.issued")}</span>
    : problems.length > 0
      ? <span className="chip chip-caution" title={problems[0]}>{t("invoices.openFields", { count: problems.length })}</span>
      : <span className="chip chip-ready">{t("invoices.composer.readyToIssue")}</span>;

  return (
    <DialogFrame className="sales-composer" portal busy={busy} onClose={onClose} closeLabel={t("invoices.composer.close")}
                 eyebrow={frame ? frame.eyebrow : issued ? t("invoices.composer.invoice.issued") : existing ? t(planned ? "invoices.composer.editPlanned" : "invoices.composer.editDraft") : t("invoices.composer.invoice.new")}
                 title={frame ? frame.title : issued ? document.invoiceNumber : t("invoices.composer.invoice.draft")}
                 subtitle={<>{status} <DeliveryChip history={document.deliveryHistory} /> <Button aria-pressed={preview} onClick={() => setPreview(!preview)}>{t("invoices.preview.toggle")}</Button></>}
                 form={{ ref: form, onSubmit: (event) => event.preventDefault() }}
                 footer={frame ? frame.footer : issued ? <>{actions}{primary ?? <Button variant="primary" onClick={onClose}>{t("invoices.composer.closeButton")}</Button>}</> : (
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button variant={planned ? "primary" : "secondary"} disabled={busy} onClick={() => valid() && onSave()}>
                       {t(series ? "invoices.composer.planSeries" : planned ? "invoices.composer.planInvoice" : "invoices.saveDraft")}
                     </Button>
                     <Button variant={planned ? "secondary" : "primary"} disabled={busy} onClick={issue}>
                       {busy ? t("invoices.composer.creatingPdf") : planned ? t("invoices.composer.issueNow")
                         : t("invoices.composer.invoice.issue", { format: eInvoice ? t("invoices.eInvoice") : "PDF" })}
                     </Button>
                   </>
                 )}>
      <div className={preview ? "sales-composer-body with-preview" : "sales-composer-body"}>
        <div className="sales-composer-form">
          {quote ? null : (
            <div role="tablist" className="sales-tabs" onKeyDown={(event) => {
              const next = { ArrowLeft: "invoice", Home: "invoice", ArrowRight: "profile", End: "profile" }[event.key] as typeof tab | undefined;
              if (!next || next === tab || !valid()) return;
              event.preventDefault();
              setTab(next);
              event.currentTarget.querySelector<HTMLElement>(`[data-tab=${next}]`)?.focus();
            }}>
              {(["invoice", "profile"] as const).map((name) => (
                <button key={name} type="button" role="tab" data-tab={name} aria-selected={tab === name} tabIndex={tab === name ? 0 : -1} className="sales-tab"
                        onClick={() => tab !== name && valid() && setTab(name)}>
                  {t(name === "invoice" ? "invoices.composer.tabInvoice" : "invoices.composer.tabProfile")}
                </button>
              ))}
            </div>
          )}
          {tab === "profile" && !quote ? (
            <ProfileEditor profile={document.profile} disabled={disabled} onChange={(profile) => set({ profile })} onError={onError}
                           after={onSaveProfile && !disabled ? <Button onClick={() => valid() && onSaveProfile()}>{t("invoices.profile.saveProfile")}</Button> : null} />
          ) : <>
          {issued || quote ? null : <EInvoiceStatus document={document} category={category} />}
          {problems.length > 0 && !issued ? <p className="field-hint" role="status">{problems[0]}</p> : null}
          {issued ? issuedArea : null}
          <section aria-labelledby="sales-data">
            <h3 id="sales-data">{t(quote ? "quotes.editor.frame" : "invoices.composer.dataTitle")}</h3>
            <div className="sales-grid">
              {quote ? null : <Field label={t("invoices.fields.documentType")}>{(id) => (
                <Select id={id} value={document.documentType} disabled={disabled}
                        onChange={(event) => {
                          const documentType = event.target.value as InvoiceData["documentType"];
                          const { advanceInvoice, ...rest } = document;
                          const next: InvoiceData = documentType === "invoice" && advanceInvoice ? { ...rest, documentType, advanceInvoice } : { ...rest, documentType };
                          onChange(documentType === "credit-note" ? withSalePrices(next) : next);
                        }}>
                  <option value="invoice">{t("invoices.documentType.invoice")}</option>
                  <option value="credit-note">{t("invoices.documentType.creditNote")}</option>
                  {["invoice", "credit-note"].includes(document.documentType) ? null
                    : <option value={document.documentType}>{t(`invoices.documentType.${document.documentType}`)}</option>}
                </Select>
              )}</Field>}
              <Field label={t(quote ? "quotes.editor.number" : "invoices.fields.number")}>{(id) => (
                <TextInput id={id} readOnly value={document.invoiceNumber || t("invoices.composer.numberOnIssue")} />
              )}</Field>
              <Field label={`${t(quote ? "quotes.editor.date" : "invoices.fields.issueDate")} *`}>{(id) => (
                <>
                  <TextInput id={id} type="date" required value={document.issueDate} disabled={disabled} aria-invalid={dateAlert ? true : undefined}
                             onChange={(event) => onChange(quote ? { ...withIssueDate(document, event.target.value), serviceDate: event.target.value } : withIssueDate(document, event.target.value))} />
                  {dateAlert ? (
                    <span className="field-error" role="alert">{dateAlert.text} <Button onClick={dateAlert.fix}>{t("quotes.editor.setToday")}</Button></span>
                  ) : null}
                </>
              )}</Field>
              {quote ? null : <Field label={`${t("invoices.fields.serviceDate")} *`}>{(id) => (
                <TextInput id={id} type="date" required value={document.serviceDate} disabled={disabled} onChange={(event) => set({ serviceDate: event.target.value })} />
              )}</Field>}
              <Field label={`${t(quote ? "quotes.editor.validUntil" : "invoices.fields.dueDate")} *`}>{(id) => (
                <TextInput id={id} type="date" required value={document.dueDate} disabled={disabled} onChange={(event) => set({ dueDate: event.target.value })} />
              )}</Field>
              {document.documentType === "credit-note" ? (
                <Field label={`${t("invoices.fields.reference")} *`}>{(id) => (
                  <TextInput id={id} required value={document.referenceInvoiceNumber} disabled={disabled} onChange={(event) => set({ referenceInvoiceNumber: event.target.value })} />
                )}</Field>
              ) : null}
              {quote ? null : <Field label={t("invoices.fields.buyerReference")}>{(id) => (
                <TextInput id={id} value={document.buyerReference} disabled={disabled} placeholder={t("invoices.fields.buyerReferencePlaceholder")}
                           onChange={(event) => set({ buyerReference: event.target.value })} />
              )}</Field>}
              {document.profile.english ? <Field label={t("invoices.composer.language")}>{(id) => (
                <Select id={id} value={document.language === "en" ? "en" : "de"} disabled={disabled || issued}
                        onChange={(event) => onChange(switchDocumentLanguage(document, event.target.value as "de" | "en"))}>
                  <option value="de">{t("invoices.composer.languageGerman")}</option>
                  <option value="en">{t("invoices.composer.languageEnglish")}</option>
                </Select>
              )}</Field> : null}
              {quote ? null : <Field label={t("invoices.fields.category")}>{(id) => (
                <Select id={id} value={category} disabled={disabled} onChange={(event) => onCategory(event.target.value)}>
                  {INCOME_CATEGORIES.map((name) => <option key={name} value={name}>{name}</option>)}
                </Select>
              )}</Field>}
            </div>
            {invoice && (document.advances?.length ?? 0) === 0 ? (
              <label className="checkbox-label">
                <input type="checkbox" className="native-control" checked={document.advanceInvoice === true} disabled={disabled}
                       onChange={(event) => {
                         const { advanceInvoice: _old, ...rest } = document;
                         onChange(event.target.checked ? withSalePrices({ ...rest, advanceInvoice: true }) : rest);
                       }} />
                <span>{t("invoices.composer.advanceInvoice")}</span>
              </label>
            ) : null}
          </section>
          {document.documentType === "invoice" && (!issued || document.recurrence) ? <RecurrenceFields document={document} disabled={disabled} beginsSeries={beginsSeries} planned={planned} onChange={onChange} /> : null}
          <section aria-labelledby="sales-recipient">
            <h3 id="sales-recipient">{t("invoices.composer.recipientTitle")}</h3>
            {choices.length > 0 ? (
              <Field label={t("invoices.composer.customer")}>{(id) => (
                <Select id={id} value="" disabled={disabled} onChange={(event) => {
                  const customer = choices.find((candidate) => candidate.id === event.target.value);
                  if (customer) onChange(withTaxNote(document, { ...document, recipient: recipientFrom(customer) }));
                }}>
                  <option value="">{t("invoices.composer.chooseCustomer")}</option>
                  {choices.map((customer) => (
                    <option key={customer.id} value={customer.id}>{customer.email ? `${customer.name} · ${customer.email}` : customer.name}</option>
                  ))}
                </Select>
              )}</Field>
            ) : null}
            <RecipientFields recipient={document.recipient} disabled={disabled}
                             onRecipient={(recipient) => onChange(withTaxNote(document, { ...document, recipient }))} />
          </section>
          <Field label={t("invoices.composer.intro")}>{(id) => (
            <Textarea id={id} rows={2} value={document.introText} disabled={disabled} onChange={(event) => set({ introText: event.target.value })} />
          )}</Field>
          <CustomFieldsEditor document={document} definitions={definitions} canRemember={Boolean(onRememberField)} disabled={disabled} onChange={onChange}
                              onRemember={(definition) => onRememberField?.(definition)} />
          <section aria-labelledby="sales-lines">
            <h3 id="sales-lines">{t("invoices.lines.title")}</h3>
            <datalist id="sales-units">{UNITS.map((unit) => <option key={unit} value={unit} />)}</datalist>
            <ol className="sales-lines">
              {document.lines.map((line, index) => (
                <LineEditor key={line.id} document={document} line={line} index={index} disabled={disabled} marginScheme={marginScheme && !quote}
                            purchases={purchases} onLine={(next) => setLine(index, next)}
                            onRemove={document.lines.length > 1 ? () => set({ lines: document.lines.filter((_, at) => at !== index) }) : null} />
              ))}
            </ol>
            <Button disabled={disabled} onClick={() => set({ lines: [...document.lines, newLine(document.taxMode === "standard" ? document.profile.defaultVatRate : 0)] })}>
              {t("invoices.lines.add")}
            </Button>
          </section>
          {showTradeIns ? <TradeInsSection document={document} disabled={disabled} onChange={onChange} /> : null}
          {deductsAdvances(document) && document.documentType !== "cancellation" && !document.advanceInvoice ? (
            <AdvancesSection document={document} offers={advanceLookup.offers} error={advanceLookup.error} issued={issued} disabled={disabled} onChange={onChange} />
          ) : null}
          <section aria-labelledby="sales-tax">
            <h3 id="sales-tax">{t("invoices.composer.taxTitle")}</h3>
            <div className="sales-grid">
              <Field label={t("invoices.fields.taxMode")}>{(id) => (
                <Select id={id} value={document.taxMode} disabled={disabled} onChange={(event) => {
                  const taxMode = event.target.value as TaxMode;
                  let lines = document.lines;
                  if (taxMode === "standard" && document.taxMode !== "standard") {
                    lines = lines.map((line) => (line.vatRate === 0 ? { ...line, vatRate: document.profile.defaultVatRate } : line));
                  }
                  if (taxMode !== "standard") lines = lines.map(({ margin: _margin, ...line }) => line);
                  onChange(withTaxNote(document, { ...document, taxMode, lines }));
                }}>
                  {TAX_MODES.filter((mode) => mode !== "intra-eu-supply" || document.profile.defaultTaxMode !== "small-business")
                    .map((mode) => <option key={mode} value={mode}>{t(`core-labels.taxCase.${mode}`)}</option>)}
                </Select>
              )}</Field>
              <Field label={t("invoices.fields.currency")}>{(id) => (
                <Select id={id} value={document.currency} disabled={disabled} onChange={(event) => set({ currency: event.target.value as InvoiceData["currency"] })}>
                  {["EUR", "CHF", "USD", "GBP"].map((code) => <option key={code} value={code}>{code}</option>)}
                </Select>
              )}</Field>
            </div>
            {document.taxMode !== "standard" ? (
              <Field label={`${t("invoices.fields.taxNote")} *`}>{(id) => (
                <Textarea id={id} rows={2} required value={document.taxExemptionNote} disabled={disabled} onChange={(event) => set({ taxExemptionNote: event.target.value })} />
              )}</Field>
            ) : null}
            <Totals document={document} />
            {needsEurVat(document) || document.vatAmountEur !== undefined ? <EurVatInput document={document} disabled={disabled} onChange={onChange} /> : null}
            <Field label={t("invoices.composer.closing")}>{(id) => (
              <Textarea id={id} rows={2} value={document.closingText} disabled={disabled} onChange={(event) => set({ closingText: event.target.value })} />
            )}</Field>
          </section>
          </>}
        </div>
        {preview ? <LivePreview document={document} /> : null}
      </div>
      {askUnpaid ? (
        <ConfirmDialog title={t("invoices.composer.unpaidAdvanceTitle")} description={t("invoices.composer.unpaidAdvanceDescription")}
                       confirmLabel={t("invoices.composer.unpaidAdvanceConfirm")}
                       onConfirm={() => { setAskUnpaid(false); onIssue(); }} onCancel={() => setAskUnpaid(false)} />
      ) : null}
    </DialogFrame>
  );
}
