// Small receipt actions shared by the lists.
import { errorText, invoke } from "../../client/invoke";
import type { NotifyOptions } from "../../notifications/centre";

export async function openOriginal(receiptId: string, notify: (message: string, options: NotifyOptions) => void) {
  try {
    await invoke("open_receipt_original", { receiptId, asStored: false });
  } catch (failure) {
    notify(errorText(failure), { level: "error", target: { kind: "receipt", id: receiptId } });
  }
}
