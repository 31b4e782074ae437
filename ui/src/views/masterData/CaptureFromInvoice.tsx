// Capturing a partner from an invoice: the sender of an incoming invoice
// becomes a supplier, the recipient of an outgoing one a customer.

import { useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, Select } from "../../components/Forms";
import { t } from "../../i18n";
import type { Customer } from "../sales/document";
import { partiesFor, type TextParty } from "../receipts/parties";
import { emptyPartner } from "./partners";
import { ScanButtons, useDocumentScan } from "./DocumentScan";

type Direction = "incoming" | "outgoing";

/** The partner a party of the document becomes. */
export function partnerFromParty(party: TextParty, direction: Direction, now = new Date()): Customer {
  const { name, street, postalCode, city, country } = party.party;
  return {
    ...emptyPartner(now), role: direction === "incoming" ? "supplier" : "customer", name, street, postalCode, city, country: country || "Deutschland",
    email: party.profileFields.email ?? "", vatId: party.profileFields.vatId ?? "",
  };
}

export function CaptureFromInvoice({ onReview, onClose }: { onReview: (partner: Customer) => void; onClose: () => void }) {
  const [direction, setDirection] = useState<Direction>("incoming");
  const [found, setFound] = useState<TextParty[] | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const scan = useDocumentScan((outcome) => {
    if ("error" in outcome) {
      setFound(null);
      setAlert(outcome.error);
      return;
    }
    const candidates = "parties" in outcome ? partiesFor(outcome.parties, direction === "outgoing" ? "recipient" : "sender") : [];
    setFound(candidates);
    setAlert(candidates.length ? null : t("masterData.scan.noParty"));
  });
  return (
    <DialogFrame portal title={t("masterData.captureFromInvoice")} busy={scan.running} onClose={onClose} closeLabel={t("masterData.close")}
                 footer={<Button onClick={onClose}>{t("masterData.cancel")}</Button>}>
      <p>{t("masterData.scan.intro")}</p>
      <Field label={t("masterData.scan.documentType")}>
        {(id) => (
          <Select id={id} value={direction} onChange={(event) => {
            setDirection(event.target.value as Direction);
            setFound(null);
            setAlert(null);
          }}>
            <option value="incoming">{t("masterData.scan.incoming")}</option>
            <option value="outgoing">{t("masterData.scan.outgoing")}</option>
          </Select>
        )}
      </Field>
      <ScanButtons scan={scan} disabled={false} chooseLabel={t("masterData.scan.chooseDocument")} photoLabel={t("masterData.scan.takePhoto")}
                   photoName={t("masterData.scan.photoLabel")} />
      {scan.running ? <p role="status">{t("masterData.scan.progress", { percent: Math.round((scan.progress ?? 0) * 100) })}</p> : null}
      {alert ? <p role="alert">{alert}</p> : null}
      {found?.length ? (
        <ul className="choice-cards">
          {found.map((party) => (
            <li key={party.sourceText}>
              <strong>{party.party.name}</strong>
              <pre className="scan-source">{party.sourceText}</pre>
              <Button onClick={() => onReview(partnerFromParty(party, direction))}>{t("masterData.scan.review")}</Button>
            </li>
          ))}
        </ul>
      ) : null}
    </DialogFrame>
  );
}
