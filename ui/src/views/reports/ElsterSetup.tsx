// Setting up ELSTER once: the tax administration's data-protection notice,
// the tax office and activity of the profile, and the certificate file
// (checked with its PIN and stored; the PIN is cleared with every attempt).

import { useEffect, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Banner, Button, Disclosure, Field, TextInput } from "../../components/Forms";
import type { Rec } from "../../client/commands";
import { errorText, invoke } from "../../client/invoke";
import { openDialog } from "../../client/api";
import { baseName } from "../../client/files";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import { isDesktop } from "./elster";
import { HideToggle, useHiddenHints } from "./hiddenHints";
import { useAction } from "./parts";

export interface ElsterSetup {
  available: boolean;
  notice: string;
  noticeAccepted: boolean;
  certificate: boolean;
}

/** The profile lacks what every filing needs. */
export const profileIncomplete = (profile: Rec) => !profile.taxOffice || !profile.activity;

export function ElsterSetupDialog({ onClose }: { onClose: () => void }) {
  const shell = useShell();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const [setup, setSetup] = useState<ElsterSetup | null>(null);
  const { busy, failure, setFailure, run } = useAction();
  const [file, setFile] = useState<string | null>(null);
  const [pin, setPin] = useState("");
  const load = () => invoke("elster_setup", {}).then((reply) => setSetup(reply as unknown as ElsterSetup), (error) => setFailure(errorText(error)));
  useEffect(() => {
    void load();
  }, []);
  const act = (work: () => Promise<unknown>) => run(work, load);
  const openProfile = () => {
    onClose();
    shell.navigate("settings", "general");
  };
  const chooseFile = async () => {
    try {
      const chosen = await openDialog({ title: t("reports.elster.chooseCertificate"), filters: [{ name: t("reports.elster.certificateFilter"), extensions: ["pfx", "p12"] }] });
      const path = Array.isArray(chosen) ? chosen[0] ?? null : chosen;
      if (path) setFile(path);
    } catch (error) {
      setFailure(errorText(error));
    }
  };
  const store = () => {
    if (!file || !pin) return;
    const typed = pin;
    setPin("");
    void act(() => invoke("elster_store_certificate", { path: file, pin: typed }).then(() => setFile(null)));
  };
  return (
    <DialogFrame portal busy={busy} title={t("reports.elster.setupTitle")} onClose={onClose}
                 form={{ autoComplete: "off", onSubmit: (event) => { event.preventDefault(); store(); } }}
                 footer={<Button onClick={onClose} disabled={busy}>{t("reports.elster.close")}</Button>}>
      {failure ? <p className="field-error" role="alert">{failure}</p> : null}
      {setup && !setup.available ? <p className="field-error" role="alert">{t("reports.elster.unavailable")}</p> : null}
      {setup?.available ? (
        <ol className="report-setup">
          <li>
            <h3>{t("reports.elster.noticeTitle")}</h3>
            {setup.noticeAccepted ? (
              <>
                <p className="report-accepted">✓ {t("reports.elster.noticeAccepted")}</p>
                <Disclosure summary={t("reports.elster.noticeRead")}><p className="report-notice">{setup.notice}</p></Disclosure>
              </>
            ) : (
              <>
                <p className="report-notice">{setup.notice}</p>
                <Button variant="primary" disabled={busy} onClick={() => void act(() => invoke("elster_accept_notice", {}))}>{t("reports.elster.acceptNotice")}</Button>
              </>
            )}
          </li>
          <li>
            <h3>{t("reports.elster.profileTitle")}</h3>
            {!profileIncomplete(profile) ? <p className="report-accepted">✓ {t("reports.elster.profileComplete")}</p> : (
              <>
                <p>{t("reports.elster.profileMissing")}</p>
                <div className="card-actions">
                  {!profile.taxOffice ? <Button onClick={openProfile}>{t("reports.elster.chooseTaxOffice")}</Button> : null}
                  {!profile.activity ? <Button onClick={openProfile}>{t("reports.elster.chooseActivity")}</Button> : null}
                </div>
              </>
            )}
          </li>
          <li>
            <h3>{t("reports.elster.certificateTitle")}</h3>
            {setup.certificate ? (
              <>
                <p className="report-accepted">✓ {t("reports.elster.certificateStored")}</p>
                <Button disabled={busy} onClick={() => void act(() => invoke("elster_remove_certificate", {}))}>{t("reports.elster.removeCertificate")}</Button>
              </>
            ) : (
              <>
                <p>{t("reports.elster.certificateHint")}</p>
                <p className="report-note">{t("reports.elster.idCardInstead")}</p>
                <Button disabled={busy} onClick={() => void chooseFile()}>{file ? baseName(file) : t("reports.elster.chooseCertificate")}</Button>
                {file ? (
                  <>
                    <Field label={t("reports.elster.pin")}>{(id) => (
                      <TextInput id={id} type="password" autoComplete="off" value={pin} onChange={(event) => setPin(event.target.value)} />
                    )}</Field>
                    <Button type="submit" variant="primary" disabled={busy || pin === ""}>{t("reports.elster.storeCertificate")}</Button>
                  </>
                ) : null}
              </>
            )}
          </li>
        </ol>
      ) : null}
    </DialogFrame>
  );
}

/** The banner that leads to the set-up while ELSTER is available but not ready. */
export function ElsterHint() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const hints = useHiddenHints();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const [setup, setSetup] = useState<ElsterSetup | null>(null);
  const [open, setOpen] = useState(false);
  const [loads, setLoads] = useState(0);
  useEffect(() => {
    let current = true;
    invoke("elster_setup", {}).then((reply) => current && setSetup(reply as unknown as ElsterSetup), () => {});
    return () => {
      current = false;
    };
  }, [loads]);
  const desktop = isDesktop();
  const wanted = setup !== null && setup.available && (!setup.noticeAccepted || profileIncomplete(profile) || open);
  if (!desktop || readOnly || !wanted || hints.isHidden("elster-setup")) return null;
  return (
    <>
      <Banner title={t("reports.elsterHint.title")} text={t("reports.elsterHint.text")}
              actions={(
                <>
                  <HideToggle hintKey="elster-setup" description={t("reports.elsterHint.hideDescription")} />
                  <Button variant="primary" onClick={() => setOpen(true)}>{t("reports.elster.setup")}</Button>
                </>
              )} />
      {open ? <ElsterSetupDialog onClose={() => { setOpen(false); setLoads((count) => count + 1); }} /> : null}
    </>
  );
}
