// The first start's language choice: picking a language switches the step
// at once; continuing stores the choice and restarts the interface.

import { useEffect, useState } from "react";
import type { Language } from "../client/commands";
import { errorText, invoke } from "../client/invoke";
import { LANGUAGES, changeLanguage, languageName, loadLanguage, richText, t, LOCALES } from "../i18n";
import { FirstStartFrame } from "../views/onboarding/FirstStartFrame";
import { recordFirstStart } from "../views/onboarding/firstStart";

export function LanguageStep({ initial }: { initial: Language }) {
  const [language, setLanguage] = useState<Language>(initial);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [workspacePending, setWorkspacePending] = useState(false);
  const [, rerender] = useState(0);
  useEffect(() => {
    invoke("workspace_choice", {}).then((choice) => setWorkspacePending(choice !== null), () => {});
  }, []);
  const pick = async (code: Language) => {
    setLanguage(code);
    await loadLanguage(code);
    rerender((n) => n + 1);
  };
  const next = async () => {
    setBusy(true);
    setFailure(null);
    recordFirstStart("language");
    try {
      await changeLanguage(language);
    } catch (error) {
      setFailure(errorText(error));
      setBusy(false);
    }
  };
  return (
    <main className="first-start language-step">
      <FirstStartFrame current="language" workspaceStep={workspacePending} busy={busy} heading={t("onboarding.language.title")}
                       nextLabel={t("onboarding.language.continue")} onNext={() => void next()}>
        <p>{t("onboarding.language.intro")}</p>
        <fieldset className="choice-group choice-cards language-cards">
          <legend className="visually-hidden">{t("onboarding.language.title")}</legend>
          {LANGUAGES.map((code) => (
            <label key={code} className="choice" lang={LOCALES[code]}>
              <input type="radio" className="native-control" name="language" value={code} checked={language === code}
                     disabled={busy} onChange={() => void pick(code)} />
              <strong>{languageName(code)}</strong>
            </label>
          ))}
        </fieldset>
        <p className="field-hint">{richText("common.documentsStayGerman", { strong: (inner, i) => <strong key={i}>{inner}</strong> })}</p>
        {failure ? <p role="alert" className="field-error">{t("common.languageFailed", { error: failure })}</p> : null}
      </FirstStartFrame>
    </main>
  );
}
