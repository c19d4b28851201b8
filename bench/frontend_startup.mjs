#!/usr/bin/env node
// Start-up speed of the front end in headless Chromium against the real
// backend: first contentful paint, the projects home's first paint (the
// "kor:projects-home-ready" mark) and the removal of the static splash, each
// measured from navigation, over N fresh page loads.
//   node bench/frontend_startup.mjs [N]     (after npm run build in frontend/)
import { emulatedBridgeScript, launchBrowser, startBackend, startPageServer, waitFor } from "../frontend/e2e/harness.mjs";
import { loadavg } from "node:os";

const runs = Number(process.argv[2] ?? 10);
const backend = await startBackend();
const pages = await startPageServer(backend);
const browser = await launchBrowser();
const samples = { fcp: [], home: [], splash: [] };
try {
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (document.readyState !== "loading" && !document.getElementById("splash")) {
          window.__splashGoneAt = performance.now();
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    });
    // The shell's road: configuration from the bridge, requests straight to the backend.
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: backend.baseUrl, token: backend.token }) });
    const page = await context.newPage();
    await page.goto(`${pages.origin}/projects`);
    const t = await waitFor("the projects home", () =>
      page.evaluate(() => {
        const home = performance.getEntriesByName("kor:projects-home-ready")[0];
        const fcp = performance.getEntriesByName("first-contentful-paint")[0];
        return home && fcp && window.__splashGoneAt ? { home: home.startTime, fcp: fcp.startTime, splash: window.__splashGoneAt } : null;
      }),
    );
    for (const k of Object.keys(samples)) samples[k].push(t[k]);
    await context.close();
  }
} finally {
  await browser.close();
  await pages.close();
  await backend.stop();
  backend.cleanup();
}
const stat = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, max ${s[s.length - 1].toFixed(0)} ms`;
};
console.log(`${runs} loads, load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
console.log(`first contentful paint (splash): ${stat(samples.fcp)}`);
console.log(`splash removed:                  ${stat(samples.splash)}`);
console.log(`projects home first paint:       ${stat(samples.home)}`);
