// Where the label of a reading mark goes: above, below, after or before its
// box, whichever covers the least text, other marks and labels, and page edge.

export interface Box { left: number; top: number; width: number; height: number }
export type Side = "above" | "below" | "after" | "before";

const SIDES: Side[] = ["above", "below", "after", "before"];
export const LABEL_HEIGHT = 14;
export const MIN_LABELLED_WIDTH = 240;

export const labelWidth = (text: string) => text.length * 6 + 8;

function overlap(a: Box, b: Box): number {
  const w = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left);
  const h = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

const sameRow = (a: Box, b: Box) => Math.abs(a.top + a.height / 2 - (b.top + b.height / 2)) <= Math.max(a.height, b.height) / 2;

function labelBox(mark: Box, side: Side, width: number, lines: Box[]): Box {
  const top = mark.top + mark.height / 2 - LABEL_HEIGHT / 2;
  if (side === "above") return { left: mark.left, top: mark.top - 4 - LABEL_HEIGHT, width, height: LABEL_HEIGHT };
  if (side === "below") return { left: mark.left, top: mark.top + mark.height + 4, width, height: LABEL_HEIGHT };
  if (side === "after") return { left: mark.left + mark.width + 8, top, width, height: LABEL_HEIGHT };
  const left = lines.filter((l) => sameRow(l, mark) && l.left + l.width <= mark.left && mark.left - (l.left + l.width) <= 6 * mark.height)
    .reduce((edge, l) => Math.max(edge, l.left + l.width), -Infinity);
  const start = Number.isFinite(left) ? Math.max(left, mark.left - 8 - width) : mark.left - 8 - 2 * width;
  return { left: start, top, width, height: LABEL_HEIGHT };
}

/** The side of each mark's label (null: left unlabelled), in page pixels. */
export function placeLabels(marks: { box: Box; text: string }[], lines: Box[], page: Box): (Side | null)[] {
  if (page.width < MIN_LABELLED_WIDTH) return marks.map(() => null);
  const placed: Box[] = [];
  return marks.map((mark, index) => {
    const width = labelWidth(mark.text);
    const others = marks.filter((_, i) => i !== index).map((m) => m.box);
    let best: { side: Side; cost: number; crowd: number; box: Box } | null = null;
    for (const side of SIDES) {
      const box = labelBox(mark.box, side, width, lines);
      const text = lines.reduce((sum, line) => sum + overlap(box, line) * (sameRow(line, mark.box) ? 1 / 3 : 1), 0);
      const crowd = [...others, ...placed].reduce((sum, other) => sum + overlap(box, other), 0);
      const outside = box.width * box.height - overlap(box, page);
      const cost = text + 3 * crowd + 6 * outside;
      if (!best || cost < best.cost) best = { side, cost, crowd, box };
    }
    if (!best || best.crowd > 0.1 * width * LABEL_HEIGHT) return null;
    placed.push(best.box);
    return best.side;
  });
}
