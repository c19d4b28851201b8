// The front end in headless Chromium against the real backend.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  bridgeSpyScript,
  emulatedBridgeScript,
  installedToolArgs,
  openPage,
  screenshotPath,
  splashGone,
  suiteResources,
  waitFor,
} from "./harness.mjs";

const LONG = { timeout: 60_000 };
const env = suiteResources({ backendArgs: installedToolArgs() });

/** A fresh browser context (fresh storage) with the page opened at `path`. */
async function open(path, init) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  if (init) await context.addInitScript({ content: init });
  const { page, consoleLines } = await openPage(context);
  const started = Date.now();
  await page.goto(env.pages.origin + path);
  return { context, page, consoleLines, started };
}

const cards = (page) => page.locator('[data-testid="project-card"]');

async function createProject(page, name) {
  await page.getByTestId("new-project").click();
  const input = page.locator("#project-name-input");
  await input.fill(name);
  await page.getByTestId("name-dialog-submit").click();
  await page.locator('[data-testid="project-page"]').waitFor(LONG);
}

/** Background colour of the page canvas, read from a screenshot pixel. */
async function canvasPixel(page) {
  const png = await page.screenshot({ clip: { x: 600, y: 700, width: 1, height: 1 } });
  const decoded = await page.evaluate(async (bytes) => {
    const blob = new Blob([new Uint8Array(bytes)], { type: "image/png" });
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(1, 1);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(bitmap, 0, 0);
    return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)];
  }, [...png]);
  return decoded;
}

describe("front end against the real backend", () => {
  test("start: splash gone, empty projects home, backend connected", async () => {
    const { context, page, consoleLines } = await open("/", bridgeSpyScript);
    await page.locator('[data-testid="empty-state"]').waitFor(LONG);
    await waitFor("the splash to go", () => page.evaluate(() => !document.getElementById("splash")));
    await page.locator('[data-testid="health-state"][data-state="connected"]').waitFor(LONG);
    assert.equal(new URL(page.url()).pathname, "/projects");
    const timing = await page.evaluate(() => ({
      ready: performance.getEntriesByName("kor:projects-home-ready")[0]?.startTime ?? null,
      fcp: performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? null,
    }));
    console.log(`timing: first contentful paint ${timing.fcp?.toFixed(0)} ms, projects home ready ${timing.ready?.toFixed(0)} ms`);
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("1-start-empty-home") });
    assert.deepEqual(await page.evaluate(() => window.__korBridgeCalls), [], "no native command outside the shell");
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });

  test("create, open as a tab, restore the tab from the workspace session", async () => {
    const { context, page, consoleLines } = await open("/projects", emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }));
    await page.locator('[data-testid="empty-state"]').waitFor(LONG);
    await createProject(page, "Motor A");
    await page.locator('[data-testid="project-tab"]', { hasText: "Motor A" }).waitFor(LONG);
    // The new project's workspace opens: its run bar is shown.
    await page.getByTestId("project-page").getByTestId("run-bar").waitFor(LONG);
    assert.match(new URL(page.url()).pathname, /^\/projects\/[0-9a-f]+$/);
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("2a-project-tab-open") });

    await page.reload();
    await page.locator('[data-testid="project-tab"]', { hasText: "Motor A" }).waitFor(LONG);
    await page.locator('[data-testid="project-page"]').waitFor(LONG);

    // Home lists the project with its date.
    await page.getByRole("button", { name: "My projects" }).first().click();
    const card = cards(page).filter({ hasText: "Motor A" });
    await card.waitFor(LONG);
    assert.match(await card.getByTestId("project-modified").innerText(), /\d{2}/);
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("2b-home-with-project") });
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });

  test("rename, then delete with confirmation: gone from the list, its tab closed", async () => {
    const { context, page } = await open("/projects", bridgeSpyScript);
    const card = cards(page).filter({ hasText: "Motor A" });
    await card.waitFor(LONG);
    await card.dblclick();
    await page.locator('[data-testid="project-tab"]').first().waitFor(LONG);
    // The workspace has opened (its run bar shows): a double click during
    // the move from home to the project could land on the frame it leaves.
    await page.getByTestId("project-page").getByTestId("run-bar").waitFor(LONG);

    const tab = page.locator('[data-testid="project-tab"]').first();
    await tab.dblclick();
    await page.locator("#project-name-input").fill("Motor B");
    await page.getByTestId("name-dialog-submit").click();
    await page.locator('[data-testid="project-tab"]', { hasText: "Motor B" }).waitFor(LONG);

    await page.locator('[data-testid="title-bar"] button[aria-current], [data-testid="title-bar"] [role="group"] button').first().click();
    const renamed = cards(page).filter({ hasText: "Motor B" });
    await renamed.waitFor(LONG);
    await renamed.hover();
    await renamed.locator('button[aria-haspopup], button').filter({ has: page.locator("text=more_horiz") }).click();
    await page.getByRole("menuitem").last().click();
    await page.getByRole("dialog").waitFor(LONG);
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("3a-delete-confirmation") });
    await page.getByRole("dialog").getByRole("button").last().click();
    await page.locator('[data-testid="empty-state"]').waitFor(LONG);
    assert.equal(await page.locator('[data-testid="project-tab"]').count(), 0);
    await page.screenshot({ path: screenshotPath("3b-deleted") });
    await context.close();
  });

  test("a deleted project's tab is not restored at the next start", async () => {
    const { context, page } = await open("/projects", emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }));
    await page.getByTestId("project-count").waitFor(LONG);
    await createProject(page, "Short-lived");
    await page.getByRole("button", { name: "My projects" }).first().click();
    const card = cards(page).filter({ hasText: "Short-lived" });
    await card.waitFor(LONG);
    await card.hover();
    await card.locator("button").filter({ has: page.locator("text=more_horiz") }).click();
    await page.getByRole("menuitem", { name: "Delete project" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
    await card.waitFor({ state: "detached", timeout: 60_000 });
    assert.equal(await page.locator('[data-testid="project-tab"]', { hasText: "Short-lived" }).count(), 0);
    const session = () => page.evaluate(() => JSON.parse(sessionStorage.getItem("kor-e2e-store") || "{}").session);
    await waitFor("the saved session without the tab", async () => (await session())?.projects?.every((p) => p.title !== "Short-lived"));
    await page.reload();
    await page.getByTestId("project-count").waitFor(LONG);
    assert.equal(await page.locator('[data-testid="project-tab"]', { hasText: "Short-lived" }).count(), 0);
    await context.close();
  });

  test("copy makes a second project under the dialog's name", async () => {
    const { context, page } = await open("/projects", bridgeSpyScript);
    await page.getByTestId("project-count").waitFor(LONG);
    await createProject(page, "Copy me");
    await page.getByRole("button").filter({ has: page.locator("text=home") }).first().click();
    const card = cards(page).filter({ hasText: "Copy me" });
    await card.waitFor(LONG);
    await card.hover();
    await card.locator("button").filter({ has: page.locator("text=more_horiz") }).click();
    await page.getByRole("menuitem").nth(2).click();
    const copyName = await page.getByRole("dialog").locator("input").first().inputValue();
    assert.notEqual(copyName, "Copy me");
    await page.getByTestId("name-dialog-submit").click();
    await cards(page).filter({ hasText: copyName }).waitFor(LONG);
    await page.getByRole("dialog").waitFor({ state: "hidden", ...LONG });
    assert.equal(await cards(page).filter({ hasText: "Copy me" }).count(), 2);
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("3c-copy-made") });
    await context.close();
  });

  test("desktop actions: publishing needs a finished run; a failing native dialog shows its text", async () => {
    const { context, page } = await open("/projects", emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }));
    await page.getByTestId("project-count").waitFor(LONG);
    await createProject(page, "Publish me");
    await page.getByRole("button", { name: "My projects" }).first().click();
    const card = cards(page).filter({ hasText: "Publish me" });
    await card.waitFor(LONG);
    await card.hover();
    await card.locator("button").filter({ has: page.locator("text=more_horiz") }).click();
    await page.getByRole("menuitem", { name: "Publish as case" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("No finished result to publish").waitFor(LONG);
    assert.match(await page.locator("#case-id").inputValue(), /^case-[0-9a-f]{12}$/);
    assert.equal(await dialog.getByRole("button", { name: "Publish as case" }).isDisabled(), true);
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("7a-publish-no-preset") });
    await dialog.getByRole("button", { name: "Cancel" }).click();

    await page.getByRole("button", { name: "Import project" }).click();
    await page.getByTestId("notice").filter({ hasText: "plugin:dialog|open not found" }).waitFor(LONG);
    await context.close();
  });

  for (const [language, label, steps] of [
    ["en", "English", 1],
    ["fr", "Français", 2],
  ]) {
    test(`language ${language}: no message key shows anywhere`, async () => {
      const { context, page } = await open("/settings/general", bridgeSpyScript);
      // Keyboard: open the list, move to the language, pick it.
      const trigger = page.getByTestId("language-select").locator("button");
      await trigger.focus();
      await page.keyboard.press("ArrowDown");
      await page.getByRole("option", { name: label }).waitFor(LONG);
      for (let i = 0; i < steps; i++) await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      await trigger.filter({ hasText: label }).waitFor(LONG);
      const marks = { "/settings/general": "language-select", "/settings/appearance": "theme-light", "/projects": "project-count" };
      // The pages change in place below: the splash goes once.
      await splashGone(page);
      for (const [path, mark] of Object.entries(marks)) {
        await page.evaluate((p) => {
          history.pushState(null, "", p);
          dispatchEvent(new PopStateEvent("popstate"));
        }, path);
        await page.getByTestId(mark).waitFor(LONG);
        const text = await page.evaluate(() => document.body.innerText);
        const keys = text.match(/\b(app|common|error|project|projectDetail|settings|case|tour|job)\.[A-Za-z][\w.-]*/g) ?? [];
        assert.deepEqual(keys, [], `${language} ${path}`);
        if (language === "fr" && path === "/projects") assert.match(text, /Projets/);
        await page.screenshot({ path: screenshotPath(`4-${language}-${path.replaceAll("/", "_")}`) });
      }
      // A plain browser keeps the choice: the reloaded page starts in it.
      await page.goto(env.pages.origin + "/settings/general");
      await page.getByTestId("language-select").locator("button").filter({ hasText: label }).waitFor(LONG);
      await splashGone(page);
      await page.screenshot({ path: screenshotPath(`4-${language}-reloaded`) });
      await context.close();
    });
  }

  test("theme: the canvas colour follows dark and light; no style is refused", async () => {
    const { context, page, consoleLines } = await open("/settings/appearance", bridgeSpyScript);
    await page.getByTestId("theme-light").waitFor(LONG);
    // The start-up splash covers the window for its first seconds.
    await page.locator('[data-testid="startup-splash"]').waitFor({ state: "detached", ...LONG });
    const dark = await canvasPixel(page);
    await page.getByTestId("theme-light").click();
    await waitFor("the light theme", () => page.evaluate(() => !document.documentElement.classList.contains("dark")));
    const light = await canvasPixel(page);
    await page.screenshot({ path: screenshotPath("5a-light-field") });
    await page.getByTestId("palette-brand").click();
    await waitFor("the brand palette", () => page.evaluate(() => document.documentElement.dataset.themePalette === "brand"));
    await page.screenshot({ path: screenshotPath("5b-light-brand") });
    await page.getByTestId("theme-dark").click();
    await page.screenshot({ path: screenshotPath("5c-dark-brand") });
    assert.deepEqual(dark, [10, 15, 22]);
    assert.deepEqual(light, [244, 247, 250]);
    assert.deepEqual(await page.evaluate(() => window.__korViolations), []);
    assert.deepEqual(consoleLines.filter((l) => /Content Security Policy|Refused/i.test(l)), []);
    await context.close();
  });

  test("the backend stops: health turns disconnected, no restart outside the shell", async () => {
    const { context, page } = await open("/projects", bridgeSpyScript);
    await page.locator('[data-testid="health-state"][data-state="connected"]').waitFor(LONG);
    const boxes = () =>
      Promise.all(['[data-testid="title-bar"]', '[data-testid="health-state"]', "main"].map((s) => page.locator(s).first().boundingBox()));
    const before = await boxes();
    await env.backend.stop();
    const stopped = Date.now();
    await page.locator('[data-testid="health-state"][data-state="disconnected"]').waitFor(LONG);
    const took = Date.now() - stopped;
    // A figure, not a check: a loaded machine may take longer.
    console.log(`health turned disconnected ${took} ms after the backend stopped`);
    assert.deepEqual(await boxes(), before, "the health change moves nothing");
    await page.screenshot({ path: screenshotPath("6-backend-stopped") });
    assert.deepEqual(await page.evaluate(() => window.__korBridgeCalls), []);
    await context.close();
  });
});
