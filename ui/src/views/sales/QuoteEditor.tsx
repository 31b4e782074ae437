// The quote editor: the composer for a quote, with the footer of a draft
// (delete, save, issue) or of an issued quote (its lock text and the
// decision buttons).

import { useState } from "react";
import { Button } from "../../components/Forms";
import { useUnsavedGuard } from "../../components/Guard";
import { joinLogo, splitLogo } from "./draftGuard";
import { t } from "../../i18n";
import type { InvoiceData } from "../../documents/model";
import { useReadOnly, useShell } from "../../shell/context";
import { Composer } from "./Composer";
import { withIssueDate } from "./copies";
import { storedProfile } from "./ProfileDialog";
import type { Customer } from "./document";
import { quoteDateProblem } from "./quoteWorkflow";
import { isIssuedQuote, quoteDocument, quoteState, type QuoteItem } from "./quotes";

export interface QuoteEditing {
  document: InvoiceData;
  existing: QuoteItem | null;
  /** The quote has an active order confirmation. */
  confirmed?: boolean;
}

export interface QuoteEditorActions {
  onSave: () => void;
  onIssue: () => void;
  onTrash: () => void;
  onDecision: (decision: "accepted" | "rejected") => void;
  onChangeDialog: () => void;
  onNewVersion: () => void;
  onClose: () => void;
}

export function QuoteEditor({ editing, busy, onEditing, actions }: {
  editing: QuoteEditing; busy: boolean; onEditing: (editing: QuoteEditing) => void; actions: QuoteEditorActions;
}) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const [alert, setAlert] = useState<string | null>(null);
  const { document, existing } = editing;
  const [opened] = useState(document);
  const issued = existing !== null && isIssuedQuote(existing);
  const split = (quote: InvoiceData) => {
    const { profile, logo } = splitLogo(quote.profile, opened.profile.logoDataUrl);
    return { quote: { ...quote, profile }, logo };
  };
  const guard = useUnsavedGuard({
    value: split(document), baseline: JSON.stringify(split(opened)), onClose: actions.onClose,
    persist: issued || readOnly ? undefined : {
      key: `quote:${existing?.id ?? "new"}`,
      restore: (stored) => onEditing({ ...editing, document: { ...stored.quote, profile: joinLogo(stored.quote.profile, stored.logo, opened.profile.logoDataUrl) } as InvoiceData }),
    },
  });
  const customers = (shell.snapshot.customers ?? []) as Customer[];
  const settings = shell.snapshot.settings as Record<string, unknown>;
  const marginScheme = (settings.accountingProfile as { marginScheme?: boolean } | null | undefined)?.marginScheme === true;
  const state = existing ? quoteState(existing, shell.today) : "draft";
  const checked = (issuing: boolean, then: () => void) => {
    const problem = quoteDateProblem(document, shell.today, issuing);
    setAlert(problem);
    if (!problem) then();
  };
  const stateLabel = t(`common.quoteState.${state}`);
  const eyebrow = existing ? [stateLabel, existing.replacedBy, existing.billed ? t("common.quoteState.billed") : ""].filter(Boolean).join(" · ") : t("quotes.new");

  let footer;
  if (!issued) {
    footer = (
      <>
        {existing && !readOnly ? <Button disabled={busy} onClick={actions.onTrash}>{t("invoices.drafts.delete")}</Button> : null}
        <Button disabled={busy} onClick={guard.close}>{t("common.confirm.cancel")}</Button>
        {readOnly ? null : <Button shortcut="save" disabled={busy} onClick={() => checked(false, actions.onSave)}>{t("invoices.saveDraft")}</Button>}
        {readOnly ? null : <Button variant="primary" disabled={busy} onClick={() => checked(true, actions.onIssue)}>{t("quotes.editor.issue")}</Button>}
      </>
    );
  } else {
    const decision = quoteDocument(existing!)?.quoteDecision;
    const lock = existing!.replacedBy ? t("quotes.editor.lockedReplaced", { number: existing!.replacedBy })
      : decision ? t(editing.confirmed ? "quotes.editor.lockedConfirmed" : "quotes.editor.lockedDecided") : t("quotes.editor.lockedOpen");
    const writable = !readOnly && !existing!.replacedBy;
    footer = (
      <>
        <span className="sales-lock">{lock}</span>
        {writable && !decision ? (
          <>
            <Button disabled={busy} onClick={() => actions.onDecision("accepted")}>{t("common.quoteState.accepted")}</Button>
            <Button disabled={busy} onClick={() => actions.onDecision("rejected")}>{t("common.quoteState.rejected")}</Button>
            <Button disabled={busy} onClick={actions.onChangeDialog}>{t("quotes.change.button")}</Button>
          </>
        ) : null}
        {writable && decision === "rejected" ? <Button disabled={busy} onClick={actions.onNewVersion}>{t("quotes.newVersion")}</Button> : null}
        <Button variant="primary" onClick={actions.onClose}>{t("invoices.composer.closeButton")}</Button>
      </>
    );
  }

  const title = issued ? existing!.invoiceNumber : t("quotes.editor.draft");
  return (
    <>
      <Composer document={document} existing={existing} category={existing?.category || "Angebote"} customers={customers} busy={busy} disabled={readOnly}
                definitions={storedProfile(settings).customFields ?? []} marginScheme={marginScheme}
                frame={{ eyebrow, title, footer }}
                dateAlert={alert ? { text: alert, fix: () => {
                  setAlert(null);
                  onEditing({ ...editing, document: { ...withIssueDate(document, shell.today), serviceDate: shell.today } });
                } } : null}
                onChange={(next) => onEditing({ ...editing, document: next })} onCategory={() => {}}
                onClose={issued ? actions.onClose : guard.close} onSave={actions.onSave} onIssue={actions.onIssue} />
      {issued ? null : guard.element}
    </>
  );
}
