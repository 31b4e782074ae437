// The open invoice: the composer with saving and issuing, and for an issued
// invoice its actions: cancel, correct, credit note, copy and removal.

import { useState } from "react";
import { useUnsavedGuard } from "../../components/Guard";
import { joinLogo, splitLogo } from "./draftGuard";
import { ConfirmDialog } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import type { InvoiceData } from "../../documents/model";
import type { AccountingSettings } from "../../documents/eInvoicePdf";
import { useReadOnly, useShell } from "../../shell/context";
import type { Receipt } from "../receipts/model";
import { Composer } from "./Composer";
import { api } from "../../client/api";
import { openOriginal } from "../receipts/actions";
import { copyAsDraft, correctionCopy, creditNoteFor, withIssueDate } from "./copies";
import { beginsSeries, DEFAULT_INCOME_CATEGORY, documentOf, isIssuedDocument, type Customer } from "./document";
import { formatDate } from "../../format/display";
import { CancelDialog, DeleteDialog, IssueDateDialog, MoreActions, type MenuEntry } from "./IssuedForms";
import { storedProfile } from "./ProfileDialog";
import { useSettingsUpdate } from "../settings/parts";
import { useIssuedPayment } from "./PaymentArea";
import { TradeInDialog } from "./TradeInDialog";
import { openMailReview } from "../email/MailHost";
import { documentProfile, type CustomFieldDefinition } from "../../documents/model";
import { cancelInvoice, correctInvoice, CorrectionFailed, deleteIssuedInvoice, deletionGroup, IssueRefused, issueInvoice, saveDraft } from "./workflow";

export interface Editing {
  document: InvoiceData;
  existing: Receipt | null;
  /** The stored invoice and every receipt cancelling it, when the document is stored. */
  related: Receipt[];
  category: string;
  /** The number of the invoice a copy or credit note was made from. */
  copiedFrom?: string;
  /** Opens on the trade-in dialog, right after issuing. */
  settleTradeIns?: boolean;
}

/** The message a saved draft reports: a planned series, a planned invoice or a plain draft. */
export function savedMessage(document: InvoiceData, today: string, series: boolean): string {
  const date = formatDate(document.issueDate);
  if (document.issueDate > today && document.recurrence?.active && series) return t("invoices.workflow.seriesPlanned", { date });
  if (document.issueDate > today) return t("invoices.workflow.invoicePlanned", { date });
  return t("invoices.workflow.draftSaved");
}

/** Opens a stored document with the receipts of its cancellation group; list rows leave the document out. */
export async function openStored(id: string, notifyError: (message: string) => void): Promise<Editing | null> {
  try {
    const related = (await invoke("receipt_context", { id })).receipts as Receipt[];
    const receipt = related.find((candidate) => candidate.id === id);
    const document = receipt ? documentOf(receipt) : null;
    return receipt && document ? { document, existing: receipt, related, category: receipt.category || DEFAULT_INCOME_CATEGORY } : null;
  } catch (failure) {
    notifyError(t("receipts.listFailed", { error: errorText(failure) }));
    return null;
  }
}

/** What the unsaved-changes guard of a draft compares: the document without its logo, the category, and a changed logo. */
function tracked(editing: Editing, openedLogo: string | undefined) {
  const { profile, logo } = splitLogo(editing.document.profile, openedLogo);
  return { document: { ...editing.document, profile }, category: editing.category, logo };
}

type Form = "cancel" | "correct" | "delete" | "discard" | "issueDate" | "tradeIns" | null;

export function InvoiceEditor({ editing, onEditing, seriesReceipts = [] }: { editing: Editing; onEditing: (editing: Editing | null) => void; seriesReceipts?: Receipt[] }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const [busy, setBusy] = useState(false);
  const [form, setForm] = useState<Form>(editing.settleTradeIns ? "tradeIns" : null);
  // What the editor opened with: the unsaved-changes baseline of a draft.
  const [opened] = useState(editing);
  const settings = shell.snapshot.settings as Record<string, unknown>;
  const accounting = (settings.accountingProfile ?? null) as (AccountingSettings & { marginScheme?: boolean }) | null;
  const update = useSettingsUpdate();
  const customers = (shell.snapshot.customers ?? []) as Customer[];
  const profile = storedProfile(settings);
  /** Keeps the document's sender and design as the profile, with what only the workspace holds; the document adopts the result. */
  const saveProfile = async () => {
    const stored = settings.invoiceProfile ?? null;
    const saved = { ...profile, ...document.profile };
    const patch: Record<string, unknown> = { invoiceProfile: saved, invoiceProfileBase: stored };
    const base = (stored as { defaultTaxMode?: string } | null)?.defaultTaxMode ?? profile.defaultTaxMode;
    if (saved.defaultTaxMode !== "reverse-charge" && saved.defaultTaxMode !== base) {
      const { taxModelFrom: _from, ...kept } = (accounting ?? {}) as Record<string, unknown>;
      patch.accountingProfile = { ...kept, taxModel: saved.defaultTaxMode };
    }
    if (await update(patch)) {
      onEditing({ ...editing, document: { ...document, profile: documentProfile(saved) } });
      success(t("invoices.workflow.profileSaved"));
    }
  };
  const rememberField = (definition: CustomFieldDefinition) => {
    const stored = settings.invoiceProfile;
    if (!stored) return;
    if ((profile.customFields ?? []).some((known) => known.id === definition.id)) return;
    void update({ invoiceProfile: { ...profile, customFields: [...(profile.customFields ?? []), definition] }, invoiceProfileBase: stored })
      .then((done) => done && success(t("invoices.customFields.remembered", { label: definition.label })));
  };
  const { document, existing, related, category } = editing;
  const issued = existing !== null && isIssuedDocument(existing);
  const isCancellation = document.documentType === "cancellation";
  const cancellation = existing ? related.find((receipt) => receipt.cancelsReceiptId === existing.id && isIssuedDocument(receipt)) : undefined;
  const original = existing ? related.find((receipt) => receipt.id === (existing.cancelsReceiptId ?? existing.id)) : undefined;
  const success = (message: string) => shell.notify(message, { level: "success" });
  const failed = (message: string) => shell.notify(message, { level: "error" });

  /** Runs a stored change: on success the editor closes (or opens the next document) and the data reloads. */
  const run = async (work: () => Promise<{ message: string; next?: Editing | null }>, failureKey: string) => {
    if (busy) return;
    setBusy(true);
    shell.busy.set(true);
    try {
      const { message, next = null } = await work();
      setForm(null);
      await shell.reload();
      onEditing(next);
      success(message);
    } catch (failure) {
      const known = failure instanceof IssueRefused || failure instanceof CorrectionFailed;
      failed(known ? failure.message : t(failureKey, { error: errorText(failure) }));
    } finally {
      setBusy(false);
      shell.busy.set(false);
    }
  };

  const copy = () => {
    const source = isCancellation || cancellation ? original : existing;
    const sourceDocument = source ? documentOf(source) : null;
    if (!source || !sourceDocument) return failed(t("invoices.workflow.originalMissing"));
    if (isCancellation || cancellation) {
      onEditing({ document: correctionCopy(sourceDocument, source.id, profile, shell.today), existing: null, related: [], category: source.category || category });
    } else {
      onEditing({ document: copyAsDraft(sourceDocument, profile, shell.today), existing: null, related: [], category, copiedFrom: document.invoiceNumber });
    }
  };
  const creditNote = () => onEditing({
    document: creditNoteFor(document, profile, shell.today), existing: null, related: [], category, copiedFrom: document.invoiceNumber,
  });
  const correct = () => void run(async () => {
    const { receipt } = await correctInvoice(existing!, accounting, new Date(), shell.today, async () => { await shell.reload(); });
    const next = { document: correctionCopy(document, existing!.id, profile, shell.today), existing: null, related: [], category };
    return { message: t("invoices.workflow.corrected", { number: receipt.invoiceNumber }), next };
  }, "invoices.workflow.correctionFailed");

  const issue = (prepared: InvoiceData) => void run(async () => {
    if (issued) throw new IssueRefused(t("invoices.workflow.alreadyIssued"));
    const { receipt, message } = await issueInvoice(prepared, existing, category, accounting, new Date(), shell.today);
    const made = documentOf(receipt);
    // An invoice with trade-ins stays open on the dialog that settles them.
    if (made?.tradeIns?.length) return { message, next: { document: made, existing: receipt, related: [receipt], category, settleTradeIns: true } };
    return { message };
  }, "invoices.workflow.issueFailed");
  const savePdf = async () => {
    try {
      if (await api.exportOriginalPdf(existing!)) success(t("invoices.composer.pdfSaved"));
    } catch (failure) {
      failed(errorText(failure));
    }
  };
  const exportXRechnung = async () => {
    try {
      const bytes = await api.storedXRechnung(existing!.id);
      if (!bytes || bytes.length === 0) {
        shell.notify(t("invoices.composer.noXRechnung"), { level: "info" });
        return;
      }
      if (await api.exportStructuredInvoice(document.invoiceNumber, bytes)) success(t("invoices.composer.xrechnungSaved"));
    } catch (failure) {
      failed(errorText(failure));
    }
  };

  const payment = useIssuedPayment(document, issued ? existing : null, busy || readOnly, async (message) => {
    await shell.reload();
    success(message);
  }, failed);
  const unsaved = payment.dirty ? t("invoices.composer.unsavedLock") : undefined;
  const startsSeries = !issued && beginsSeries(document, [...seriesReceipts, ...related]);
  // An unpaid invoice past its due date can be reminded of, unless it is cancelled.
  const remindable = issued && !readOnly && document.documentType === "invoice" && !cancellation && !isCancellation
    && (payment.summary?.remainingAmountCents ?? 0) > 0 && document.dueDate < shell.today;
  const invoice = document.documentType === "invoice";
  const more: MenuEntry[] = [{ label: t("invoices.composer.xrechnungXml"), onSelect: () => void exportXRechnung() }];
  if (!readOnly) {
    more.push({ label: t("invoices.composer.copyAsDraft"), onSelect: copy, disabledHint: unsaved });
    if (invoice && !cancellation && !isCancellation) {
      more.push({ label: t("invoices.more.correct"), onSelect: () => setForm("correct"), disabledHint: unsaved },
        { label: t("invoices.more.creditNote"), onSelect: creditNote, disabledHint: unsaved },
        { label: t("invoices.more.cancel"), onSelect: () => setForm("cancel"), disabledHint: unsaved });
    }
    if (invoice && (document.tradeIns?.length ?? 0) > 0) more.push({ label: t("invoices.more.tradeIn"), onSelect: () => setForm("tradeIns"), disabledHint: unsaved });
    more.push({ label: t("invoices.removeTestEntry"), danger: true, onSelect: () => setForm("delete"), disabledHint: unsaved });
  }
  const actions = issued ? (
    <>
      <MoreActions label={t("invoices.moreActions")} entries={more} disabled={busy} />
      <Button disabled={busy || !existing?.originalPath} onClick={() => void savePdf()}>{t("invoices.composer.savePdf")}</Button>
      {existing?.originalPath ? <Button disabled={busy} onClick={() => void openOriginal(existing.id, shell.notify)}>{t("invoices.composer.openPdf")}</Button> : null}
    </>
  ) : null;

  let group: ReturnType<typeof deletionGroup> | null = null;
  if (form === "delete" && existing) {
    try {
      group = deletionGroup(existing, related);
    } catch {
      group = null;
    }
  }
  const draftGuard = useUnsavedGuard({
    value: tracked(editing, opened.document.profile.logoDataUrl),
    baseline: JSON.stringify(tracked(opened, opened.document.profile.logoDataUrl)),
    onClose: () => onEditing(null),
    persist: issued || readOnly ? undefined : {
      key: `invoice:${existing?.id ?? "new"}`,
      restore: (stored) => onEditing({ ...editing, category: stored.category,
        document: { ...stored.document, profile: joinLogo(stored.document.profile, stored.logo, opened.document.profile.logoDataUrl) } }),
    },
  });
  const linked = existing && group && group.members.length > 1
    ? { opened: document.invoiceNumber, related: related.filter((receipt) => receipt.id !== existing.id).map((receipt) => receipt.invoiceNumber).join(", ") }
    : null;

  return (
    <>
      <Composer document={document} existing={existing} category={category} customers={customers} busy={busy} actions={actions}
                definitions={profile.customFields ?? []} onRememberField={settings.invoiceProfile && !readOnly ? rememberField : undefined}
                marginScheme={accounting?.marginScheme === true}
                onSaveProfile={!issued && !isCancellation && !readOnly ? () => void saveProfile() : undefined} onError={failed}
                onChange={(next) => onEditing({ ...editing, document: next })} onCategory={(next) => onEditing({ ...editing, category: next })}
                today={shell.today} beginsSeries={startsSeries}
                issuedArea={(
                  <>
                    {issued && existing?.originalPath ? (
                      <Button variant="primary" disabled={busy || payment.dirty} onClick={() => openMailReview(existing.id)}>{t("invoices.send")}</Button>
                    ) : null}
                    {remindable ? (
                      <Button disabled={busy || !existing?.originalPath || payment.dirty} aria-label={t("invoices.composer.remindLabel")}
                              onClick={() => openMailReview(existing!.id, {
                                remainingCents: payment.summary?.remainingAmountCents ?? 0, conflicted: payment.summary?.conflicted ?? false,
                              })}>{t("invoices.composer.remind")}</Button>
                    ) : null}
                    {payment.area}
                  </>
                )}
                primary={payment.dirty ? (
                  <>
                    <span className="sales-lock">{t("invoices.composer.unsavedLock")}</span>
                    <Button variant="primary" shortcut="save" disabled={busy} onClick={() => void payment.save()}>{t("invoices.composer.save")}</Button>
                  </>
                ) : undefined}
                onClose={() => (!issued ? draftGuard.close() : payment.dirty ? setForm("discard") : onEditing(null))}
                onSave={() => void run(async () => {
                  if (isCancellation) return { message: t("invoices.workflow.cancellationDraftSaved") };
                  await saveDraft(document, existing, category);
                  return { message: savedMessage(document, shell.today, startsSeries) };
                }, "invoices.workflow.draftSaveFailed")}
                onIssue={() => (isCancellation || document.issueDate === shell.today ? issue(document) : setForm("issueDate"))} />
      {form === "issueDate" ? (
        <IssueDateDialog date={document.issueDate} today={shell.today} onCancel={() => setForm(null)}
                         onKeep={() => { setForm(null); issue(document); }}
                         onToday={() => { setForm(null); issue(withIssueDate(document, shell.today)); }} />
      ) : null}
      {form === "tradeIns" && existing && issued ? <TradeInDialog receipt={existing} document={document} onClose={() => setForm(null)} /> : null}
      {issued ? null : draftGuard.element}
      {form === "discard" ? (
        <ConfirmDialog title={t("invoices.composer.discardTitle")} description={t("invoices.composer.discardDescription")} confirmLabel={t("invoices.composer.discard")} destructive
                       onConfirm={() => { setForm(null); onEditing(null); }} onCancel={() => setForm(null)} />
      ) : null}
      {form === "cancel" && existing ? (
        <CancelDialog receipt={existing} busy={busy} onClose={() => setForm(null)}
                      onConfirm={(reason) => void run(async () => ({ message: (await cancelInvoice(existing, reason, accounting, new Date(), shell.today)).message }),
                        "invoices.workflow.cancellationFailed")} />
      ) : null}
      {form === "correct" ? (
        <ConfirmDialog title={t("invoices.composer.correctTitle", { number: document.invoiceNumber })} description={t("invoices.composer.correctDescription")}
                       confirmLabel={t("invoices.composer.correctConfirm")} destructive onConfirm={correct} onCancel={() => setForm(null)} />
      ) : null}
      {form === "delete" && group ? (
        <DeleteDialog original={group.original} related={linked} busy={busy} onClose={() => setForm(null)}
                      onConfirm={(typed, reason) => void run(async () => {
                        if (!(await deleteIssuedInvoice(existing!, related, typed, reason))) throw new IssueRefused(t("invoices.action.numberDiffers"));
                        return { message: t("invoices.workflow.deleted") };
                      }, "invoices.workflow.deleteFailed")} />
      ) : null}
    </>
  );
}
