// What a vault sync's answer or failure does to the shell's snapshot.

import type { VaultSyncResult } from "../../client/commands";
import { api } from "../../client/api";
import type { ShellValue } from "../../shell/context";

type Shell = Pick<ShellValue, "takeSnapshot" | "markVaultSynced">;

/** Takes the snapshot, "changed" only when events of other devices came in. */
export function takeSyncResult(shell: Shell, result: Pick<VaultSyncResult, "snapshot" | "importedEvents">): void {
  shell.markVaultSynced();
  shell.takeSnapshot(result.snapshot, result.importedEvents > 0 ? "changed" : "unchanged");
}

/** After a failure the snapshot on screen is brought up to date; failures of that are ignored. */
export async function syncFailed(shell: Pick<ShellValue, "takeSnapshot">): Promise<void> {
  try {
    const snapshot = await api.failedSyncSnapshot();
    if (snapshot) shell.takeSnapshot(snapshot as VaultSyncResult["snapshot"]);
  } catch {
    // the previous snapshot stays
  }
}
