// The contracts of the accounting profile: storing them, and booking a due
// one (the contract moves on first, then its receipt is stored; when the
// receipt cannot be stored the contract is put back).

import { useRef, useState } from "react";
import type { Rec } from "../../client/commands";
import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import { advanceContract, contractReceipt, taxModelIn, type Contract } from "./planning";

type Profile = Rec & { contracts?: Contract[]; taxModel?: string };

export function useContracts() {
  const shell = useShell();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Profile;
  const contracts = profile.contracts ?? [];
  const [booking, setBooking] = useState<string | null>(null);
  const running = useRef(false);
  const notifyError = (message: string) => shell.notify(message, { level: "error" });

  /** Stores the contracts as a change of `base`; answers the profile now stored, or null after a failure (which is shown). */
  const save = async (next: Contract[], base: Profile = profile): Promise<Profile | null> => {
    const accountingProfile = { ...base, contracts: next };
    try {
      const snapshot = await invoke("update_settings", {
        settings: { storageRoot: shell.snapshot.settings.storageRoot, accountingProfile, accountingProfileBase: base },
      });
      shell.takeSnapshot(snapshot);
      return (snapshot.settings?.accountingProfile as Profile | undefined) ?? accountingProfile;
    } catch (failure) {
      notifyError(errorText(failure));
      return null;
    }
  };

  const book = async (contract: Contract): Promise<void> => {
    if (running.current) return;
    running.current = true;
    setBooking(contract.id);
    try {
      const { contract: advanced, periodEnd } = advanceContract(contract);
      const moved = advanced ? contracts.map((c) => (c.id === contract.id ? advanced : c)) : contracts.filter((c) => c.id !== contract.id);
      const stored = await save(moved);
      if (!stored) return;
      const model = taxModelIn(periodEnd.slice(0, 4), profile.taxModel ?? "standard", (shell.snapshot as { taxModels?: Record<string, string> }).taxModels);
      const receipt = contractReceipt(contract, periodEnd, model, new Date());
      try {
        await invoke("save_receipt", { receipt, archive: true });
      } catch (failure) {
        notifyError(t("due.contracts.bookFailed", { vendor: contract.vendor, error: errorText(failure) }));
        await save(contracts, stored);
        return;
      }
      await shell.reload();
      shell.notify(t("due.contracts.booked", { vendor: contract.vendor }), { level: "success", target: { kind: "receipt", id: receipt.id } });
    } finally {
      running.current = false;
      setBooking(null);
    }
  };

  return { profile, contracts, save, book, booking };
}
