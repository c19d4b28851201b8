import { afterEach, describe, expect, test } from "vitest";
import { fr } from "../i18n/fr";
import { dictionaryLoaded, provideDictionary, translate, type Dictionary } from "../i18n/translate";
import { BROWSER_LANGUAGE_KEY, UiStore } from "./uiStore";

describe("UiStore language", () => {
  afterEach(() => provideDictionary("fr", fr));

  test("a language whose texts are at hand is taken at once", () => {
    const ui = new UiStore();
    ui.setLanguage("en");
    expect(ui.language).toBe("en");
  });

  test("a language whose texts are not loaded yet is taken once its module has loaded", async () => {
    provideDictionary("fr", undefined as unknown as Dictionary);
    const ui = new UiStore();
    const switched = ui.useLanguage("fr");
    expect(ui.language).toBe("zh");
    await switched;
    expect(dictionaryLoaded("fr")).toBe(true);
    expect(ui.language).toBe("fr");
    expect(translate(ui.language, "common.items", { count: 3 })).toBe("3 éléments");
  });

  test("a choice made while an earlier one's texts load is the one kept", async () => {
    provideDictionary("fr", undefined as unknown as Dictionary);
    const ui = new UiStore();
    const french = ui.useLanguage("fr");
    await ui.useLanguage("en");
    await french;
    expect(ui.language).toBe("en");
  });
});

describe("UiStore language outside the shell", () => {
  afterEach(() => localStorage.clear());

  test("the chosen language is kept in local storage and taken by the next page", async () => {
    const ui = new UiStore();
    await ui.useLanguage("fr");
    await ui.saveUserPreferences();
    expect(localStorage.getItem(BROWSER_LANGUAGE_KEY)).toBe("fr");
    const next = new UiStore();
    await next.loadUserPreferences();
    expect([next.language, next.preferencesLoaded]).toEqual(["fr", true]);
  });

  test("a stored value that is no language leaves the default", async () => {
    localStorage.setItem(BROWSER_LANGUAGE_KEY, "de");
    const ui = new UiStore();
    await ui.loadUserPreferences();
    expect([ui.language, ui.preferencesLoaded]).toEqual(["zh", true]);
  });
});
