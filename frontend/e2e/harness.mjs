// End-to-end harness: the real ombrelix-backend on a fresh data folder, the
// production build served on 127.0.0.1:9988 with the production content
// security policy and a fresh style nonce per page, and headless Chromium.
import { spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer, request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const frontendDir = resolve(here, "..");
const repoDir = resolve(frontendDir, "..");
export const distDir = join(frontendDir, "dist");
export const artifactsDir = resolve(process.env.OMBRELIX_E2E_ARTIFACTS ?? join(frontendDir, "e2e-artifacts"));
export const PAGE_PORT = Number(process.env.OMBRELIX_E2E_PAGE_PORT ?? 9988);
export const PAGE_ORIGIN = `http://127.0.0.1:${PAGE_PORT}`;
export const STYLE_NONCE_PLACEHOLDER = "__KOR_STYLE_NONCE__";
const DEADLINE_MS = 60_000;

export const PRODUCTION_POLICY =
  "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:*; img-src 'self' asset: http://asset.localhost http://127.0.0.1:* blob: data:; font-src 'self' data:; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

export function backendBinary() {
  // Resolved here: the backend runs in its data folder, where a relative path would not lead.
  const path = resolve(process.env.OMBRELIX_BACKEND ?? join(repoDir, "build", "bin", "ombrelix-backend"));
  if (!existsSync(path)) throw new Error(`ombrelix-backend not found at ${path} (build it or set OMBRELIX_BACKEND)`);
  return path;
}

export function browserBinary() {
  const path = process.env.OMBRELIX_CHROMIUM ?? "/usr/bin/chromium";
  if (!existsSync(path)) throw new Error(`chromium not found at ${path} (install the Debian package or set OMBRELIX_CHROMIUM)`);
  return path;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` until it returns a truthy value or the deadline passes; an error marked `final` ends the wait at once. */
export async function waitFor(what, probe, deadline = DEADLINE_MS) {
  const end = Date.now() + deadline;
  let last;
  while (Date.now() < end) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      if (error?.final) throw new Error(`waiting for ${what}: ${error.message}`);
      last = error;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
}

/** The backend's options that run real solves and (unless `preview` is false) previews: the built
 * runnex and the post-processing tool. */
export function solverArgs({ preview = true } = {}) {
  const bin = dirname(backendBinary());
  const tool = join(bin, "ombrelix-pyvista-tool");
  const solve = ["--solver-path", join(bin, "runnex"), "--postprocess-command", tool, "--postprocess-args", "finalize-result"];
  return preview ? [...solve, "--preview-command", tool, "--preview-args", "preview"] : solve;
}

/** The options of every program a desktop installation has: the solver's and the CAD tools (the
 * inspector and the geometry worker formwright, both built here), so that the window's start-up
 * error (the missing programs under the title bar) stays away. A test file that emulates the
 * desktop window passes them. */
export function installedToolArgs({ preview = true } = {}) {
  const bin = dirname(backendBinary());
  return [...solverArgs({ preview }), "--formwright-command", join(bin, "formwright"), "--cad-inspector-command", join(bin, "ombrelix-cad-inspector")];
}

export async function startBackend(extraArgs = []) {
  const dataDir = mkdtempSync(join(tmpdir(), "ombrelix-fe-e2e-"));
  const token = randomBytes(32).toString("hex");
  const log = [];
  // The backend binds a port the kernel chooses and logs it ("msg=listening ... addr=127.0.0.1:<port>").
  const child = spawn(backendBinary(), ["--data-dir", join(dataDir, "projects"), "--port", "0", ...extraArgs], {
    cwd: dataDir,
    // An empty runtime assets root: no tool but the ones a test names (the backend would take those built beside it).
    env: { APP_RUNTIME_ASSETS_ROOT: join(dataDir, "no-runtime-assets"), ...process.env, APP_SESSION_TOKEN: token, APP_DESKTOP_ENV: "prod" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stdout.on("data", (d) => log.push(String(d)));
  child.stderr.on("data", (d) => log.push(String(d)));
  const exited = new Promise((r) => child.once("exit", r));
  const running = () => {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw Object.assign(new Error(`backend exited with ${child.exitCode ?? child.signalCode}: ${log.join("")}`), { final: true });
    }
  };
  const port = await waitFor("the backend's listening address in its log", async () => {
    running();
    const found = /msg=listening\b.*\baddr=127\.0\.0\.1:(\d+)/.exec(log.join(""));
    return found ? Number(found[1]) : null;
  });
  const baseUrl = `http://127.0.0.1:${port}`;
  await waitFor("the backend's session answer", async () => {
    running();
    const res = await fetch(`${baseUrl}/api/session`, { headers: { "X-Ombrelix-Session": token } });
    return res.status === 200 && (await res.json()).ok === true;
  });
  return {
    baseUrl,
    dataDir,
    port,
    token,
    log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const done = await Promise.race([exited.then(() => true), sleep(10_000).then(() => false)]);
        if (!done) {
          child.kill("SIGKILL");
          await exited;
        }
      }
    },
    cleanup() {
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".json": "application/json",
};

function scriptHashes() {
  const hashes = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith(".js")) hashes.push(`'sha256-${createHash("sha256").update(readFileSync(path)).digest("base64")}'`);
    }
  };
  walk(distDir);
  return hashes;
}

/** The production policy completed for one page: style nonces and script hashes. */
export function completePolicy(nonces, hashes) {
  const directives = PRODUCTION_POLICY.split(";").map((d) => d.trim().split(/\s+/));
  const find = (name) => {
    let d = directives.find((x) => x[0] === name);
    if (!d) directives.push((d = [name]));
    return d;
  };
  if (nonces.length) {
    const style = find("style-src");
    if (!style.includes("'self'")) style.push("'self'");
    for (const n of nonces) style.push(`'nonce-${n}'`);
  }
  const script = find("script-src");
  if (!script.includes("'self'")) script.push("'self'");
  script.push(...hashes);
  return directives.map((d) => d.join(" ")).join("; ");
}

function randomNonce() {
  return randomBytes(8).readBigUInt64BE().toString();
}

/**
 * Serves the build with the embedded-file rules (fallbacks to index.html),
 * the completed policy on HTML answers, and /api passed to the backend with
 * the session header, so a page outside the shell reaches it on its origin
 * (`answer` may answer a request of /api itself).
 */
export async function startPageServer(backend, { answer } = {}) {
  if (!existsSync(join(distDir, "index.html"))) throw new Error(`no build in ${distDir}: run npm run build`);
  const hashes = scriptHashes();
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", PAGE_ORIGIN);
    if (url.pathname === "/api" || url.pathname.startsWith("/api/")) {
      // A bench's own answers for some routes, served as a server would (`answer` returns true).
      if (answer?.(req, res, url)) return;
      const headers = { ...req.headers, host: `127.0.0.1:${backend.port}`, "x-ombrelix-session": backend.token };
      const upstream = httpRequest(
        { host: "127.0.0.1", port: backend.port, method: req.method, path: url.pathname + url.search, headers },
        (answer) => {
          res.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(res);
        },
      );
      upstream.on("error", () => {
        if (!res.headersSent) res.writeHead(502, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ error: "backend unreachable" }));
      });
      req.pipe(upstream);
      return;
    }
    let path = url.pathname.replace(/\/$/, "");
    try {
      path = decodeURIComponent(path);
    } catch {
      res.writeHead(400).end();
      return;
    }
    path = path.replace(/^\//, "") || "index.html";
    const inside = (p) => {
      const full = normalize(join(distDir, p));
      return full === distDir || full.startsWith(distDir + sep) ? full : null;
    };
    const candidates = [path, `${path}.html`, `${path}/index.html`, "index.html"].map(inside).filter(Boolean);
    const file = candidates.find((p) => existsSync(p) && !p.endsWith(sep) && extname(p) !== "");
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    const type = TYPES[extname(file)] ?? "application/octet-stream";
    if (file.endsWith(".html")) {
      const nonces = [];
      const text = readFileSync(file, "utf8").replaceAll(STYLE_NONCE_PLACEHOLDER, () => {
        const n = randomNonce();
        nonces.push(n);
        return n;
      });
      res.writeHead(200, { "Content-Type": type, "Content-Security-Policy": completePolicy(nonces, hashes), "Cache-Control": "no-store" });
      res.end(text);
      return;
    }
    res.writeHead(200, { "Content-Type": type });
    res.end(readFileSync(file));
  });
  await new Promise((r, reject) => {
    server.once("error", reject);
    server.listen(PAGE_PORT, "127.0.0.1", r);
  });
  return { origin: PAGE_ORIGIN, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: browserBinary(),
    headless: true,
    // WebGL2 on the CPU for the 3-D viewports.
    args: ["--no-sandbox", "--disable-gpu", "--use-angle=swiftshader", "--disable-dev-shm-usage"],
  });
}

/**
 * Script for a page that emulates the shell's bridge: the twelve commands
 * over an in-memory store kept in sessionStorage, so it survives a reload.
 */
export function emulatedBridgeScript({ baseUrl, token, preferences = {} }) {
  return `(() => {
    const config = ${JSON.stringify({ baseUrl, sessionToken: token })};
    const seed = ${JSON.stringify({ theme: "dark", palette: "field", language: "zh", tour_completed: true, ...preferences })};
    const load = () => JSON.parse(sessionStorage.getItem("kor-e2e-store") || "null") || { preferences: seed, session: null };
    const save = (s) => sessionStorage.setItem("kor-e2e-store", JSON.stringify(s));
    const calls = [];
    const commands = {
      get_app_config: () => config,
      get_path_settings: () => ({ projects_root: "", scratch_dir: "", materials_dir: "", trash_dir: "" }),
      save_path_settings: () => ({ ok: true, needs_restart: false }),
      get_user_preferences: () => load().preferences,
      set_user_preferences: (a) => { const s = load(); s.preferences = { ...s.preferences, ...a.preferences }; save(s); return s.preferences; },
      get_workspace_session: () => load().session,
      save_workspace_session: (a) => { const s = load(); s.session = a.session; save(s); return null; },
      open_artifacts_folder: () => null,
      open_project_folder: () => null,
      open_case_library_folder: () => null,
      apply_file_delta: () => { throw "not available in this build"; },
      restart_app: () => null,
    };
    window.isTauri = true;
    window.__korBridgeCalls = calls;
    window.__TAURI_INTERNALS__ = {
      invoke(cmd, args) {
        calls.push(cmd);
        if (cmd.startsWith("plugin:window|")) return Promise.resolve(cmd === "plugin:window|is_maximized" ? false : null);
        const run = commands[cmd];
        if (!run) return Promise.reject("Command " + cmd + " not found");
        try { return Promise.resolve(run(args || {})); } catch (e) { return Promise.reject(e); }
      },
    };
  })();`;
}

/** A spy bridge without the marker flag: any call outside the shell is recorded. */
export const bridgeSpyScript = `window.__korBridgeCalls = []; window.__TAURI_INTERNALS__ = { invoke(cmd) { window.__korBridgeCalls.push(cmd); return Promise.resolve(null); } };`;

/** Resolves once the start-up splash, which covers the page for its first
 * seconds, has gone (at once when it has): a screenshot shows the page. */
export function splashGone(page) {
  return page.locator('[data-testid="startup-splash"]').waitFor({ state: "detached", timeout: 60_000 });
}

export function screenshotPath(name) {
  mkdirSync(artifactsDir, { recursive: true });
  return join(artifactsDir, `${name}.png`);
}

// Han characters, CJK punctuation and full-width forms.
const CHINESE_CLASS = "[\\u3000-\\u303f\\u3400-\\u4dbf\\u4e00-\\u9fff\\uf900-\\ufaff\\uff00-\\uffef]";
const CHINESE = new RegExp(CHINESE_CLASS, "u");

/** Whether a text holds Chinese once the stored names in it are taken out. */
const chineseBesides = (text, names) => CHINESE.test(names.reduce((rest, n) => rest.replaceAll(n, ""), text));

/**
 * Keeps a screenshot of a page in `language` (English or French) after checking that its text shows no
 * Chinese, now or at any moment since the page started (the texts that did are the error). `names`
 * are stored names, not interface text (a name the backend gave in Chinese).
 */
async function keepScreenshotWithoutChinese(page, name, language, names) {
  const { text, seen } = await page.evaluate(() => ({ text: document.body.innerText, seen: window.__korChineseSeen ?? [] }));
  const lines = text.split("\n").filter((line) => chineseBesides(line.trim(), names));
  const earlier = seen.filter((t) => chineseBesides(t, names) && !lines.some((line) => line.includes(t)));
  await page.screenshot({ path: screenshotPath(name) });
  if (lines.length) throw new Error(`Chinese text on the ${language} page (screenshot ${name}): ${lines.map((l) => JSON.stringify(l.trim())).join(", ")}`);
  if (earlier.length) throw new Error(`Chinese text shown earlier on the ${language} page (before screenshot ${name}): ${earlier.map((t) => JSON.stringify(t)).join(", ")}`);
}

export const keepEnglishScreenshot = (page, name, { names = [] } = {}) => keepScreenshotWithoutChinese(page, name, "English", names);
export const keepFrenchScreenshot = (page, name, { names = [] } = {}) => keepScreenshotWithoutChinese(page, name, "French", names);

/** Pixels of a PNG decoded in the page: width, height and RGBA bytes (crossing as base64, not as a list of numbers). */
export async function decodePng(page, png) {
  const decoded = await page.evaluate(async (encoded) => {
    const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(bitmap, 0, 0);
    const rgba = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let text = "";
    for (let i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
    return { width: bitmap.width, height: bitmap.height, data: btoa(text) };
  }, Buffer.from(png).toString("base64"));
  return { ...decoded, data: new Uint8Array(Buffer.from(decoded.data, "base64")) };
}

/** A page that records console messages and policy violations. */
export async function openPage(context) {
  const page = await context.newPage();
  const consoleLines = [];
  page.on("console", (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => consoleLines.push(`pageerror: ${e.message}`));
  await page.addInitScript((chineseClass) => {
    window.__korViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__korViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
    // Every visible text with Chinese that the document held after any change, so that a text shown
    // for a moment only is found too (the screenshot checks read it).
    const chinese = new RegExp(chineseClass, "u");
    const seen = new Set();
    window.__korChineseSeen = [];
    const note = (textNode) => {
      const text = textNode.data.trim();
      if (!chinese.test(text) || seen.has(text) || !textNode.parentElement?.checkVisibility()) return;
      seen.add(text);
      window.__korChineseSeen.push(text);
    };
    const walk = (node) => {
      if (node.nodeType === Node.TEXT_NODE) return note(node);
      const texts = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
      while (texts.nextNode()) note(texts.currentNode);
    };
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.type === "characterData") note(r.target);
        else r.addedNodes.forEach((n) => n.isConnected && walk(n));
      }
    }).observe(document, { childList: true, characterData: true, subtree: true });
  }, CHINESE_CLASS);
  return { page, consoleLines };
}

/**
 * The backend, the page server and the browser of one test file, started
 * before its tests and stopped after them; read the fields inside tests.
 */
export function suiteResources({ backendArgs = [] } = {}) {
  const env = { backend: null, pages: null, browser: null };
  before(async () => {
    env.backend = await startBackend(backendArgs);
    env.pages = await startPageServer(env.backend);
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.pages?.close();
    await env.backend?.stop();
    env.backend?.cleanup();
  });
  return env;
}

/**
 * An area pick dragged with the mouse from `a` to `b` (page points, through their middle) with the
 * keys held; waits for the drawn rectangle under `within`, calls `whileDrawn` before the release,
 * waits for the rectangle to go and answers its mode ("add" or "remove").
 */
export async function areaDrag(page, within, a, b, keys, whileDrawn = async () => {}) {
  for (const key of keys) await page.keyboard.down(key);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 4 });
  await page.mouse.move(b.x, b.y, { steps: 4 });
  const drawn = within.getByTestId("viewport-area-pick");
  await drawn.waitFor({ timeout: 60_000 });
  const mode = await drawn.getAttribute("data-mode");
  await whileDrawn(mode);
  await page.mouse.up();
  for (const key of [...keys].reverse()) await page.keyboard.up(key);
  await drawn.waitFor({ state: "detached", timeout: 60_000 });
  return mode;
}
