// The import area of the inbox: a drop zone and the file button.
import { Button } from "../../components/Forms";
import { t } from "../../i18n";
import { useReceiptWorkflow } from "./WorkflowHost";

export function ImportArea({ large }: { large: boolean }) {
  const { dragging, pick, running } = useReceiptWorkflow();
  return (
    <div className={["import-area", large ? "large" : "compact", dragging ? "dragging" : ""].filter(Boolean).join(" ")} data-testid="import-area">
      <strong>{dragging ? t("receipts.import.dropNow") : t("receipts.import.title")}</strong>
      <span>{t("receipts.import.hint")}</span>
      <Button variant="primary" disabled={running} onClick={pick}>{t("receipts.import.choose")}</Button>
    </div>
  );
}
