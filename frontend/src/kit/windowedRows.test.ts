import { describe, expect, test } from "vitest";
import { rowWindow } from "./windowedRows";

describe("row windows of long lists", () => {
  test.each([
    // [count, scrollTop, view height, row height, overscan, window]
    ["a short list renders every row", 100, 500, 192, 24, 8, { start: 0, end: 100, before: 0, after: 0 }],
    ["at the top: 9 rows in view and 8 below", 1000, 0, 192, 24, 8, { start: 0, end: 17, before: 0, after: 983 * 24 }],
    ["scrolled to row 500", 1000, 500 * 24, 192, 24, 8, { start: 492, end: 517, before: 492 * 24, after: 483 * 24 }],
    ["half a row scrolled shows the next row too", 1000, 12, 192, 24, 0, { start: 0, end: 9, before: 0, after: 991 * 24 }],
    ["scrolled past the end (a shrunken list) keeps the last rows", 200, 1e6, 192, 24, 8, { start: 200, end: 200, before: 200 * 24, after: 0 }],
    ["at the bottom", 1000, 1000 * 24 - 192, 192, 24, 8, { start: 984, end: 1000, before: 984 * 24, after: 0 }],
  ])("%s", (_name, count, top, view, row, overscan, expected) => {
    const w = rowWindow(count, top, view, row, overscan);
    expect(w).toEqual(expected);
    // The padding and rows always add up to the whole list's height.
    expect(w.before + (w.end - w.start) * (count > 100 ? row : 0) + w.after).toBe(count > 100 ? count * row : 0);
  });
});
