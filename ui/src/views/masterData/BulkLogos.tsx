// Loading the logos of every active partner that has none yet but a website
// or an e-mail address: three lookups at a time, then the partners that got
// one are saved one after another.

import { useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import { Button } from "../../components/Forms";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import type { Customer } from "../sales/document";
import { lookUpLogo } from "./PartnerChecks";

const AT_ONCE = 3;

/** The active partners a logo could be looked up for. */
export const partnersWithoutLogo = (partners: Customer[]) =>
  partners.filter((partner) => !partner.archivedAt && !partner.logo && (String(partner.website ?? "").trim() || String(partner.email ?? "").trim()));

/** Looks up every partner's logo with at most three lookups running; a failed lookup finds none. */
export async function lookUpLogos(partners: Customer[], lookUp: (partner: Customer) => Promise<string | null> = lookUpLogo): Promise<Customer[]> {
  const found: (Customer | null)[] = new Array(partners.length).fill(null);
  let next = 0;
  const worker = async () => {
    while (next < partners.length) {
      const index = next++;
      const logo = await lookUp(partners[index]!).catch(() => null);
      if (logo) found[index] = { ...partners[index]!, logo };
    }
  };
  await Promise.all(Array.from({ length: Math.min(AT_ONCE, partners.length) }, worker));
  return found.filter((partner): partner is Customer => partner !== null);
}

export function BulkLogos({ partners, onSaved }: { partners: Customer[]; onSaved: (answer: unknown, message: string, level: "success" | "info") => void }) {
  const shell = useShell();
  const [state, setState] = useState<"offered" | "running" | "done">("offered");
  const missing = partnersWithoutLogo(partners);
  if (state === "done" || missing.length === 0) return null;
  const load = async () => {
    setState("running");
    try {
      const withLogos = await lookUpLogos(missing);
      let answer: unknown = null;
      for (const customer of withLogos) answer = await invoke("save_customer", { customer });
      if (withLogos.length > 0) onSaved(answer, t("masterData.logos.loaded", { count: withLogos.length }), "success");
      else shell.notify(t("masterData.logos.noneFound"), { level: "info" });
    } catch (failure) {
      shell.notify(t("masterData.changeFailed", { error: errorText(failure) }), { level: "error" });
    } finally {
      setState("done");
    }
  };
  return (
    <p className="field-hint master-logos">
      {t("masterData.logos.missing", { count: missing.length })}{" "}
      <Button disabled={state === "running"} onClick={() => void load()}>
        {state === "running" ? t("masterData.logos.loading") : t("masterData.logos.load")}
      </Button>
    </p>
  );
}
