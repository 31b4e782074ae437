// The support view: reporting a bug or suggesting a feature, the direct
// support text and the maker's pages, and below them the tutorials.

import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import { Button, PageHeader } from "../../components/Forms";
import { shellActionHandler, useShell } from "../../shell/context";
import { Card } from "../settings/parts";
import { Tutorials } from "./Tutorials";

export function SupportView() {
  const shell = useShell();
  const open = (page: () => Promise<unknown>) => () => {
    page().catch((failure) => shell.notify(t("support.pageFailed", { error: errorText(failure) }), { level: "error" }));
  };
  return (
    <section className="support-view">
      <PageHeader title={t("common.nav.support")} actions={(
        <>
          <Button onClick={() => shellActionHandler("supportRequest:bug")?.()}>{t("support.reportBug")}</Button>
          <Button variant="primary" onClick={() => shellActionHandler("supportRequest:feature")?.()}>{t("support.suggestFeature")}</Button>
        </>
      )} />
      <Card title={t("support.directTitle")} description={t("support.directText")}>
        <div className="card-actions">
          <Button variant="quiet" onClick={open(api.openTermsOfUse)}>{t("support.terms")}</Button>
          <Button variant="quiet" onClick={open(api.openPrivacyNotice)}>{t("support.privacy")}</Button>
          <Button variant="quiet" onClick={open(api.openServiceStatus)}>{t("support.serviceStatus")}</Button>
        </div>
        <p className="field-hint">{t("support.noAdvice")}</p>
      </Card>
      <Tutorials />
    </section>
  );
}
