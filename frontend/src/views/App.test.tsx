import { render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, test, vi } from "vitest";
import { en } from "../i18n/en";
import { dictionaryLoaded, provideDictionary, type Dictionary } from "../i18n/translate";
import { App } from "./App";

const CHINESE = /[\u3400-\u4dbf\u4e00-\u9fff]/u;

afterEach(() => {
  delete (globalThis as any).isTauri;
  delete (globalThis as any).__TAURI_INTERNALS__;
  vi.unstubAllGlobals();
  provideDictionary("en", en);
});

describe("page start", () => {
  test("with English stored and its texts not yet loaded, no state of the page holds a Chinese text", async () => {
    provideDictionary("en", undefined as unknown as Dictionary);
    (globalThis as any).isTauri = true;
    (globalThis as any).__TAURI_INTERNALS__ = {
      invoke: async (command: string) => (command === "get_user_preferences" ? { theme: "dark", palette: "field", language: "en", tour_completed: true } : null),
    };
    vi.stubGlobal("fetch", async () => new Response(JSON.stringify({ error: "not in this test" }), { status: 404, headers: { "Content-Type": "application/json" } }));
    // Every state the document passes through, as the observer sees it after each change.
    const shown: string[] = [];
    const observer = new MutationObserver(() => shown.push(document.body.textContent ?? ""));
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    try {
      render(
        <MemoryRouter initialEntries={["/projects"]}>
          <App />
        </MemoryRouter>,
      );
      const tab = en["app.shell.workspaceTabs"];
      await waitFor(() => expect(screen.getByTestId("app-frame").querySelector(`[aria-label="${tab}"]`)).not.toBeNull());
      expect(dictionaryLoaded("en")).toBe(true);
    } finally {
      observer.disconnect();
    }
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.filter((text) => CHINESE.test(text))).toEqual([]);
  });
});
