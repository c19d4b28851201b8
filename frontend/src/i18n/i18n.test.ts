import { describe, expect, test } from "vitest";
import { KEY_PLACEHOLDERS, MESSAGE_KEYS } from "./keys";
import { en } from "./en";
import { fr } from "./fr";
import { LANGUAGES, LOCAL_PREFIX, LOCAL_TEXTS, dictionaryLoaded, loadDictionary, provideDictionary, translate, type Dictionary, type Language } from "./translate";
import { zh } from "./zh";

const DICTIONARIES: Readonly<Record<Language, Dictionary>> = { zh, en, fr };

describe("translate", () => {
  test.each([
    ["en", "common.items", { count: 3 }, "3 items"],
    ["zh", "common.items", { count: 3 }, "3 项"],
    ["en", "common.items", undefined, "{count} items"],
    ["fr", "common.items", { other: 1 }, "{count} éléments"],
    ["en", "settings.storage.entities", { projects: 2, jobs: 5 }, "2 projects · 5 jobs"],
    ["en", "no.such.key", undefined, "no.such.key"],
    ["zh", "no.such.key", { x: 1 }, "no.such.key"],
    ["de", "common.cancel", undefined, "取消"],
    ["en", "project.exportOk", { path: "C:\\a $& b" }, "Full project saved to: C:\\a $& b"],
    ["en", "common.items", { count: null }, "null items"],
    ["en", "projectDetail.workspace.settingsCounts", { materials: 1, outputs: 2 }, "1 material · 2 outputs"],
    ["en", "projectDetail.workspace.settingsCounts", { materials: 0, outputs: 1 }, "0 materials · 1 output"],
    ["en", "projectDetail.workspace.settingsCounts", { materials: "1", outputs: 1.5 }, "1 materials · 1.5 outputs"],
    ["en", "projectDetail.authored.topology.materialApplied", { count: 1, label: "Iron" }, "Added 1 body to material “Iron”."],
    ["en", "projectDetail.time.daysAgo", { count: 1 }, "1 day ago"],
    ["en", "projectDetail.authored.selection.usedCount", { count: 1 }, "Used 1 time"],
    ["fr", "projectDetail.workspace.settingsCounts", { materials: 1, outputs: 0 }, "1 matériau · 0 sortie"],
    ["fr", "projectDetail.materialUpdate.count", { count: 1 }, "1 mise à jour choisie"],
    ["fr", "projectDetail.materialFiles.imported", { count: 1 }, "1 matériau personnel importé."],
    ["fr", "projectDetail.workspace.settingsCounts", { materials: 2, outputs: 3 }, "2 matériaux · 3 sorties"],
    ["zh", "projectDetail.workspace.settingsCounts", { materials: 1, outputs: 1 }, "1 个材料 · 1 个输出"],
  ])("%s %s %j", (language, key, values, expected) => {
    expect(translate(language, key, values as Record<string, unknown> | undefined)).toBe(expected);
  });

  test("a missing key in a language falls back to Chinese", () => {
    const zhOnly = Object.keys(DICTIONARIES.zh).find((k) => !(k in DICTIONARIES.en));
    if (zhOnly) expect(translate("en", zhOnly)).toBe(DICTIONARIES.zh[zhOnly]);
  });

  test("only the first occurrence is replaced and '#' before a placeholder stays text", () => {
    // Substitution works on any text; check the rule through a key whose text we control.
    const dict = DICTIONARIES.en as Record<string, string>;
    const key = "common.items";
    const saved = dict[key];
    try {
      dict[key] = "Queue #{position}, again {position}";
      expect(translate("en", key, { position: 3 })).toBe("Queue #3, again {position}");
    } finally {
      dict[key] = saved;
    }
  });
});

describe("dictionaries", () => {
  const keySet = new Set<string>(MESSAGE_KEYS);
  const placeholders = (text: string) => [...new Set([...text.matchAll(/\{([A-Za-z_][A-Za-z0-9_]*)\}/g)].map((m) => m[1]))].sort();
  // Texts that hold literal JSON examples in braces.
  const jsonExample = (text: string) => /\{\s*"/.test(text);

  test("the generated key list is sorted, unique and well formed", () => {
    expect(MESSAGE_KEYS.length).toBe(2584);
    expect([...MESSAGE_KEYS].sort()).toEqual([...MESSAGE_KEYS]);
    expect(keySet.size).toBe(MESSAGE_KEYS.length);
    for (const key of MESSAGE_KEYS) expect(key.split(".").length, key).toBeGreaterThanOrEqual(2);
  });

  test("each of the three maps holds exactly the generated keys", () => {
    const generated = [...MESSAGE_KEYS].sort();
    for (const language of LANGUAGES) expect(Object.keys(DICTIONARIES[language]).sort(), language).toEqual(generated);
  });

  test("each key has the same placeholders in every language, and those its callers pass", () => {
    for (const key of Object.keys(DICTIONARIES.zh)) {
      const texts = LANGUAGES.map((l) => DICTIONARIES[l][key]);
      if (texts.some(jsonExample)) continue;
      const sets = texts.map(placeholders);
      expect(sets[1], `${key} en`).toEqual(sets[0]);
      expect(sets[2], `${key} fr`).toEqual(sets[0]);
      const passed = KEY_PLACEHOLDERS[key];
      if (passed) expect(sets[0], `${key} passed`).toEqual([...passed].sort());
    }
  });

  test("a plural word right after a placeholder has its singular for a count of one (English and French)", () => {
    // Words after a placeholder that are no plural nouns, or do not change.
    const unchanged: Record<string, Set<string>> = { en: new Set(["has", "s"]), fr: new Set(["cas", "fois", "pas", "s"]) };
    for (const language of ["en", "fr"] as const) {
      for (const [key, text] of Object.entries(DICTIONARIES[language])) {
        for (const [, name, word] of text.matchAll(/\{([A-Za-z_]\w*)\} (\p{L}+)/gu)) {
          if (!/[sx]$/.test(word) || unchanged[language].has(word)) continue;
          const filled = translate(language, key, { [name]: 1 });
          expect(filled, `${language} ${key}`).not.toMatch(new RegExp(`(^|[^\\p{L}])1 ${word}([^\\p{L}]|$)`, "u"));
        }
      }
    }
  });

  test("texts are plain: no line breaks, no markup, not empty", () => {
    for (const language of LANGUAGES) {
      for (const [key, text] of Object.entries(DICTIONARIES[language])) {
        expect(text, `${language} ${key}`).not.toMatch(/[\r\n]/);
        expect(text, `${language} ${key}`).not.toMatch(/<\/?[a-z][^>]*>/i);
        expect(text.trim(), `${language} ${key}`).not.toBe("");
      }
    }
  });
});

describe("local texts", () => {
  const keys = Object.keys(LOCAL_TEXTS.zh);
  const placeholders = (text: string) => [...new Set([...text.matchAll(/\{([A-Za-z_][A-Za-z0-9_]*)\}/g)].map((m) => m[1]))].sort();

  test("sit under their own namespace, apart from the listed keys, with the same keys in every language", () => {
    const listed = new Set<string>(MESSAGE_KEYS);
    for (const key of keys) {
      expect(key.startsWith(LOCAL_PREFIX), key).toBe(true);
      expect(key.split(".").length, key).toBeGreaterThanOrEqual(3);
      expect(listed.has(key), key).toBe(false);
    }
    for (const language of LANGUAGES) expect(Object.keys(LOCAL_TEXTS[language]).sort(), language).toEqual([...keys].sort());
  });

  test("hold the same placeholders in every language", () => {
    for (const key of keys) {
      const texts = LANGUAGES.map((l) => LOCAL_TEXTS[l][key]);
      expect(placeholders(texts[1]), `${key} en`).toEqual(placeholders(texts[0]));
      expect(placeholders(texts[2]), `${key} fr`).toEqual(placeholders(texts[0]));
    }
  });

  test.each([
    ["zh", "恒定值："],
    ["en", "Constant value: "],
    ["fr", "Valeur constante : "],
    ["de", "Constant value: "],
  ])("translate finds them in %s without loading a dictionary, English standing in for another language", (language, text) => {
    provideDictionary("en", undefined as unknown as Dictionary);
    try {
      expect(translate(language, "local.viewer.constantValue")).toBe(text);
    } finally {
      provideDictionary("en", en);
    }
  });
});

describe("dictionaries on demand", () => {
  test("a language's texts come from its own module, loaded once, and Chinese stands in until then", async () => {
    provideDictionary("en", undefined as unknown as Dictionary);
    expect(dictionaryLoaded("en")).toBe(false);
    expect(translate("en", "common.items", { count: 3 })).toBe("3 项");
    await Promise.all([loadDictionary("en"), loadDictionary("en")]);
    expect(dictionaryLoaded("en")).toBe(true);
    expect(translate("en", "common.items", { count: 3 })).toBe("3 items");
    expect(dictionaryLoaded("zh")).toBe(true);
  });
});
