// The partner of a receipt in its editor: the linked partner, one proposed
// from the document's text, or one picked from the matches the backend finds;
// a proposed new partner is created when the receipt is saved.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../../client/invoke";
import { Button, TextInput } from "../../components/Forms";
import { useId } from "../../components/hooks";
import { t } from "../../i18n";
import type { Customer } from "../sales/document";
import { emptyPartner } from "../masterData/partners";
import type { Receipt } from "./model";
import { normalizedName, partiesFor, textParties } from "./parties";

/** The partner the user picked or that was proposed, for one receipt, kind, vendor and text. */
export interface PartnerReview {
  partner: Customer;
  automatic: boolean;
  key: string;
}

export interface PartnerChoice {
  review: PartnerReview | null;
  /** The receipt for which the user declined to create or link a partner. */
  declinedFor: string | null;
}

export const reviewKey = (receipt: Receipt) => JSON.stringify([receipt.id, receipt.kind, receipt.vendor, receipt.extractedText ?? ""]);

const roleOf = (receipt: Receipt): Customer["role"] => (receipt.kind === "income" ? "customer" : "supplier");
const active = (partner: Customer) => !partner.archivedAt && !partner.mergedInto;

/** The partner a text proposes for the receipt: the one party of the receipt's side named like its vendor. */
export function proposedPartner(receipt: Receipt, now = new Date()): Customer {
  const wanted = normalizedName(receipt.vendor);
  const candidates = partiesFor(textParties(receipt.extractedText ?? ""), receipt.kind === "income" ? "recipient" : "sender")
    .filter((party) => wanted && normalizedName(party.party.name) === wanted);
  const base = { ...emptyPartner(now), id: "", role: roleOf(receipt), name: receipt.vendor.trim(), country: "" };
  const found = candidates.length === 1 ? candidates[0]! : null;
  if (!found) return base;
  const { street, postalCode, city, country } = found.party;
  return { ...base, street, postalCode, city, country, email: found.profileFields.email ?? "", vatId: found.profileFields.vatId ?? "" };
}

/** The partner the editor shows: the reviewed one, else the linked one, else a proposal. */
export function displayedPartner(receipt: Receipt, choice: PartnerChoice, partners: Customer[]): { partner: Customer; linked: boolean } {
  if (choice.review && choice.review.key === reviewKey(receipt)) return { partner: choice.review.partner, linked: Boolean(choice.review.partner.id) };
  if (receipt.partnerId) {
    const linked = partners.find((partner) => partner.id === receipt.partnerId);
    if (linked && active(linked)) return { partner: linked, linked: true };
    if (!linked) return { partner: { ...emptyPartner(), id: receipt.partnerId, name: receipt.vendor, role: roleOf(receipt) }, linked: true };
  }
  return { partner: proposedPartner(receipt), linked: false };
}

/** What a save sends as its partner: nothing when declined, the reviewed or linked partner, or no field at all. */
export function partnerToSend(receipt: Receipt, choice: PartnerChoice, partners: Customer[]): { partner?: Customer | null } {
  if (choice.declinedFor === receipt.id) return { partner: null };
  if (choice.review && choice.review.key === reviewKey(receipt)) return { partner: choice.review.partner };
  const linked = receipt.partnerId ? partners.find((partner) => partner.id === receipt.partnerId) : undefined;
  return linked ? { partner: linked } : {};
}

const SEPARATORS = [" ", "-", "–", "—", "·", ":", ",", "|", "/"];

/** The purpose hidden in a vendor text that starts with the partner's name. */
export function purposeInVendor(receipt: Receipt, partnerName: string): string | null {
  if (receipt.taxPayment || receipt.purpose || !partnerName) return null;
  const vendor = receipt.vendor;
  if (vendor.length <= partnerName.length || vendor.slice(0, partnerName.length).toLocaleLowerCase("de-DE") !== partnerName.toLocaleLowerCase("de-DE")) return null;
  if (!SEPARATORS.includes(vendor[partnerName.length]!)) return null;
  let rest = vendor.slice(partnerName.length);
  while (rest && (SEPARATORS.includes(rest[0]!) || /\s/.test(rest[0]!))) rest = rest.slice(1);
  while (rest && (SEPARATORS.includes(rest.at(-1)!) || /\s/.test(rest.at(-1)!))) rest = rest.slice(0, -1);
  return rest ? rest.slice(0, 100) : null;
}

const MATCH_DELAY_MS = 200;
const MAX_OPTIONS = 5;

interface PartnerMatch { id: string; exact: boolean; similarity: number }

export function PartnerField({ receipt, partners, choice, onChoice, update, label, aside, disabled }: {
  receipt: Receipt;
  partners: Customer[];
  choice: PartnerChoice;
  onChoice: (choice: PartnerChoice) => void;
  update: (change: (receipt: Receipt) => Receipt) => void;
  label: ReactNode;
  /** Beside the label, outside it. */
  aside?: ReactNode;
  disabled: boolean;
}) {
  const id = useId("partner");
  const { partner, linked } = displayedPartner(receipt, choice, partners);
  const key = reviewKey(receipt);
  const declined = choice.declinedFor === receipt.id;
  const automaticAllowed = receipt.status !== "Abgelegt" && !receipt.partnerId && !declined && !(choice.review && choice.review.key === key);
  const [typing, setTyping] = useState(false);
  const [matches, setMatches] = useState<PartnerMatch[] | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const latest = useRef({ choice, onChoice });
  latest.current = { choice, onChoice };
  const byId = useMemo(() => new Map(partners.map((entry) => [entry.id, entry])), [partners]);

  useEffect(() => {
    if (disabled || (!typing && !automaticAllowed) || !receipt.vendor.trim()) {
      setMatches(null);
      return;
    }
    let current = true;
    const timer = window.setTimeout(() => {
      invoke("match_partners", { candidate: { ...partner, name: receipt.vendor.trim() } }).then((answer) => {
        if (!current) return;
        const found = answer as unknown as PartnerMatch[];
        setMatches(found);
        const exact = found.filter((match) => match.exact);
        if (!automaticAllowed || typing) {
          setNote(null);
          return;
        }
        const only = exact.length === 1 ? byId.get(exact[0]!.id) : undefined;
        if (only && active(only)) {
          update((r) => ({ ...r, vendor: only.name, partnerId: only.id }));
          latest.current.onChoice({ ...latest.current.choice, review: { partner: only, automatic: true, key: reviewKey({ ...receipt, vendor: only.name }) } });
          setNote(t("masterData.review.autoSelected", { name: only.name }));
        } else setNote(exact.length > 1 ? t("masterData.review.ambiguous") : null);
      }, () => current && setNote(t("masterData.review.unavailable")));
    }, MATCH_DELAY_MS);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [receipt.vendor, receipt.kind, typing, automaticAllowed, disabled]); // eslint-disable-line react-hooks/exhaustive-deps

  const options = useMemo(() => {
    if (!typing) return [];
    const typed = normalizedName(receipt.vendor);
    const named = partners.filter((entry) => active(entry) && typed && normalizedName(entry.name).includes(typed));
    const starts = named.filter((entry) => normalizedName(entry.name).startsWith(typed));
    const others = named.filter((entry) => !normalizedName(entry.name).startsWith(typed));
    const matched = (matches ?? []).map((match) => byId.get(match.id)).filter((entry): entry is Customer => Boolean(entry && active(entry)));
    const seen = new Set<string>();
    return [...starts, ...others, ...matched].filter((entry) => !seen.has(entry.id) && seen.add(entry.id)).slice(0, MAX_OPTIONS);
  }, [typing, receipt.vendor, partners, matches, byId]);

  const pickExisting = (picked: Customer) => {
    setTyping(false);
    update((r) => ({ ...r, vendor: picked.name, partnerId: picked.id }));
    onChoice({ declinedFor: null, review: { partner: picked, automatic: false, key: reviewKey({ ...receipt, vendor: picked.name }) } });
    setNote(null);
  };
  const proposeNew = () => {
    setTyping(false);
    const fresh = proposedPartner({ ...receipt, partnerId: null });
    update((r) => ({ ...r, partnerId: null }));
    onChoice({ declinedFor: null, review: { partner: fresh, automatic: false, key: reviewKey({ ...receipt }) } });
  };
  const decline = () => {
    update((r) => ({ ...r, partnerId: null }));
    onChoice({ review: null, declinedFor: receipt.id });
    setNote(null);
  };
  const editNew = (patch: Partial<Customer>) => {
    if (!choice.review) return;
    onChoice({ ...choice, review: { ...choice.review, partner: { ...choice.review.partner, ...patch } } });
  };
  const creating = choice.review?.key === key && !choice.review.partner.id;
  const purpose = purposeInVendor(receipt, partner.name);

  return (
    <div className="field partner-field">
      <span className="field-label-row"><label htmlFor={id}>{label}</label>{aside}</span>
      <TextInput id={id} value={receipt.vendor} required maxLength={200} disabled={disabled} role="combobox" aria-expanded={options.length > 0}
                 aria-controls={`${id}-options`} autoComplete="off"
                 onChange={(event) => {
                   const vendor = event.target.value;
                   setTyping(true);
                   update((r) => ({ ...r, vendor, partnerId: null }));
                 }}
                 onBlur={() => window.setTimeout(() => setTyping(false), 150)} />
      {typing && receipt.vendor.trim() ? (
        <ul id={`${id}-options`} role="listbox" className="partner-options">
          {options.map((entry) => (
            <li key={entry.id} role="option" aria-selected={entry.id === receipt.partnerId}>
              <button type="button" onMouseDown={(event) => event.preventDefault()} onClick={() => pickExisting(entry)}>
                <strong>{entry.name}</strong>{entry.city ? <span> · {entry.city}</span> : null}
              </button>
            </li>
          ))}
          <li role="option" aria-selected={false}>
            <button type="button" onMouseDown={(event) => event.preventDefault()} onClick={proposeNew}>
              {t(receipt.kind === "income" ? "masterData.review.proposeCustomer" : "masterData.review.proposeSupplier", { name: receipt.vendor.trim() })}
            </button>
          </li>
        </ul>
      ) : null}
      {note ? <p className="field-hint" role="status">{note}</p> : null}
      {!disabled && linked && !typing ? (
        <p className="field-hint">{t("masterData.review.linked", { name: partner.name })} <Button variant="quiet" onClick={decline}>{t("masterData.review.unlink")}</Button></p>
      ) : null}
      {!disabled && creating ? (
        <fieldset className="partner-new">
          <legend>{t("masterData.review.createdOnSave", { name: choice.review!.partner.name })}</legend>
          <div className="form-row">
            {(["street", "postalCode", "city", "country"] as const).map((name) => (
              <PartnerInput key={name} name={name} value={String(choice.review!.partner[name] ?? "")} onChange={(value) => editNew({ [name]: value })} />
            ))}
          </div>
          <div className="form-row">
            {(["email", "website", "vatId", "iban"] as const).map((name) => (
              <PartnerInput key={name} name={name} value={String(choice.review!.partner[name] ?? "")} onChange={(value) => editNew({ [name]: value })} />
            ))}
          </div>
          <Button variant="quiet" onClick={decline}>{t("masterData.review.dontCreate")}</Button>
        </fieldset>
      ) : null}
      {!disabled && !linked && !creating && !declined && receipt.vendor.trim() && !typing ? (
        <p className="field-hint">
          <Button variant="quiet" onClick={proposeNew}>
            {t(receipt.kind === "income" ? "masterData.review.proposeCustomer" : "masterData.review.proposeSupplier", { name: receipt.vendor.trim() })}
          </Button>
        </p>
      ) : null}
      {!disabled && purpose ? (
        <Button variant="quiet" onClick={() => update((r) => ({ ...r, vendor: partner.name, purpose }))}>
          {t("receipts.editor.splitPurpose", { purpose })}
        </Button>
      ) : null}
    </div>
  );
}

const PARTNER_FIELD_LABELS: Record<string, string> = {
  street: "masterData.field.street", postalCode: "masterData.field.postalCode", city: "masterData.field.city", country: "masterData.field.country",
  email: "masterData.field.email", website: "masterData.field.websiteOptional", vatId: "masterData.field.vatId", iban: "masterData.field.ibanOptional",
};

function PartnerInput({ name, value, onChange }: { name: string; value: string; onChange: (value: string) => void }) {
  const id = useId("partner-field");
  return (
    <div className="field">
      <label htmlFor={id}>{t(PARTNER_FIELD_LABELS[name]!)}</label>
      <TextInput id={id} value={value} maxLength={200} onChange={(event) => onChange(event.target.value)} />
    </div>
  );
}
