import { describe, expect, test } from "vitest";
import { printableText } from "./printableText";

describe("printableText", () => {
  test.each([
    ["plain text stays", "HTTP 500: bad field", "HTTP 500: bad field"],
    ["tabs and line breaks stay", "a\tb\nc", "a\tb\nc"],
    ["a run of controls and replacement characters becomes one ellipsis", "parse error at _\u0000\u0001\u0002\ufffd\u0019$ near", "parse error at _…$ near"],
    ["C1 controls and DEL count as unprintable", "x\u007f\u0085\u009fy", "x…y"],
  ])("%s", (_name, text, shown) => expect(printableText(text)).toBe(shown));

  test("a long text is cut to the limit and ends in an ellipsis", () => {
    const shown = printableText("a".repeat(1000), 10);
    expect(shown).toBe(`${"a".repeat(9)}…`);
    expect(printableText("a".repeat(10), 10)).toBe("a".repeat(10));
  });
});
