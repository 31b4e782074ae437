// Booking a bank line without a receipt: fees, interest, a tax payment or
// another income or expense; the dialog files a new receipt for it.

import { useMemo, useState } from "react";
import type { WorkspaceSnapshot } from "../../client/commands";
import { DialogFrame } from "../../components/Dialog";
import { Button, ChoiceGroup, Field, Select, TextInput } from "../../components/Forms";
import { categoryChoices, categoryName } from "../../lists/categories";
import { t } from "../../i18n";
import { businessDeducts } from "../receipts/workflow";
import { lineName } from "./LineRow";
import {
  bookedReceipt, bookingOptionsFor, defaultBookingName, preselectedBooking, type BankLine, type BookingContext, type BookingOption, type BookingVat,
} from "./model";
import type { Receipt } from "../receipts/model";

const OPTION_KEYS: Record<string, [string, string]> = {
  fees: ["bank.bookFees", "bank.bookFees"], interest: ["bank.bookInterest", "bank.bookInterest"],
  tax: ["bank.bookTaxOut", "bank.bookTaxIn"], other: ["bank.bookOtherOut", "bank.bookOtherIn"],
};

export const optionLabel = (option: BookingOption) => t(OPTION_KEYS[option.kind]![option.incoming ? 1 : 0]);

export function bookingContext(snapshot: WorkspaceSnapshot, now = new Date()): BookingContext {
  const profile = (snapshot.settings.accountingProfile ?? {}) as { taxModel?: string; vatPeriod?: string; permanentExtension?: boolean;
    fiscalYearStartMonth?: number };
  return {
    taxModel: profile.taxModel ?? "standard", deducts: businessDeducts(snapshot), now,
    tax: { quarterly: profile.vatPeriod === "quarterly", extended: profile.permanentExtension === true, recentVatPayment: null },
    fiscalYears: Array.isArray(snapshot.fiscalYears) ? snapshot.fiscalYears as NonNullable<BookingContext["fiscalYears"]> : [],
    fiscalYearStartMonth: Number(profile.fiscalYearStartMonth ?? 1) || 1,
  };
}

export function BookingDialog({ line, options, needsReceipt, snapshot, busy, onBook, onClose }: {
  line: BankLine;
  options: BookingOption[];
  needsReceipt: string[];
  snapshot: WorkspaceSnapshot;
  busy: boolean;
  onBook: (receipt: Receipt) => void;
  onClose: () => void;
}) {
  const offered = useMemo(() => bookingOptionsFor(line, options), [line, options]);
  const [option, setOption] = useState<BookingOption | null>(() => preselectedBooking(line, offered));
  const [name, setName] = useState(() => defaultBookingName(line));
  const incoming = line.amountCents > 0;
  const categories = useMemo(() => categoryChoices(incoming ? "income" : "expense").filter((category) => !needsReceipt.includes(category)), [incoming, needsReceipt]);
  const [category, setCategory] = useState(() => categories[0] ?? "");
  const [vat, setVat] = useState<BookingVat>(19);
  const context = bookingContext(snapshot);
  const small = context.taxModel === "small-business";
  const vatShown = incoming && option !== null && option.taxed && option.kind !== "tax" && context.taxModel !== "tax-exempt";
  const vatChoice: BookingVat = small && (vat === 19 || vat === 7) ? "small" : vat;
  const tax = option?.kind === "tax";
  const valid = option !== null && (tax || (name.trim() !== "" && name.length <= 200));
  const hint = option?.kind === "interest" ? t("bank.bookHintInterest")
    : !incoming ? t("bank.bookHintOut")
    : small ? t("bank.bookHintInSmall") : option?.taxed ? t("bank.bookHintInStandard") : t("bank.bookHintInUntaxed");
  const book = () => {
    if (!option || !valid) return;
    onBook(bookedReceipt(line, { option, name, category, vat: vatChoice }, context));
  };
  return (
    <DialogFrame portal busy={busy} title={t("bank.bookTitle", { name: lineName(line) })} onClose={onClose}
                 form={{ onSubmit: (event) => { event.preventDefault(); book(); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={busy || !valid}>{t("bank.bookConfirm")}</Button>
                   </>
                 )}>
      <div className="bank-choices">
        <ChoiceGroup label={t("bank.bookKind")} variant="list" value={option ? `${option.kind}` : null}
                     choices={offered.map((candidate) => ({ value: candidate.kind, label: optionLabel(candidate) }))}
                     onChange={(kind) => setOption(offered.find((candidate) => candidate.kind === kind) ?? null)} />
      </div>
      {tax && option ? <p className="bank-hint">{t("bank.bookTaxHint", { label: bookedReceipt(line, { option, name, category, vat: vatChoice }, context, "preview").invoiceNumber })}</p> : (
        <Field label={`${t("bank.bookName")} *`}>{(id) => (
          <TextInput id={id} required maxLength={200} value={name} onChange={(event) => setName(event.target.value)} />
        )}</Field>
      )}
      {option?.kind === "other" ? (
        <Field label={t("bank.bookCategory")}>{(id) => (
          <Select id={id} value={category} onChange={(event) => setCategory(event.target.value)}>
            {categories.map((entry) => <option key={entry} value={entry}>{categoryName(entry)}</option>)}
          </Select>
        )}</Field>
      ) : null}
      {vatShown ? (
        <ChoiceGroup label={t("bank.bookVat")} value={String(vatChoice) as "19" | "7" | "small" | "none"}
                     choices={[
                       ...(small ? [{ value: "small" as const, label: t("bank.bookVatSmall") }]
                         : [{ value: "19" as const, label: "19 %" }, { value: "7" as const, label: "7 %" }]),
                       { value: "none" as const, label: t("bank.bookVatNone") },
                     ]}
                     onChange={(value) => setVat(value === "19" ? 19 : value === "7" ? 7 : value)} />
      ) : null}
      <p className="bank-hint">{hint}</p>
    </DialogFrame>
  );
}
