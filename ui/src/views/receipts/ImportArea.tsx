// The import area of the inbox and the first receipts guide: a drop zone and
// the file button; on narrow windows the files button and the two photo sources.
import { useMediaQuery } from "../../components/hooks";
import { Button } from "../../components/Forms";
import { t } from "../../i18n";
import { useReceiptWorkflow } from "./WorkflowHost";

export function ImportArea({ large }: { large: boolean }) {
  const { dragging, pick, running, takePhoto, fromLibrary } = useReceiptWorkflow();
  const narrow = useMediaQuery("(max-width: 720px)");
  return (
    <div className={["import-area", large ? "large" : "compact", dragging ? "dragging" : ""].filter(Boolean).join(" ")} data-testid="import-area">
      <strong>{dragging ? t("receipts.import.dropNow") : t("receipts.import.title")}</strong>
      <span>{narrow ? t("receipts.import.hintMobile") : t("receipts.import.hint")}</span>
      {narrow ? (
        <div className="import-sources">
          <Button disabled={running} onClick={pick}>{t("receipts.import.files")}</Button>
          <Button variant="primary" disabled={running} onClick={takePhoto}>{t("receipts.takePhoto")}</Button>
          <Button disabled={running} onClick={fromLibrary}>{t("receipts.import.library")}</Button>
        </div>
      ) : <Button variant="primary" disabled={running} onClick={pick}>{t("receipts.import.choose")}</Button>}
    </div>
  );
}
