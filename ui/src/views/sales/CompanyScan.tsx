// Taking the business's own data from a document: the recipient block of an
// incoming invoice, the sender of an outgoing one, or the business named on a
// trade document fills the invoice profile's sender and contact fields.

import { useState } from "react";
import { Button, Field, Select } from "../../components/Forms";
import { t } from "../../i18n";
import type { InvoiceProfile } from "../../documents/model";
import type { PartyRole, TextParty } from "../receipts/parties";
import { ScanButtons, useDocumentScan } from "../masterData/DocumentScan";

export type CompanyDocument = "incoming" | "outgoing" | "business";

const KEPT: Record<CompanyDocument, PartyRole[]> = { incoming: ["recipient"], outgoing: ["sender", "unknown"], business: ["business", "unknown"] };
const ROLE_KEYS: Record<PartyRole, string> = {
  sender: "invoices.scan.role.sender", recipient: "invoices.scan.role.recipient", business: "invoices.scan.role.business", unknown: "invoices.scan.role.unknown",
};
const PROFILE_FIELDS = ["vatId", "taxNumber", "email", "phone", "website", "bankName", "iban", "bic"] as const;

/** The blocks of a document that can describe the business itself. */
export const ownParties = (parties: TextParty[], kind: CompanyDocument) => parties.filter((party) => KEPT[kind].includes(party.role));

/** The profile with the chosen block's fields and address; every other field stays. */
export function mergeCompanyParty(profile: InvoiceProfile, party: TextParty): InvoiceProfile {
  const fields = Object.fromEntries(PROFILE_FIELDS.filter((key) => party.profileFields[key]).map((key) => [key, party.profileFields[key]!]));
  const address = Object.fromEntries(Object.entries(party.party).filter(([, value]) => value)) as Partial<InvoiceProfile["sender"]>;
  return { ...profile, ...fields, sender: { ...profile.sender, ...address } };
}

export function CompanyScan({ profile, disabled, onChange }: { profile: InvoiceProfile; disabled: boolean; onChange: (profile: InvoiceProfile) => void }) {
  const [kind, setKind] = useState<CompanyDocument | "">("");
  const [found, setFound] = useState<TextParty[] | null>(null);
  const [chosen, setChosen] = useState(0);
  const [alert, setAlert] = useState<string | null>(null);
  const scan = useDocumentScan((outcome) => {
    setFound(null);
    setChosen(0);
    if ("error" in outcome) return setAlert(outcome.error);
    if ("nothing" in outcome) return setAlert(t("invoices.scan.nothingFound"));
    const kept = kind ? ownParties(outcome.parties, kind) : [];
    if (!kept.length) return setAlert(t("invoices.scan.noOwnParty"));
    setAlert(null);
    setFound(kept);
  });
  return (
    <section aria-labelledby="profile-scan">
      <h3 id="profile-scan">{t("invoices.scan.title")}</h3>
      <Field label={t("invoices.scan.documentKind")}>
        {(id) => (
          <Select id={id} value={kind} disabled={disabled} onChange={(event) => setKind(event.target.value as CompanyDocument)}>
            <option value="">—</option>
            <option value="incoming">{t("invoices.scan.incoming")}</option>
            <option value="outgoing">{t("invoices.scan.outgoing")}</option>
            <option value="business">{t("invoices.scan.business")}</option>
          </Select>
        )}
      </Field>
      <ScanButtons scan={scan} disabled={disabled || !kind} chooseLabel={t("invoices.scan.choose")} photoLabel={t("invoices.scan.photo")} />
      {scan.running ? <p role="status">{t("invoices.scan.progress", { progress: Math.round((scan.progress ?? 0) * 100) })}</p> : null}
      {alert ? <p role="alert">{alert}</p> : null}
      {found ? (
        <fieldset className="choice-cards">
          <legend>{t("invoices.scan.question")}</legend>
          <p className="field-hint">{t("invoices.scan.reviewHint")}</p>
          {found.map((party, index) => (
            <label key={`${party.role}-${party.sourceText}`} className="choice-card">
              <input type="radio" name="company-scan" checked={chosen === index} onChange={() => setChosen(index)} />
              <span>
                {t("invoices.scan.candidate", { role: t(ROLE_KEYS[party.role]), name: party.party.name })}
                <pre className="scan-source">{party.sourceText}</pre>
              </span>
            </label>
          ))}
          <div className="form-actions">
            <Button onClick={() => setFound(null)}>{t("invoices.scan.discard")}</Button>
            <Button variant="primary" onClick={() => {
              onChange(mergeCompanyParty(profile, found[chosen]!));
              setFound(null);
            }}>{t("invoices.scan.apply")}</Button>
          </div>
        </fieldset>
      ) : null}
    </section>
  );
}
