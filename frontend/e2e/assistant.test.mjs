// The case library, the settings pages, the start-up splash and the guided
// tour, and the AI assistant through the backend's relay to a local fake
// chat-completions service, in headless Chromium against the real backend
// (the desktop-only paths through the emulated bridge).
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { solvedCapacitor } from "./capacitor.mjs";
import { emulatedBridgeScript, installedToolArgs, openPage, screenshotPath, splashGone, suiteResources, waitFor } from "./harness.mjs";

const LONG = { timeout: 60_000 };
const library = mkdtempSync(join(tmpdir(), "ombrelix-fe-cases-"));
after(() => rmSync(library, { recursive: true, force: true }));

// A local case: its header and an empty 2-D study.
const STUDY = {
  schema_version: 2,
  mode: "mesh_bound",
  model: { dimension: 2, problem_type: "elst", unit: "mm" },
  solver: { linear: { kind: "direct", algorithm: "mumps" } },
  parameters: [],
  materials: [],
  assignments: { materials: [], boundaries: [], sources: [], ports: [], circuits: [], motions: [], initial_values: [] },
};
function writeCase(id, meta) {
  mkdirSync(join(library, id), { recursive: true });
  writeFileSync(join(library, id, "case.json"), JSON.stringify({ case_id: id, ...meta }));
  writeFileSync(join(library, id, "params.json"), JSON.stringify(STUDY));
  writeFileSync(join(library, id, "result_control.json"), JSON.stringify({ schema_version: 2, requests: [] }));
}
writeCase("pm-motor", { name: "PM motor", description: "Cogging torque of a surface magnet motor", category: "magnetic", difficulty: "beginner", tags: ["motor", "2D"] });
writeCase("busbar", { name: "Busbar heating", description: "Joule heating of a copper bar", category: "thermal", difficulty: "advanced", tags: ["copper"] });

// The fake chat-completions service the relay talks to: every answer is the
// next queued message (the last one repeats).
const upstream = { answers: [], requests: [], server: null, port: 0 };
before(async () => {
  upstream.server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      upstream.requests.push({ path: req.url, body: body ? JSON.parse(body) : null });
      const message = upstream.answers.length > 1 ? upstream.answers.shift() : (upstream.answers[0] ?? { role: "assistant", content: "OK" });
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ id: "c1", object: "chat.completion", choices: [{ index: 0, message, finish_reason: "stop" }], usage: { total_tokens: 42 } }));
    });
  });
  await new Promise((r) => upstream.server.listen(0, "127.0.0.1", r));
  upstream.port = upstream.server.address().port;
});
after(() => new Promise((r) => upstream.server.close(r)));

const env = suiteResources({ backendArgs: ["--case-library-dir", library, ...installedToolArgs()] });

async function api(path, init = {}) {
  const res = await fetch(`${env.backend.baseUrl}/api${path}`, {
    ...init,
    headers: { "X-Ombrelix-Session": env.backend.token, ...(init.body ? { "Content-Type": "application/json" } : {}) },
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${init.method ?? "GET"} ${path}: HTTP ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

async function open(path, preferences = {}) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en", ...preferences } }) });
  const { page, consoleLines } = await openPage(context);
  await page.goto(env.pages.origin + path);
  return { context, page, consoleLines };
}

const storedPreferences = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem("kor-e2e-store") || "null")?.preferences ?? null);

describe("case library, settings, tour and assistant", () => {
  test("the start-up splash covers the first render, then goes", async () => {
    const { context, page } = await open("/projects");
    const splash = page.locator('[data-testid="startup-splash"]');
    await splash.waitFor(LONG);
    assert.equal(await splash.getAttribute("aria-label"), "Ombrelix Loading");
    await page.screenshot({ path: screenshotPath("82-splash") });
    await splashGone(page);
    await page.locator('[data-testid="empty-state"]').waitFor(LONG);
    await context.close();
  });

  test("the case library filters the local cases and makes a project from one", async () => {
    const { context, page, consoleLines } = await open("/cases");
    await splashGone(page);
    const cards = page.locator('[data-testid="case-card"]');
    await cards.first().waitFor(LONG);
    assert.equal(await cards.count(), 2);
    assert.match(await page.getByTestId("case-category-magnetic").innerText(), /Magnetic\s*1/);
    await page.getByTestId("open-case-folder").waitFor(LONG);
    await page.screenshot({ path: screenshotPath("82-cases") });

    await page.getByTestId("case-difficulty-advanced").click();
    await waitFor("the advanced case only", async () => (await cards.count()) === 1);
    assert.match(await cards.first().innerText(), /Busbar heating/);
    await page.getByTestId("case-difficulty-all").click();
    await page.getByLabel("Search cases").fill("cogging");
    await waitFor("one card", async () => (await cards.count()) === 1);

    await cards.first().click();
    const dialog = page.getByRole("dialog");
    assert.equal(await dialog.locator("#case-project-name").inputValue(), "PM motor");
    await dialog.locator("#case-project-name").fill("My motor");
    await page.screenshot({ path: screenshotPath("82-case-dialog") });
    await page.getByTestId("case-create-submit").click();
    await waitFor("the new project's page", () => /^\/projects\/[^/]+$/.test(new URL(page.url()).pathname));
    await page.locator('[data-testid="project-tab"]', { hasText: "My motor" }).waitFor(LONG);
    const projects = await api("/projects");
    assert.ok(projects.some((p) => p.name === "My motor"), JSON.stringify(projects));
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });

  test("each settings page loads on its own: a failing storage route does not block the others", async () => {
    const { context, page, consoleLines } = await open("/settings/paths");
    await page.route("**/api/storage", (route) => route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ error: "measure storage usage failed" }) }));
    await page.route("**/api/ai/config", (route) => (route.request().method() === "GET" ? route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ error: "AI settings unreadable" }) }) : route.continue()));
    await splashGone(page);
    await page.getByTestId("mesher-card").waitFor(LONG);
    await page.screenshot({ path: screenshotPath("82-settings-paths") });

    await page.getByRole("link", { name: /Storage/ }).click();
    await page.getByTestId("storage-load-failed").waitFor(LONG);
    await page.screenshot({ path: screenshotPath("82-settings-storage-failed") });

    await page.getByRole("link", { name: /AI Assistant/ }).click();
    await page.getByTestId("ai-load-failed").waitFor(LONG);
    assert.match(await page.getByTestId("ai-load-failed").innerText(), /AI settings unreadable/);

    await page.getByRole("link", { name: /About/ }).click();
    await page.getByTestId("about-system").waitFor(LONG);
    await waitFor("the CPU figure", async () => /%/.test(await page.getByTestId("about-system").innerText()));
    await page.getByTestId("about-check").click();
    await page.getByTestId("about-update-state").waitFor(LONG);
    assert.match(await page.getByTestId("about-update-state").innerText(), /Check for updates · Off/);
    await page.screenshot({ path: screenshotPath("82-settings-about") });

    // Now the real routes answer: the storage and AI pages load.
    await page.unrouteAll();
    await page.getByRole("link", { name: /Storage/ }).click();
    await page.getByTestId("storage-projects").waitFor(LONG);
    await page.screenshot({ path: screenshotPath("82-settings-storage") });
    await page.getByRole("link", { name: /AI Assistant/ }).click();
    const key = page.locator("#ai-api-key");
    await key.waitFor(LONG);
    assert.equal(await key.getAttribute("type"), "password");
    await page.locator("#ai-base-url").fill(`http://127.0.0.1:${upstream.port}/v1`);
    await page.locator("#ai-chat-model").fill("fake-model");
    await key.fill("sk-e2e-secret-key");
    await page.getByTestId("ai-save").click();
    await page.getByTestId("ai-notice").waitFor(LONG);
    assert.equal(await key.inputValue(), "");
    assert.equal((await page.content()).includes("sk-e2e-secret-key"), false);
    const config = await api("/ai/config");
    assert.equal(config.configured, true);
    assert.equal(config.api_key_masked, "sk-e****-key");
    await page.screenshot({ path: screenshotPath("82-settings-ai") });
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });

  test("the tour runs from the projects list step by step into the first project and saves tour_completed", async () => {
    await api("/projects", { method: "POST", body: JSON.stringify({ name: "Tour project" }) });
    // The hand-over opens the first project of the backend's list.
    const first = (await api("/projects"))[0].project_id;
    const { context, page, consoleLines } = await open("/projects", { tour_completed: false });
    await splashGone(page);
    const tooltip = page.locator('[role="alertdialog"], .react-joyride__tooltip').first();
    const primary = () => page.locator('[data-action="primary"]');
    // A step is shown once its tooltip is positioned and opaque: before that the
    // overlay is still placing it and a click on its buttons does not advance the tour.
    const stepShown = (title) =>
      waitFor(`the step ${title}`, () =>
        page.evaluate(
          (source) => [...document.querySelectorAll(".react-joyride__floater")].some((f) => f.style.opacity === "1" && new RegExp(source).test(f.innerText)),
          title.source,
        ),
      );

    await tooltip.waitFor(LONG);
    await stepShown(/Welcome to Ombrelix/);
    await page.screenshot({ path: screenshotPath("82-tour-welcome") });
    await primary().click();
    await stepShown(/Create a project/);
    await primary().click();
    await stepShown(/My projects/);
    await page.screenshot({ path: screenshotPath("82-tour-projects") });
    await primary().click();

    await waitFor("the first project's page", () => new URL(page.url()).pathname === `/projects/${first}`);
    await stepShown(/Simulation tree/);
    await page.screenshot({ path: screenshotPath("82-tour-workflow") });
    for (const next of [/3D viewer/, /Properties panel/, /Run solve/]) {
      await primary().click();
      await stepShown(next);
    }
    await primary().click();
    await waitFor("tour_completed saved through the bridge", async () => (await storedPreferences(page))?.tour_completed === true);
    await tooltip.waitFor({ state: "detached", ...LONG });
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });

  test("a found update: banner and release notes; the delta path only with its checksum, failures shown", async () => {
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
    // Which commands the install reached, with their arguments.
    await context.addInitScript({
      content: `(() => { const bridge = window.__TAURI_INTERNALS__; const invoke = bridge.invoke; window.__korInstall = []; bridge.invoke = (cmd, args) => { if (cmd === "apply_file_delta" || cmd.startsWith("plugin:updater|")) window.__korInstall.push([cmd, args ?? null]); return invoke(cmd, args); }; })();`,
    });
    const { page, consoleLines } = await openPage(context);
    let info = {
      update_available: true, current_version: "0.2.124", latest_version: "0.3.0", force_update: false,
      changelog: "新增功能：Eddy-current losses 问题修复：Mesh export", patch_url: "https://updates.example/p.bin",
      patch_manifest_url: "https://updates.example/m.json", patch_base_version: "0.2.124", patch_checksum_sha256: "ab".repeat(32), patch_size: "12 MB", error: "",
    };
    await page.route("**/api/system/check-update", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(info) }));
    await page.goto(env.pages.origin + "/projects");
    await splashGone(page);
    const dialog = page.getByTestId("release-notes");
    await dialog.waitFor(LONG);
    assert.match(await dialog.innerText(), /New features[\s\S]*Eddy-current losses[\s\S]*Fixes[\s\S]*Mesh export/);
    await page.screenshot({ path: screenshotPath("82-update-notes") });
    await dialog.getByRole("button", { name: "Install now" }).click();
    await waitFor("the delta failure", async () => /Update installation failed/.test(await dialog.innerText()));
    let calls = await page.evaluate(() => window.__korInstall);
    assert.deepEqual(calls.map((c) => c[0]), ["apply_file_delta"]);
    assert.equal(calls[0][1].patchSha256, info.patch_checksum_sha256);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", ...LONG });
    await page.getByTestId("update-banner").waitFor(LONG);
    await page.screenshot({ path: screenshotPath("82-update-banner") });

    // Without the patch's checksum the shell's delta command is never asked: the full installer is tried.
    info = { ...info, patch_checksum_sha256: "" };
    await page.reload();
    await splashGone(page);
    await dialog.waitFor(LONG);
    await dialog.getByRole("button", { name: "Install now" }).click();
    await waitFor("the full-path failure", async () => /Update installation failed/.test(await dialog.innerText()));
    calls = await page.evaluate(() => window.__korInstall);
    assert.deepEqual(calls.map((c) => c[0]), ["plugin:updater|check"]);
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });

  test("an untrusted answer renders as text and an empty link; no script runs", async () => {
    await api("/ai/config", { method: "PUT", body: JSON.stringify({ provider: "openai", base_url: `http://127.0.0.1:${upstream.port}/v1`, chat_model: "fake-model", diagnose_model: "fake-model", context_consent: "ask", api_key: "sk-e2e-secret-key" }) });
    const made = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Assistant project" }) });
    upstream.answers = [
      {
        role: "assistant",
        content: 'Check **this**: <script>window.__korPwned = "script"</script> <img src=x onerror="window.__korPwned = \'img\'"> and [click me](javascript:window.__korPwned=\'link\') or [docs](https://example.com/docs).',
      },
    ];
    const { context, page, consoleLines } = await open(`/projects/${made.projectId}`);
    await splashGone(page);
    await page.getByTestId("run-bar").waitFor(LONG);
    await page.getByTestId("ai-open").first().click();
    const panel = page.getByTestId("ai-panel");
    await panel.waitFor(LONG);
    await panel.getByTestId("ai-input").fill("What is wrong?");
    await panel.getByTestId("ai-input").press("Enter");
    // The engineering view asks before the project's context leaves the machine.
    await panel.getByTestId("ai-consent").waitFor(LONG);
    await page.screenshot({ path: screenshotPath("82-assistant-consent") });
    await panel.getByTestId("ai-consent-confirm").click();

    const answer = panel.getByTestId("ai-message-assistant").last();
    await waitFor("the answer", async () => /click me/.test(await answer.innerText()));
    const text = await answer.innerText();
    assert.match(text, /<script>window.__korPwned = "script"<\/script>/);
    assert.match(text, /<img src=x onerror=/);
    assert.equal(await answer.locator("script, img").count(), 0);
    // The javascript: link keeps its text and loses its address.
    const emptied = answer.locator("a", { hasText: "click me" });
    assert.equal(await emptied.getAttribute("href"), null);
    await emptied.click();
    assert.equal(await answer.getByRole("link", { name: "docs" }).getAttribute("href"), "https://example.com/docs");
    assert.equal(await page.evaluate(() => window.__korPwned), undefined);
    await page.screenshot({ path: screenshotPath("82-assistant-answer") });

    // The relay got the consented context and the tools.
    const sent = upstream.requests.at(-1).body;
    assert.equal(sent.tools.length, 8);
    assert.equal(sent.messages[0].role, "system");
    // The English page asks for the reply in English.
    assert.match(sent.messages[0].content, /界面语言：英语（English）/);
    assert.equal(JSON.stringify(sent).includes("sk-e2e-secret-key"), false);
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached", ...LONG });
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });

  test("the project context the model reads carries the selected job's solver log tail", async () => {
    await api("/ai/config", { method: "PUT", body: JSON.stringify({ provider: "openai", base_url: `http://127.0.0.1:${upstream.port}/v1`, chat_model: "fake-model", diagnose_model: "fake-model", context_consent: "ask", api_key: "sk-e2e-secret-key" }) });
    const { projectId, view } = await solvedCapacitor(env);
    const solve = view.operations.filter((op) => op.kind === "SOLVE").at(-1);
    const log = solve.attempts.at(-1).artifacts.find((a) => a.role === "log/solver.log");
    const lines = (await (await fetch(new URL(log.url, env.backend.baseUrl), { headers: { "X-Ombrelix-Session": env.backend.token } })).text()).split("\n").filter(Boolean);
    upstream.requests = [];
    upstream.answers = [
      { role: "assistant", content: null, tool_calls: [{ id: "call-1", type: "function", function: { name: "get_project_context", arguments: "{}" } }] },
      { role: "assistant", content: "The run finished." },
    ];
    const { context, page, consoleLines } = await open(`/projects/${projectId}`);
    await splashGone(page);
    await page.getByTestId("run-bar").waitFor(LONG);
    // Opening the panel reads the log of the project's job.
    const logRead = page.waitForResponse((r) => new URL(r.url()).pathname === new URL(log.url, env.backend.baseUrl).pathname && r.ok(), LONG);
    await page.getByTestId("ai-open").first().click();
    const panel = page.getByTestId("ai-panel");
    await panel.waitFor(LONG);
    await logRead;
    await panel.getByTestId("ai-input").fill("Why did the run take this long?");
    await panel.getByTestId("ai-input").press("Enter");
    await panel.getByTestId("ai-consent").waitFor(LONG);
    await panel.getByTestId("ai-consent-confirm").click();
    await waitFor("the final answer", async () => /The run finished/.test(await panel.getByTestId("ai-message-assistant").last().innerText()));
    const tool = upstream.requests.at(-1).body.messages.find((m) => m.role === "tool");
    assert.ok(tool, JSON.stringify(upstream.requests.at(-1).body.messages.map((m) => m.role)));
    assert.match(tool.content, /## 求解日志（尾部）/);
    assert.ok(tool.content.includes(lines.at(-1).trim()), `the log's last line in the context: ${lines.at(-1)}`);
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});
