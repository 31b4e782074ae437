// The first start's language choice: picking a language switches the step
// at once; continuing stores the choice and restarts the interface.

import { useState } from "react";
import type { Language } from "../client/commands";
import { errorText } from "../client/invoke";
import { LANGUAGES, changeLanguage, languageName, loadLanguage, richText, t, LOCALES } from "../i18n";

export function LanguageStep({ initial }: { initial: Language }) {
  const [language, setLanguage] = useState<Language>(initial);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [, rerender] = useState(0);
  const pick = async (code: Language) => {
    setLanguage(code);
    await loadLanguage(code);
    rerender((n) => n + 1);
  };
  return (
    <main className="first-start language-step">
      <img className="brand-mark" src="./brand/moraven-icon.svg" alt="" width={48} height={48} />
      <h1>{t("onboarding.language.title")}</h1>
      <p>{t("onboarding.language.intro")}</p>
      <fieldset className="choice-group choice-cards language-cards">
        <legend className="visually-hidden">{t("onboarding.language.title")}</legend>
        {LANGUAGES.map((code) => (
          <label key={code} className="choice" lang={LOCALES[code]}>
            <input type="radio" className="native-control" name="language" value={code} checked={language === code}
                   onChange={() => void pick(code)} />
            <strong>{languageName(code)}</strong>
          </label>
        ))}
      </fieldset>
      <p className="field-hint">{richText("common.documentsStayGerman", { strong: (inner, i) => <strong key={i}>{inner}</strong> })}</p>
      {failure ? <p role="alert" className="field-error">{t("common.languageFailed", { error: failure })}</p> : null}
      <button type="button" className="primary-button form-control" disabled={busy}
              onClick={async () => {
                setBusy(true);
                try {
                  await changeLanguage(language);
                } catch (error) {
                  setFailure(errorText(error));
                  setBusy(false);
                }
              }}>{t("onboarding.language.continue")}</button>
    </main>
  );
}
