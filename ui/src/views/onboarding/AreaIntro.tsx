// The one-time introduction above an area (income and expenses, taxes,
// planning, invoices and quotes), until it is dismissed in this workspace.

import { useEffect, useState } from "react";
import { Banner, Button } from "../../components/Forms";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import "./onboarding.css";
import { onOnboardingChange, readOnboarding, writeOnboarding, type OnboardingRecord } from "./firstStart";

export type IntroArea = "finance" | "reports" | "recurring" | "quotes";

/** Shown once the first receipts guide was offered (for taxes only once it is done), until dismissed. */
export function introShown(record: OnboardingRecord, area: IntroArea): boolean {
  if (!record.firstReceipts || (record.seen ?? []).includes(area)) return false;
  return area !== "reports" || record.firstReceipts === "done";
}

export function AreaIntro({ area }: { area: IntroArea }) {
  const root = useShell().snapshot.settings.storageRoot;
  const [record, setRecord] = useState(() => readOnboarding(root));
  useEffect(() => {
    setRecord(readOnboarding(root));
    return onOnboardingChange(() => setRecord(readOnboarding(root)));
  }, [root]);
  if (!introShown(record, area)) return null;
  const dismiss = () => {
    const current = readOnboarding(root);
    writeOnboarding(root, { ...current, seen: [...(current.seen ?? []).filter((seen) => seen !== area), area] });
  };
  return (
    <div className="area-intro">
      <Banner label={t(`onboarding.intro.${area}Title`)} title={t(`onboarding.intro.${area}Title`)} text={t(`onboarding.intro.${area}Text`)}
              actions={<Button onClick={dismiss}>{t("onboarding.intro.dismiss")}</Button>} />
    </div>
  );
}
