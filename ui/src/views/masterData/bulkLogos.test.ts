import { describe, expect, it } from "vitest";
import type { Customer } from "../sales/document";
import { lookUpLogos, partnersWithoutLogo } from "./BulkLogos";

const partner = (id: string, patch: Partial<Customer> = {}): Customer => ({ id, name: id, website: `${id}.example`, ...patch });

describe("loading the partners' logos at once", () => {
  it("looks up only active partners without logo that have a website or an e-mail", () => {
    const partners = [partner("a"), partner("b", { logo: "data:image/png;base64,x" }), partner("c", { archivedAt: "2025-01-01" }),
      partner("d", { website: "", email: "" }), partner("e", { website: "", email: "post@e.example" })];
    expect(partnersWithoutLogo(partners).map((p) => p.id)).toEqual(["a", "e"]);
  });

  it("runs three lookups at a time and keeps the partners that got a logo, failures finding none", async () => {
    let running = 0;
    let most = 0;
    const lookUp = async (p: Customer) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, 5));
      running -= 1;
      if (p.id === "x3") throw new Error("offline");
      return p.id === "x1" ? null : `data:image/png;base64,${p.id}`;
    };
    const found = await lookUpLogos(["x0", "x1", "x2", "x3", "x4", "x5", "x6"].map((id) => partner(id)), lookUp);
    expect(most).toBe(3);
    expect(found.map((p) => p.id)).toEqual(["x0", "x2", "x4", "x5", "x6"]);
    expect(found[0]!.logo).toBe("data:image/png;base64,x0");
  });
});
