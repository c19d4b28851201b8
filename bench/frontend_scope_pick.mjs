#!/usr/bin/env node
// A scope pick of 1 000 faces in headless Chromium against the real
// backend: the capacitor mesh imported, its mesh binding answered with 1 000
// more boundary regions (intercepted), one Dirichlet plate being edited; each
// run picks every boundary with the scope editor's "Select all" and measures
// from the click until the first animation frame that shows the member list
// holding every member (goal: that very frame, within 16.7 ms), then clears
// the scope, N times. The click is made right after a frame was drawn; since
// the next frame starts at the display's next beat, that time holds a wait
// for it, so the pick's own work is printed too: the click's script until the
// page is idle, and the rendering of the frame that shows the list.
// With --cpu, a trace of the page gives the processor time of its main
// thread for each pick (the tasks from the click to the drawn frame), which a
// loaded machine stretches less than the clock (the trace slows the page).
// With --profile, a CPU profile of the picks prints the functions that took
// the most time, their own and with what they called (read it on a build
// made with `npx vite build --minify false`, whose names are the source's).
//   node bench/frontend_scope_pick.mjs [N] [--cpu] [--profile]     (after npm run build in frontend/)
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { emulatedBridgeScript, launchBrowser, startBackend, startPageServer } from "../frontend/e2e/harness.mjs";

const args = process.argv.slice(2);
const profile = args.includes("--profile");
const cpu = args.includes("--cpu");
const runs = Number(args.find((a) => !a.startsWith("--")) ?? 10);
const FACES = 1000;
const mesh = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../backend/app/tests/data/meshes/capacitor.prbmsh"));
const backend = await startBackend();
const pages = await startPageServer(backend);
const browser = await launchBrowser();
const samples = [];
const works = [];
const threadTimes = [];
const profiles = [];
let frames = 0;
let expected = 0;
try {
  const headers = { "X-Ombrelix-Session": backend.token };
  const call = async (path, init = {}) => {
    const json = init.body && !(init.body instanceof FormData);
    const res = await fetch(`${backend.baseUrl}/api${path}`, { ...init, headers: { ...headers, ...(json ? { "Content-Type": "application/json" } : {}) } });
    if (!res.ok) throw new Error(`${init.method ?? "GET"} ${path}: HTTP ${res.status} ${await res.text()}`);
    return res.json();
  };
  const { projectId } = await call("/projects", { method: "POST", body: JSON.stringify({ name: "Scope bench" }) });
  const form = new FormData();
  for (const [k, v] of Object.entries({ name: "plates", problem_type: "es", dimension: "2" })) form.append(k, v);
  form.append("file", new Blob([mesh]), "capacitor.prbmsh");
  const sim = (await call(`/projects/${projectId}/simulations/import`, { method: "POST", body: form })).simulation_id;
  const state = await call(`/projects/${projectId}/simulations/${sim}/authoring`);
  const generation = state.mesh.active;
  const params = {
    schema_version: 2,
    mode: "mesh_bound",
    model: { dimension: 2, problem_type: "es", unit: "mm" },
    solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
    parameters: [],
    materials: [{ id: "air", name: "Air", properties: { eps_r: 1 } }],
    assignments: {
      materials: [{ id: "m-air", name: "Air", material_id: "air", scope: { kind: "all" }, domain_flags: {} }],
      boundaries: [{ id: "b-plate", name: "Plate", feature: "Dirichlet", scope: { kind: "direct", mesh_generation_id: generation, members: [] }, properties: { v_type: "scalar const", value: 0 } }],
      sources: [],
      ports: [],
      circuits: [],
      motions: [],
      initial_values: [],
    },
  };
  await call(`/projects/${projectId}/simulations/${sim}/authoring`, {
    method: "PUT",
    body: JSON.stringify({ expected_authoring_version: state.simulation.authoring_version, params, result_control: { schema_version: 2, requests: [] } }),
  });

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: backend.baseUrl, token: backend.token, preferences: { language: "en" } }) });
  // The binding of the imported mesh with 1 000 more boundary regions.
  await context.route(`**/api/projects/${projectId}/simulations/${sim}/meshes/*/binding`, async (route) => {
    const answer = await route.fetch();
    const binding = await answer.json();
    const extra = Array.from({ length: FACES }, (_, i) => ({ entity_level: "boundary", physical_tag: 1000 + i, solver_tag: 1000 + i, source_tag: 1000 + i }));
    binding.entries = [...binding.entries, ...extra];
    expected = new Set(binding.entries.filter((e) => e.entity_level === "boundary").map((e) => e.physical_tag)).size;
    await route.fulfill({ response: answer, json: binding });
  });
  const page = await context.newPage();
  await page.goto(`${pages.origin}/projects/${projectId}`);
  await page.getByTestId("project-workspace").waitFor({ timeout: 60_000 });
  await page.locator('[data-testid="startup-splash"]').waitFor({ state: "detached", timeout: 60_000 });
  await page.getByTestId("workflow-step-physics").click({ timeout: 60_000 });
  await page.getByTestId("tree-node-assignment-b-plate").click({ timeout: 60_000 });
  const field = page.getByTestId("scope-field-scope");
  await field.getByTestId("scope-edit-button").click({ timeout: 60_000 });
  await field.locator('[data-testid="scope-editor"][data-active="true"]').waitFor({ timeout: 60_000 });
  const cdp = profile ? await context.newCDPSession(page) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 50 });
  }
  if (cpu) await browser.startTracing(page, { categories: ["toplevel", "blink.user_timing", "devtools.timeline"] });
  for (let i = 0; i < runs; i++) {
    await cdp?.send("Profiler.start");
    const sample = await page.evaluate(async (count) => {
      const editor = document.querySelector('[data-testid="scope-field-scope"] [data-testid="scope-editor"]');
      const button = [...editor.querySelectorAll("button")].find((b) => b.textContent === "Select all");
      // A task of its own runs after the tasks queued before it: after the click's work, or after a frame's rendering.
      const task = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(performance.now()); c.port2.postMessage(0); });
      const frameStart = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
      // The click comes as input does, between frames: right after one frame's rendering.
      await frameStart();
      await task();
      performance.mark("scope-pick-start");
      const started = performance.now();
      button.click();
      const clicked = await task();
      let frame = 0;
      for (;;) {
        const shown = await frameStart();
        frame += 1;
        // The list renders the rows in view; it must hold every member and show its first rows.
        const list = editor.querySelector('[data-testid="scope-members"]');
        if (list?.getAttribute("data-count") === String(count) && list.querySelector('li[aria-posinset="1"]')) {
          const drawn = await task();
          performance.mark("scope-pick-end");
          return { ms: shown - started, work: clicked - started + (drawn - shown), frame };
        }
        if (frame > 600) throw new Error("the member list never showed every face");
      }
    }, expected);
    if (cdp) profiles.push((await cdp.send("Profiler.stop")).profile);
    samples.push(sample.ms);
    works.push(sample.work);
    frames = Math.max(frames, sample.frame);
    await field.getByRole("button", { name: "Clear scope", exact: true }).click();
    await field.getByTestId("scope-empty").waitFor({ timeout: 60_000 });
  }
  if (cdp) printProfile(profiles);
  if (cpu) {
    const trace = JSON.parse((await browser.stopTracing()).toString());
    threadTimes.push(...pickThreadTimes(trace));
  }
  await context.close();
} finally {
  await browser.close();
  await pages.close();
  await backend.stop();
  backend.cleanup();
}
const sorted = [...samples].sort((a, b) => a - b);
console.log(`${runs} picks of ${expected} boundary faces into one scope, load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
console.log(`click to the frame showing every member: median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms, at most ${frames} frame(s) (goal: the first frame, 16.7 ms)`);
const work = [...works].sort((a, b) => a - b);
if (threadTimes.length) {
  const t = [...threadTimes].sort((a, b) => a - b);
  console.log(`processor time of the page's main thread per pick (trace): median ${t[Math.floor(t.length / 2)].toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms`);
}
console.log(`the pick's work for that frame (the click's script, then the frame's rendering): median ${work[Math.floor(work.length / 2)].toFixed(1)} ms, max ${work[work.length - 1].toFixed(1)} ms (goal 16.7 ms)`);

// The functions with the most time over the picks' profiles: their own time and the time with what
// they called.
function printProfile(list) {
  const self = new Map();
  const inclusive = new Map();
  for (const one of list) addProfile(one, self, inclusive);
  const busy = (map) => [...map].filter(([k]) => !/^\((idle|program|root)\)/.test(k));
  const total = busy(self).reduce((a, [, ms]) => a + ms, 0);
  console.log(`profile: ${(total / runs).toFixed(1)} ms busy per pick; own time:`);
  for (const [key, ms] of busy(self).sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(`  ${(ms / runs).toFixed(2).padStart(7)} ms  ${key}`);
  const byFile = new Map();
  for (const [key, ms] of busy(self)) {
    const file = key.slice(key.lastIndexOf(" ") + 1).replace(/:\d+$/, "").replace(/-[\w-]{8}\.js$/, ".js") || "(native)";
    byFile.set(file, (byFile.get(file) ?? 0) + ms);
  }
  console.log(`own time by file: ${[...byFile].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([f, ms]) => `${f} ${(ms / runs).toFixed(2)} ms`).join(", ")}`);
  const native = busy(self).filter(([k]) => / :\d+$/.test(k)).sort((a, b) => b[1] - a[1]).slice(0, 12);
  console.log(`native and unnamed: ${native.map(([k, ms]) => `${k} ${(ms / runs).toFixed(2)}`).join(", ")}`);
  console.log("with callees:");
  for (const [key, ms] of busy(inclusive).sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(`  ${(ms / runs).toFixed(2).padStart(7)} ms  ${key}`);
  console.log("the front end's own functions with callees:");
  const own = busy(inclusive).filter(([k]) => /\sindex-[^ ]*\.js:/.test(k));
  for (const [key, ms] of own.sort((a, b) => b[1] - a[1]).slice(0, 50)) console.log(`  ${(ms / runs).toFixed(2).padStart(7)} ms  ${key}`);
}

function addProfile({ nodes, samples: ids, timeDeltas }, self, inclusive) {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const name = ({ functionName, url, lineNumber }) => `${functionName || "(anonymous)"} ${url.split("/").pop()}:${lineNumber + 1}`;
  ids.forEach((id, i) => {
    const ms = (timeDeltas[i] ?? 0) / 1000;
    const key = name(byId.get(id).callFrame);
    self.set(key, (self.get(key) ?? 0) + ms);
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) seen.add(name(byId.get(at).callFrame));
    for (const k of seen) inclusive.set(k, (inclusive.get(k) ?? 0) + ms);
  });
}

// The main thread's processor time (the tasks' "tdur") between each pick's start and end marks.
function pickThreadTimes(trace) {
  const events = trace.traceEvents ?? trace;
  const main = new Set(events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}/${e.tid}`));
  const marks = (name) => events.filter((e) => e.name === name && e.cat?.includes("blink.user_timing")).map((e) => ({ at: e.ts, key: `${e.pid}/${e.tid}` })).sort((a, b) => a.at - b.at);
  const starts = marks("scope-pick-start");
  const ends = marks("scope-pick-end");
  // The main thread's tasks, the outermost only (a task may run one inside it).
  const tasks = [];
  let end = -Infinity;
  for (const e of events.filter((e) => e.ph === "X" && /(^|::)RunTask$/.test(e.name) && main.has(`${e.pid}/${e.tid}`)).sort((a, b) => a.ts - b.ts)) {
    if (e.ts < end) continue;
    tasks.push(e);
    end = e.ts + e.dur;
  }
  return starts.map((start, i) => {
    const stop = ends[i];
    if (!stop) return NaN;
    const inside = tasks.filter((e) => `${e.pid}/${e.tid}` === start.key && e.ts + e.dur > start.at && e.ts < stop.at);
    return inside.reduce((sum, e) => sum + (e.tdur ?? e.dur), 0) / 1000;
  });
}
