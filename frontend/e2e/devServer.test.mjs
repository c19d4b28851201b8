// The by-hand way of docs/frontend.md, run as written there: the backend
// command and the development server's command are read from the document,
// started from the repository's root and frontend/, and a page opened on
// 127.0.0.1:9988 lists the projects through the development server's proxy
// (the backend admits only its own loopback host); a run through the same
// proxy finds the backend's tools with no tool option given.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { solvedCapacitor } from "./capacitor.mjs";
import { PAGE_ORIGIN, frontendDir, launchBrowser, openPage, screenshotPath, splashGone, waitFor } from "./harness.mjs";

const repoDir = resolve(frontendDir, "..");
const DOCUMENTED_DATA_DIR = "/tmp/ombrelix-data";

/** The two command lines of the by-hand section: environment, program and arguments of each. */
function documentedCommands(token, dataDir) {
  const text = readFileSync(join(repoDir, "docs", "frontend.md"), "utf8");
  const lines = text.split("\n").map((l) => l.trim());
  const backendLine = lines.find((l) => /^APP_SESSION_TOKEN=\S+ .*ombrelix-backend /.test(l));
  const viteLine = lines.find((l) => /^cd frontend && .*npx vite$/.test(l));
  assert.ok(backendLine && viteLine, "docs/frontend.md holds the backend's and the development server's commands");
  const parse = (line) => {
    const words = line.replace(/\s*&$/, "").split(/\s+/).map((w) => w.replaceAll("$TOKEN", token));
    const env = {};
    while (/^[A-Z_]+=/.test(words[0])) {
      const [name, ...value] = words.shift().split("=");
      env[name] = value.join("=");
    }
    // The documented data folder is replaced by a fresh one, so that a run leaves nothing behind.
    return { env, program: words[0], args: words.slice(1).map((w) => (w === DOCUMENTED_DATA_DIR ? dataDir : w)) };
  };
  return { backend: parse(backendLine), vite: parse(viteLine.replace(/^cd frontend && /, "")) };
}

const state = { children: [], dataDir: "", browser: null, token: "" };

function start(command, cwd) {
  const log = [];
  // A group of its own: npx starts vite as its child, and both end with the group.
  const child = spawn(command.program, command.args, { cwd, env: { ...process.env, ...command.env }, stdio: ["ignore", "pipe", "pipe"], detached: true });
  child.stdout.on("data", (d) => log.push(String(d)));
  child.stderr.on("data", (d) => log.push(String(d)));
  const exited = new Promise((r) => child.once("exit", r));
  state.children.push({ child, exited });
  return { child, log };
}

before(async () => {
  state.token = randomBytes(32).toString("hex");
  state.dataDir = mkdtempSync(join(tmpdir(), "ombrelix-fe-devserver-"));
  const commands = documentedCommands(state.token, join(state.dataDir, "projects"));
  const backend = start(commands.backend, repoDir);
  await waitFor("the documented backend to listen", () => {
    if (backend.child.exitCode !== null) throw Object.assign(new Error(`backend exited: ${backend.log.join("")}`), { final: true });
    return /msg=listening\b/.test(backend.log.join(""));
  });
  const vite = start(commands.vite, frontendDir);
  await waitFor("the development server", async () => {
    if (vite.child.exitCode !== null) throw Object.assign(new Error(`vite exited: ${vite.log.join("")}`), { final: true });
    return (await fetch(`${PAGE_ORIGIN}/`)).status === 200;
  });
  state.browser = await launchBrowser();
});

after(async () => {
  await state.browser?.close();
  for (const { child, exited } of state.children.reverse()) {
    if (child.exitCode === null && child.signalCode === null) {
      process.kill(-child.pid, "SIGTERM");
      await exited;
    }
  }
  if (state.dataDir) rmSync(state.dataDir, { recursive: true, force: true });
});

test("the page on the development server lists the projects through its proxy", async () => {
  const context = await state.browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const { page, consoleLines } = await openPage(context);
    const projects = page.waitForResponse((r) => new URL(r.url()).pathname === "/api/projects" && r.request().method() === "GET");
    await page.goto(`${PAGE_ORIGIN}/`);
    const answer = await projects;
    const body = await answer.text();
    assert.equal(answer.status(), 200, `GET /api/projects: ${body}\n${consoleLines.join("\n")}`);
    assert.ok(Array.isArray(JSON.parse(body)), body);
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("dev-server-projects") });
  } finally {
    await context.close();
  }
});

test("a run through the development server finds the solver and the result tool", async () => {
  // Through the proxy, which adds the session header: the same road as the page's requests.
  const env = { backend: { baseUrl: PAGE_ORIGIN, token: state.token } };
  const { view } = await solvedCapacitor(env);
  assert.equal(view.status, "DONE");
});
