// The permanent extension of the VAT advance returns for a year: the special
// prepayment (one eleventh of last year's payments, for monthly filers),
// saved in the accounting profile and sent to ELSTER.

import { useEffect, useRef, useState } from "react";
import type { Rec, WorkspaceSnapshot } from "../../client/commands";
import { errorText, invoke } from "../../client/invoke";
import { ConfirmDialog, DialogFrame, fieldsValid } from "../../components/Dialog";
import { Button, Disclosure, Field } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import { AccessFields, isDesktop, useAccess } from "./elster";
import { useAction } from "./parts";

interface Proposal { proposalCents: number; months: [string, number][]; activeMonths: number | null; previousCents: number | null; sumCents: number }

const euros = (cents: number) => Math.round(cents / 100);

export function ExtensionDialog({ year, quarterly, filed, onClose, onSent }: {
  year: string; quarterly: boolean; filed: boolean; onClose: () => void; onSent: () => void;
}) {
  const shell = useShell();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const extensions = (profile.vatExtensions ?? {}) as Record<string, number | null>;
  const saved = extensions[year];
  const [proposal, setProposal] = useState<Proposal | null>(null);
  const [amount, setAmount] = useState<number | null>(typeof saved === "number" ? euros(saved) : null);
  const { busy, failure, setFailure, run: act } = useAction();
  const [removing, setRemoving] = useState(false);
  const access = useAccess();
  const form = useRef<HTMLFormElement>(null);
  const desktop = isDesktop();

  useEffect(() => {
    let current = true;
    if (!quarterly) {
      invoke("elster_special_prepayment", { year: Number(year) }).then((reply) => {
        if (!current) return;
        const answer = reply as unknown as Proposal;
        setProposal(answer);
        setAmount((old) => old ?? euros(answer.proposalCents));
      }, (error) => { if (current) setFailure(errorText(error)); });
    }
    return () => { current = false; };
  }, [year, quarterly]);

  const ready = quarterly || amount !== null;
  const value = quarterly ? null : (amount ?? 0) * 100;
  const writeProfile = async (next: Record<string, number | null>) => {
    const snapshot = await invoke("update_settings", {
      settings: { storageRoot: shell.snapshot.settings.storageRoot, accountingProfile: { ...profile, vatExtensions: next }, accountingProfileBase: profile },
    } as never);
    await shell.apply(Promise.resolve(snapshot as unknown as WorkspaceSnapshot));
  };
  // Every action checks the amount first; the PIN is cleared after each.
  const run = async (work: () => Promise<void>) => {
    if (form.current && !fieldsValid(form.current)) return;
    await act(work, access.clear);
  };
  const save = () => run(async () => { await writeProfile({ ...extensions, [year]: value }); onClose(); });
  const send = () => run(async () => {
    await writeProfile({ ...extensions, [year]: value });
    await invoke("elster_send_extension", { year: Number(year), cents: value, pin: access.value() });
    onSent();
  });
  const remove = () => run(async () => {
    const { [year]: _gone, ...rest } = extensions;
    await writeProfile(rest);
    onClose();
  });
  const accessReady = access.ready;

  return (
    <>
      <DialogFrame portal busy={busy} title={t("reports.extension.title", { year })} onClose={onClose} closeLabel={t("reports.elster.cancel")}
                   form={{ ref: form, autoComplete: "off", onSubmit: (event) => { event.preventDefault(); if (desktop && ready && accessReady && !busy) void send(); } }}
                   footer={(
                     <>
                       {saved !== undefined ? <Button className="danger-button" disabled={busy} onClick={() => setRemoving(true)}>{t("reports.extension.remove")}</Button> : null}
                       <Button disabled={busy || !ready} onClick={() => void save()}>{t("reports.extension.save")}</Button>
                       {desktop ? <Button type="submit" variant="primary" disabled={busy || !ready || !accessReady}>{t("reports.extension.send")}</Button> : null}
                     </>
                   )}>
        <p>{t("reports.extension.intro")}</p>
        <p>{t(quarterly ? "reports.extension.quarterly" : "reports.extension.monthly", { year })}</p>
        {!quarterly && proposal ? (
          <Disclosure summary={t("reports.extension.proposal", { amount: formatMoneyCents(proposal.proposalCents) })}>
            <ul>{proposal.months.map(([label, cents]) => <li key={label}>{label}: {formatMoneyCents(cents)}</li>)}</ul>
            {proposal.activeMonths ? <p className="report-note">{t("reports.extension.annualized", { months: proposal.activeMonths })}</p> : null}
            {proposal.previousCents !== null ? <p className="report-note">{t("reports.extension.previous", { amount: formatMoneyCents(proposal.previousCents) })}</p> : null}
            <p className="report-note">{t("reports.extension.sum", { sum: formatMoneyCents(proposal.sumCents), amount: formatMoneyCents(proposal.proposalCents) })}</p>
          </Disclosure>
        ) : null}
        {!quarterly && proposal?.activeMonths === 0 ? <p className="report-note">{t("reports.extension.estimate")}</p> : null}
        {!quarterly && (amount !== null || proposal || failure) ? (
          <Field label={t("reports.extension.amount")}>{(id) => (
            <NumberField id={id} value={amount} min={0} max={100_000_000} maximumFractionDigits={0} onClear={() => setAmount(null)}
                         onValueChange={setAmount} />
          )}</Field>
        ) : null}
        {filed ? <p className="report-note">{t("reports.extension.sent")}</p> : null}
        {desktop ? <AccessFields state={access} /> : <p className="report-note">{t("reports.elster.desktopOnly")}</p>}
        {failure ? <p className="field-error" role="alert">{failure}</p> : null}
      </DialogFrame>
      {removing ? (
        <ConfirmDialog title={t("reports.extension.removeTitle")} description={t("reports.extension.removeText", { year })} destructive
                       confirmLabel={t("reports.extension.remove")} onCancel={() => setRemoving(false)}
                       onConfirm={() => { setRemoving(false); void remove(); }} />
      ) : null}
    </>
  );
}
