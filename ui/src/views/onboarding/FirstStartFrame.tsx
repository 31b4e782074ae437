// The frame of the first start's own steps (language, workspace): an
// assistant in steps mode that cannot be closed; the set-up steps that
// follow are listed for orientation only.

import type { ReactNode } from "react";
import { t } from "../../i18n";
import { Assistant, type AssistantSection } from "../../components/Guard";

export const SETUP_STEP_TITLES = [
  "settings.setup.stepWelcome", "settings.setup.stepCompany", "settings.setup.stepTaxes", "settings.setup.stepInvoices",
  "settings.setup.stepTaxAdvice", "settings.setup.stepVault", "settings.setup.stepDone",
] as const;

export function FirstStartFrame({ current, workspaceStep, busy, heading, nextLabel, onNext, children }: {
  current: "language" | "workspace"; workspaceStep: boolean; busy: boolean; heading: string; nextLabel: string;
  onNext: () => void; children: ReactNode;
}) {
  const own: { id: string; title: string }[] = [{ id: "language", title: t("onboarding.stepLanguage") }];
  if (workspaceStep) own.push({ id: "workspace", title: t("onboarding.stepWorkspace") });
  const index = own.findIndex((step) => step.id === current);
  const sections: AssistantSection[] = [
    ...own.map((step, i) => ({
      id: step.id, title: step.title, heading, status: i < index ? "done" as const : undefined, disabled: i !== index,
      content: i === index ? children : null,
    })),
    ...SETUP_STEP_TITLES.map((key) => ({ id: key, title: t(key), disabled: true, content: null })),
  ];
  return (
    <Assistant mode="steps" eyebrow={t("onboarding.welcome.title")} title={t("settings.setup.title")} sections={sections}
               step={index} busy={busy} nextLabel={nextLabel}
               onStep={(target) => {
                 if (target > index) onNext();
               }} />
  );
}
