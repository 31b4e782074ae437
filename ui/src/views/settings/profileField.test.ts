import { describe, expect, it } from "vitest";
import { focusProfileField, requestProfileField, takeProfileFieldRequest } from "./profileField";

describe("opening the accounting profile at a field", () => {
  it("keeps one request until it is taken, naming the field with its category or tax case", () => {
    requestProfileField({ field: "taxKeys", taxCase: "Reverse Charge" });
    expect(takeProfileFieldRequest()).toBe("taxKeys/Reverse Charge");
    expect(takeProfileFieldRequest()).toBeNull();
    requestProfileField({ field: "advisorNumber" });
    expect(takeProfileFieldRequest()).toBe("advisorNumber");
  });

  it("focuses the marked field, else the first one of the same name", () => {
    const root = document.createElement("form");
    root.innerHTML = `<div data-field="advisorNumber"><input name="advisor"></div>
      <table><tr data-field="categoryAccounts/Büro"><td><input name="buero"></td></tr>
      <tr data-field="categoryAccounts/Reise"><td><input name="reise"></td></tr></table>`;
    document.body.append(root);
    focusProfileField(root, "categoryAccounts/Reise");
    expect((document.activeElement as HTMLInputElement).name).toBe("reise");
    focusProfileField(root, "categoryAccounts/Miete");
    expect((document.activeElement as HTMLInputElement).name).toBe("buero");
    focusProfileField(root, "advisorNumber");
    expect((document.activeElement as HTMLInputElement).name).toBe("advisor");
    root.remove();
  });
});
