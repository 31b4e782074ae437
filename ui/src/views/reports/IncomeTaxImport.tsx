// The import panel of the wizard's first step: last year's personal data,
// and the documents the tax office holds, fetched through ELSTER (with the
// partner's right to them requested and unlocked for a joint return).

import { useEffect, useState } from "react";
import { invoke } from "../../client/invoke";
import { Button, TextInput } from "../../components/Forms";
import { formatDateTime } from "../../format/display";
import { t } from "../../i18n";
import { isDesktop, SendDialog } from "./elster";
import { documentLabel, fetchableId, takeOverPrevious, unlockReady, type IncomeTaxInputs } from "./incomeTaxModel";
import type { StepProps } from "./IncomeTaxWizard";
import { idProblem } from "./incomeTaxSteps";
import { TextValue } from "./taxFields";

type Fetch = "a" | "b" | "request" | "unlock";

export function IncomeTaxImport({ inputs, person, preview, year, onImported }: StepProps & { onImported: (inputs: IncomeTaxInputs) => void }) {
  const [previous, setPrevious] = useState<IncomeTaxInputs | null | undefined>(undefined);
  const [status, setStatus] = useState<string | null>(null);
  const [fetching, setFetching] = useState<Fetch | null>(null);
  const [code, setCode] = useState("");
  useEffect(() => {
    let current = true;
    invoke("income_tax_previous", { year }).then((reply) => { if (current) setPrevious((reply as unknown as IncomeTaxInputs | null) ?? null); },
      () => { if (current) setPrevious(null); });
    return () => { current = false; };
  }, [year]);
  const joint = Boolean(inputs.personB);
  const requested = Boolean(preview?.partnerRequested);
  const fetchable = (which: "a" | "b") => {
    const id = which === "a" ? inputs.personA.idNumber : inputs.personB?.idNumber ?? "";
    return fetchableId(id) && !idProblem(preview, which);
  };
  const documents = preview?.documents ?? [];
  const personLabel = (who: string) => t(who === "b" ? "reports.incomeTax.personB" : "reports.incomeTax.personA");
  const run = async (pin: string | null) => {
    if (fetching === "a" || fetching === "b") {
      const idNumber = fetching === "a" ? inputs.personA.idNumber : inputs.personB!.idNumber;
      await invoke("fetch_tax_documents", { year, person: fetching, pin: pin as string, idNumber });
      const applied = await invoke("apply_tax_documents", { year, inputs: inputs as never });
      onImported(applied as unknown as IncomeTaxInputs);
      setStatus(t("reports.incomeTax.fromDocuments"));
    } else if (fetching === "request") {
      await invoke("request_partner_documents", { year, pin, partner: inputs.personB } as never);
      onImported({ ...inputs });
    } else if (fetching === "unlock") {
      await invoke("unlock_partner_documents", { year, code, pin, partnerId: inputs.personB!.idNumber } as never);
      setCode("");
      onImported({ ...inputs });
    }
    setFetching(null);
  };
  const dialog = fetching ? {
    a: ["reports.incomeTax.fetchTitle", t("reports.incomeTax.fetchLine", { year })],
    b: ["reports.incomeTax.fetchTitle", t("reports.incomeTax.fetchLine", { year })],
    request: ["reports.incomeTax.requestTitle", t("reports.incomeTax.requestLine")],
    unlock: ["reports.incomeTax.unlockTitle", t("reports.incomeTax.unlockLine")],
  }[fetching] : null;
  return (
    <div className="tax-panel">
      {previous === undefined ? <p>{t("reports.incomeTax.aside.loading")}</p> : previous ? (
        <>
          <p>{t("reports.incomeTax.import.previousText")}</p>
          <Button onClick={() => { onImported(takeOverPrevious(inputs, previous)); setStatus(t("reports.incomeTax.import.previousTaken")); }}>
            {t("reports.incomeTax.import.previousTake")}
          </Button>
        </>
      ) : <p>{t("reports.incomeTax.import.previousNone")}</p>}
      {status ? <p role="status">{status}</p> : null}
      {isDesktop() ? (
        <>
          <h4>{t("reports.incomeTax.documentsHeading")}</h4>
          <p className="report-note">{t("reports.incomeTax.documentsIntro")}</p>
          <TextValue label={joint ? `${t("reports.incomeTax.idNumber")} (${personLabel("a")})` : t("reports.incomeTax.idNumber")} maxLength={15}
                     value={inputs.personA.idNumber} onChange={(text) => person("a", { idNumber: text.replace(/\s+/g, "") })} />
          {joint ? (
            <>
              <TextValue label={`${t("reports.incomeTax.idNumber")} (${personLabel("b")})`} maxLength={15} value={inputs.personB!.idNumber}
                         onChange={(text) => person("b", { idNumber: text.replace(/\s+/g, "") })} />
              {!requested ? <TextValue type="date" label={`${t("reports.incomeTax.birthDate")} (${personLabel("b")})`} value={inputs.personB!.birthDate}
                                       onChange={(birthDate) => person("b", { birthDate })} /> : null}
            </>
          ) : null}
          {documents.length > 0 ? (
            <ul>
              {documents.map((document) => (
                <li key={`${document.person}-${document.kind}`}>
                  {joint ? `${personLabel(document.person)}: ` : null}{documentLabel(document.kind)} {t("reports.incomeTax.documentFetched", { date: formatDateTime(document.fetchedAt) })}
                </li>
              ))}
            </ul>
          ) : null}
          {["a", "b"].some((who) => documents.some((d) => d.person === who) && !documents.some((d) => d.person === who && d.kind === "VaSt_LStB"))
            ? <p className="report-note">{t("reports.incomeTax.documentWagesPending")}</p> : null}
          {documents.some((d) => d.kind === "VaSt_RBM") ? <p className="report-note">{t("reports.incomeTax.documentPensionNote")}</p> : null}
          <div className="card-actions">
            <Button disabled={!fetchable("a")} onClick={() => setFetching("a")}>{t("reports.incomeTax.fetchOwn")}</Button>
            {joint && requested ? <Button disabled={!fetchable("b")} onClick={() => setFetching("b")}>{t("reports.incomeTax.fetchPartner")}</Button> : null}
            {joint && !requested ? <Button disabled={!fetchable("b") || !inputs.personB!.birthDate} onClick={() => setFetching("request")}>
              {t("reports.incomeTax.requestPartner")}</Button> : null}
          </div>
          {joint && requested ? (
            <div className="card-actions">
              <TextInput aria-label={t("reports.incomeTax.unlockCode")} placeholder="XXXX-XXXX-XXXX" maxLength={14} value={code} autoComplete="off"
                         onChange={(event) => setCode(event.target.value.toUpperCase())} />
              <Button disabled={!unlockReady(code)} onClick={() => setFetching("unlock")}>{t("reports.incomeTax.unlock")}</Button>
            </div>
          ) : null}
        </>
      ) : null}
      {dialog ? (
        <SendDialog fetch title={t(dialog[0]!)} correction={false} lines={[{ key: "line", text: dialog[1]! }]} onClose={() => setFetching(null)}
                    send={run} />
      ) : null}
    </div>
  );
}
