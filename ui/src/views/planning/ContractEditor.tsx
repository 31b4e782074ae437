// The contract editor: a contract of the accounting profile, new or changed.

import { useState } from "react";
import { DialogFrame, fieldsValid } from "../../components/Dialog";
import { Button, ChoiceGroup, Field, Select, TextInput } from "../../components/Forms";
import { categoryChoices, categoryName } from "../../lists/categories";
import { t } from "../../i18n";
import { savedContract, type Contract, type ContractRhythm } from "./planning";

const RHYTHMS: ContractRhythm[] = ["monthly", "quarterly", "yearly"];

export function ContractEditor({ contract, existing, smallBusiness, busy, onSave, onRemove, onClose }: {
  contract: Contract;
  /** The contract as stored, or null for a new one. */
  existing: Contract | null;
  smallBusiness: boolean;
  busy: boolean;
  onSave: (contract: Contract) => void;
  onRemove: (() => void) | null;
  onClose: () => void;
}) {
  const [draft, setDraft] = useState<Contract>(contract);
  const set = (patch: Partial<Contract>) => setDraft((current) => ({ ...current, ...patch }));
  const income = draft.kind === "income";
  const untilInvalid = Boolean(draft.until) && draft.until! < draft.nextDate;
  const valid = draft.vendor.trim() !== "" && draft.grossAmount >= 0.01 && Boolean(draft.nextDate) && !untilInvalid;
  const switchKind = (kind: "income" | "expense") => {
    if (kind === (income ? "income" : "expense")) return;
    const { kind: _kind, turnover: _turnover, ...rest } = draft;
    set({ ...rest, kind: kind === "income" ? "income" : undefined, category: kind === "income" ? "Dienstleistungen" : "Miete & Pacht",
      turnover: kind === "income" && smallBusiness ? true : undefined });
  };
  return (
    <DialogFrame portal busy={busy} title={t(existing ? "due.contracts.editTitle" : "due.contracts.newTitle")}
                 closeLabel={t("common.confirm.cancel")} onClose={onClose}
                 form={{ noValidate: true, onSubmit: (event) => {
                   event.preventDefault();
                   if (fieldsValid(event.currentTarget) && valid) onSave(savedContract(draft, existing, smallBusiness));
                 } }}
                 footer={(
                   <>
                     {onRemove ? <Button className="danger-button" disabled={busy} onClick={onRemove}>{t("due.contracts.remove")}</Button> : null}
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={busy || draft.vendor.trim() === ""}>{t("due.contracts.save")}</Button>
                   </>
                 )}>
      <p className="field-hint">{t("due.contracts.hint")}</p>
      <ChoiceGroup label={t("due.contracts.kind")} value={income ? "income" : "expense"} onChange={switchKind}
                   choices={[{ value: "expense", label: t("due.contracts.kindExpense") }, { value: "income", label: t("due.contracts.kindIncome") }]} />
      <Field label={`${t("due.contracts.vendor")} *`}>{(id) => (
        <TextInput id={id} required maxLength={200} value={draft.vendor} onChange={(event) => set({ vendor: event.target.value })} />
      )}</Field>
      <Field label={t("due.contracts.amount")}>{(id) => (
        <TextInput id={id} type="number" min={0.01} step={0.01} inputMode="decimal" value={Number.isFinite(draft.grossAmount) ? draft.grossAmount : ""}
                   aria-invalid={!(draft.grossAmount >= 0.01) || undefined}
                   onChange={(event) => set({ grossAmount: event.target.valueAsNumber })} />
      )}</Field>
      {income && smallBusiness ? (
        <ChoiceGroup label={t("due.contracts.turnover")} value={draft.turnover ? "turnover" : "exempt"}
                     onChange={(value) => set({ turnover: value === "turnover" })}
                     choices={[{ value: "turnover", label: t("due.contracts.turnoverSmallBusiness") }, { value: "exempt", label: t("due.contracts.turnoverExempt") }]} />
      ) : (
        <Field label={t("due.contracts.vatRate")}>{(id) => (
          <TextInput id={id} type="number" min={0} step={0.1} inputMode="decimal" value={Number.isFinite(draft.vatRate) ? draft.vatRate : ""}
                     onChange={(event) => set({ vatRate: Math.max(0, event.target.valueAsNumber || 0) })} />
        )}</Field>
      )}
      <Field label={t("due.contracts.category")}>{(id) => (
        <Select id={id} value={draft.category} onChange={(event) => set({ category: event.target.value })}>
          {categoryChoices(income ? "income" : "expense").map((entry) => <option key={entry} value={entry}>{categoryName(entry)}</option>)}
        </Select>
      )}</Field>
      <Field label={t("due.contracts.rhythm")}>{(id) => (
        <Select id={id} value={draft.rhythm} onChange={(event) => set({ rhythm: event.target.value as ContractRhythm })}>
          {RHYTHMS.map((rhythm) => <option key={rhythm} value={rhythm}>{t(`common.rhythm.${rhythm}`)}</option>)}
        </Select>
      )}</Field>
      <Field label={`${t("due.contracts.nextDate")} *`}>{(id) => (
        <TextInput id={id} type="date" required value={draft.nextDate} onChange={(event) => set({ nextDate: event.target.value })} />
      )}</Field>
      <Field label={t("due.contracts.until")}>{(id) => (
        <TextInput id={id} type="date" min={draft.nextDate} value={draft.until ?? ""} aria-invalid={untilInvalid || undefined}
                   onChange={(event) => set({ until: event.target.value || null })} />
      )}</Field>
    </DialogFrame>
  );
}
