import { describe, expect, it } from "vitest";
import { placeLabels } from "./placement";

const page = { left: 0, top: 0, width: 600, height: 800 };

describe("reading mark labels", () => {
  it("go above a free line, and beside a line between two others", () => {
    const free = { left: 50, top: 100, width: 200, height: 16 };
    const upper = { left: 50, top: 200, width: 200, height: 16 };
    const middle = { left: 50, top: 218, width: 200, height: 16 };
    const lower = { left: 50, top: 236, width: 200, height: 16 };
    expect(placeLabels([{ box: free, text: "Partner" }], [free], page)).toEqual(["above"]);
    expect(placeLabels([{ box: middle, text: "Datum" }], [upper, middle, lower], page)).toEqual(["after"]);
  });

  it("are left out on narrow pages", () => {
    expect(placeLabels([{ box: { left: 1, top: 1, width: 10, height: 5 }, text: "x" }], [], { ...page, width: 200 })).toEqual([null]);
  });
});
