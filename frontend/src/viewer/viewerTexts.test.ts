// @vitest-environment node
// The viewer's own texts: each language gets its entry, and no English or
// French entry holds a Chinese character.
import { describe, expect, it } from "vitest";
import { VIEWER_TEXT_NAMES, viewerText } from "./viewerTexts";

describe("viewer texts", () => {
  it.each([
    ["zh", "恒定值："],
    ["en", "Constant value: "],
    ["fr", "Valeur constante : "],
    ["de", "Constant value: "],
  ])("the constant-value line in %s", (language, text) => expect(viewerText(language, "constantValue")).toBe(text));

  it.each(["en", "fr"])("no Chinese character in %s", (language) => {
    for (const name of VIEWER_TEXT_NAMES) expect(viewerText(language, name), name).not.toMatch(/[\u3000-\u9fff\uff00-\uffef]/);
  });
});
