// Saves the year's tax evaluation (sums and single receipts) as CSV.

import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import type { ShellValue } from "../../shell/context";

export async function exportTaxEvaluation(shell: Pick<ShellValue, "notify">, year: string): Promise<void> {
  try {
    if (await api.exportTaxCsv(year)) shell.notify(t("settings.exports.taxSaved", { year }), { level: "success" });
  } catch (failure) {
    shell.notify(t("settings.exports.taxFailed", { error: errorText(failure) }), { level: "error" });
  }
}
