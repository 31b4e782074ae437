// The first start's workspace step: where the workspace lives, as the
// backend offers it (two places, or a folder the user picks himself).

import { useState } from "react";
import type { WorkspaceChoice } from "../../client/commands";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import { ChoiceGroup } from "../../components/Forms";
import { FirstStartFrame } from "./FirstStartFrame";
import { recordFirstStart } from "./firstStart";

type Place = "local" | "documents";

function parentFolder(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return cut > 0 ? trimmed.slice(0, cut) : trimmed;
}

export function defaultPlace(choice: WorkspaceChoice): Place {
  return choice.existing && choice.openedHere === true ? "documents" : "local";
}

export function WorkspaceChoiceStep({ choice, onDone }: { choice: WorkspaceChoice; onDone: () => void }) {
  const [place, setPlace] = useState<Place>(() => defaultPlace(choice));
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const existing = Boolean(choice.existing);

  const create = async (local: boolean, folder: string | null) => {
    await api.createFirstWorkspace(local, folder);
    recordFirstStart("workspace");
    onDone();
  };

  const next = async () => {
    setBusy(true);
    setFailure(null);
    try {
      if (choice.chooseFolder) {
        const recommended = choice.cloudSynced ? choice.local : choice.documents;
        const folder = await api.chooseStorageRoot(parentFolder(recommended));
        if (folder === null) {
          setBusy(false);
          return;
        }
        await create(false, folder);
      } else {
        await create(place === "local", null);
      }
    } catch (error) {
      setFailure(errorText(error));
      setBusy(false);
    }
  };

  let content;
  let nextLabel: string;
  if (choice.chooseFolder) {
    const recommended = choice.cloudSynced ? choice.local : choice.documents;
    nextLabel = t("onboarding.workspace.chooseFolder");
    content = (
      <>
        <p>{t("onboarding.workspace.sandbox")}</p>
        <p>{choice.cloudSynced ? t("onboarding.workspace.sandboxCloudSynced") : t("onboarding.workspace.sandboxRecommendation")}</p>
        <p className="field-hint workspace-path">{recommended}</p>
      </>
    );
  } else {
    const origin = choice.openedHere === true ? t("onboarding.workspace.reopened")
      : choice.openedHere === false ? t("onboarding.workspace.otherComputer") : t("onboarding.workspace.unknownOrigin");
    const localLabel = existing
      ? (choice.openedHere === true ? t("onboarding.workspace.newLocal") : t("onboarding.workspace.newLocalRecommended"))
      : t("onboarding.workspace.localRecommended");
    const documentsLabel = existing
      ? (choice.openedHere === true ? t("onboarding.workspace.openExistingRecommended") : t("onboarding.workspace.openExisting"))
      : t("onboarding.workspace.documents");
    nextLabel = existing && place === "documents" ? t("onboarding.workspace.open") : t("onboarding.workspace.create");
    content = (
      <>
        <p>{existing ? t("onboarding.workspace.existing", { origin }) : t("onboarding.workspace.cloudSynced")}</p>
        <ChoiceGroup variant="cards" label={t("onboarding.workspace.title")} labelHidden value={place} disabled={busy}
                     onChange={setPlace}
                     choices={[
                       { value: "local", label: localLabel, hint: <span className="workspace-path">{choice.local}</span> },
                       { value: "documents", label: documentsLabel, hint: <span className="workspace-path">{choice.documents}</span> },
                     ]} />
      </>
    );
  }

  return (
    <FirstStartFrame current="workspace" workspaceStep busy={busy} heading={t("onboarding.workspace.title")}
                     nextLabel={nextLabel} onNext={() => void next()}>
      {content}
      {failure ? <p role="alert" className="field-error">{failure}</p> : null}
    </FirstStartFrame>
  );
}
