import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { COMMAND_NAMES, PAYLOAD_COMMANDS } from "./commands";

const backendTable = join(__dirname, "..", "..", "..", "src", "app", "command_table.cpp");

describe("command table", () => {
  it("holds the 204 backend commands and the picker only some hosts answer", () => {
    expect(COMMAND_NAMES).toHaveLength(205);
    expect(new Set(COMMAND_NAMES).size).toBe(205);
    expect(COMMAND_NAMES).toContain("pick_import_sources");
    for (const name of COMMAND_NAMES) expect(name).toMatch(/^[a-z]+(_[a-z]+)*$/);
  });

  it.skipIf(!existsSync(backendTable))("names exactly the backend dispatcher's commands", () => {
    const names = [...readFileSync(backendTable, "utf8").matchAll(/\{"([a-z_]+)", CommandKind::/g)].map((m) => m[1]);
    expect(names).toHaveLength(204);
    expect(new Set(COMMAND_NAMES)).toEqual(new Set([...names, "pick_import_sources"]));
  });

  it("marks the four file-carrying commands", () => {
    expect([...PAYLOAD_COMMANDS].sort()).toEqual(["attach_receipt_original", "import_receipt_archive", "import_receipt_bytes",
      "recognize_image_native"]);
  });
});
