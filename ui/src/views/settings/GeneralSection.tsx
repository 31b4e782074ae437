// Settings › general: language, theme, default currency, restarting the
// set-up, the optional modules and the update card.

import { useEffect, useState } from "react";
import type { Language, ModuleId, ThemeSetting } from "../../client/commands";
import { api } from "../../client/api";
import { errorText, invoke } from "../../client/invoke";
import { LANGUAGES, LOCALES, changeLanguage, currentLanguage, languageName, richText, t } from "../../i18n";
import { ChoiceGroup, Button, Select } from "../../components/Forms";
import { useId, useStore } from "../../components/hooks";
import { RELEASED_MODULES } from "../../shell/navigation";
import { shellActionHandler, useModules, useReadOnly, useShell } from "../../shell/context";
import { CURRENCIES } from "../onboarding/setupModel";
import { Card, Row, useSettingsUpdate } from "./parts";
import { UpdateCard } from "./UpdateCard";

const MODULE_LABELS: Record<ModuleId, string> = {
  banking: "settings.modules.banking", qonto: "settings.modules.qonto", paypal: "settings.modules.paypal",
  incomeTax: "settings.modules.incomeTax",
};

function LanguageRow() {
  const id = useId("language");
  const [failure, setFailure] = useState<string | null>(null);
  return (
    <Row label={t("settings.language")} labelFor={id}
         description={failure ? <p role="alert" className="field-error">{t("common.languageFailed", { error: failure })}</p>
           : <p>{richText("common.documentsStayGerman", { strong: (inner, i) => <strong key={i}>{inner}</strong> })}</p>}>
      <Select id={id} value={currentLanguage()} onChange={async (event) => {
        try {
          await changeLanguage(event.target.value as Language);
        } catch (error) {
          setFailure(errorText(error));
        }
      }}>
        {LANGUAGES.map((code) => <option key={code} value={code} lang={LOCALES[code]}>{languageName(code)}</option>)}
      </Select>
    </Row>
  );
}

function BankLogins() {
  const [logins, setLogins] = useState<string[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [removing, setRemoving] = useState(false);
  useEffect(() => {
    invoke("bank_connections", {}).then((answer) => {
      const accounts = (answer as { accounts?: Record<string, unknown> } | null)?.accounts ?? {};
      setLogins(Object.keys(accounts));
    }, () => setLogins([]));
  }, []);
  if (!logins || logins.length === 0) return null;
  return (
    <div className="module-logins">
      <p>{t("settings.modules.loginKept")}</p>
      <Button variant="quiet" disabled={removing} onClick={async () => {
        setRemoving(true);
        setFailure(null);
        let left = [...logins];
        try {
          for (const accountId of logins) {
            await invoke("disconnect_bank", { accountId });
            left = left.filter((id) => id !== accountId);
            setLogins(left);
          }
        } catch (error) {
          setFailure(t("settings.modules.loginRemoveFailed", { error: errorText(error) }));
        } finally {
          setRemoving(false);
        }
      }}>{t("settings.modules.loginRemove")}</Button>
      {failure ? <p role="alert" className="field-error">{failure}</p> : null}
    </div>
  );
}

export function GeneralSection() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const modules = useModules();
  const busy = useStore(shell.busy.subscribe, shell.busy.snapshot);
  const update = useSettingsUpdate();
  const currencyId = useId("currency");
  const settings = shell.snapshot.settings;
  const theme = settings.theme ?? "system";
  return (
    <>
      <Card title={t("settings.general.title")} description={t("settings.general.description")}>
        <LanguageRow />
        <Row label={t("settings.general.theme")} description={t("settings.general.themeDescription")}>
          <ChoiceGroup label={t("settings.general.theme")} value={theme} onChange={(value: ThemeSetting) => void update({ theme: value })}
                       choices={(["system", "light", "dark"] as const).map((value) => ({ value, label: t(`settings.theme.${value}`) }))} />
        </Row>
        <Row label={t("settings.general.currency")} description={t("settings.general.currencyDescription")} labelFor={currencyId}>
          <Select id={currencyId} value={settings.defaultCurrency ?? "EUR"} disabled={readOnly}
                  onChange={(event) => void update({ defaultCurrency: event.target.value })}>
            {CURRENCIES.map((code) => <option key={code} value={code}>{code}</option>)}
          </Select>
        </Row>
        {!readOnly ? (
          <Row label={t("settings.general.restartSetup")} description={t("settings.general.restartSetupDescription")}>
            <Button onClick={() => shellActionHandler("companySetup")?.()}>{t("settings.general.restartSetupAction")}</Button>
          </Row>
        ) : null}
      </Card>
      <Card title={t("settings.modules.title")} description={t("settings.modules.description")}>
        {RELEASED_MODULES.map((id) => (
          <Row key={id} label={t(MODULE_LABELS[id])} description={(
            <>
              <p>{t(`${MODULE_LABELS[id]}Description`)}</p>
              {id === "banking" && !modules.banking ? <BankLogins /> : null}
            </>
          )}>
            <label className="checkbox-label">
              <input type="checkbox" className="native-control" checked={modules[id]} disabled={busy || readOnly}
                     aria-label={`${t(MODULE_LABELS[id])}: ${t("settings.modules.used")}`}
                     onChange={(event) => void shell.apply(api.setModuleUsed({ module: id, used: event.target.checked }))} />
              <span aria-hidden="true">{t("settings.modules.used")}</span>
            </label>
          </Row>
        ))}
      </Card>
      <UpdateCard onWhatsNew={shellActionHandler("whatsNew") ? () => shellActionHandler("whatsNew")?.() : undefined} />
    </>
  );
}
