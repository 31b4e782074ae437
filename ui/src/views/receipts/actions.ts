// Small receipt actions shared by the lists.
import { errorText, invoke } from "../../client/invoke";
import type { NotifyOptions } from "../../notifications/centre";

/** Opens a receipt's original with the system's program; a mail as its PDF unless `asStored` asks for the mail file itself. */
export async function openOriginal(receiptId: string, notify: (message: string, options: NotifyOptions) => void, asStored = false) {
  try {
    await invoke("open_receipt_original", { receiptId, asStored });
  } catch (failure) {
    notify(errorText(failure), { level: "error", target: { kind: "receipt", id: receiptId } });
  }
}
