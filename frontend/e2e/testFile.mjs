// What the suites that show a generated .vtp as a test file share: opening
// it in a project page (the shell's file dialog answers with the file), the
// pixels of a decoded screenshot and the model's rectangle in it.
import { decodePng, emulatedBridgeScript, openPage, waitFor } from "./harness.mjs";

const LONG = { timeout: 60_000 };
export const BACKGROUND = [243, 244, 245];

export const pixel = ({ width, data }, x, y) => {
  const i = (Math.round(y) * width + Math.round(x)) * 4;
  return [data[i], data[i + 1], data[i + 2]];
};
export const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
export const isBackground = (c) => distance(c, BACKGROUND) < 12;

/**
 * The model's rectangle on screen (device pixels): along the middle row,
 * scanned from the camera's right inset (the legend and its shadow lie
 * beyond it), the first run of pixels off the background; then along the
 * middle of that run, up and down.
 */
export function modelRectangle(shot, scale) {
  const row = Math.floor(shot.height / 2);
  let right = shot.width - 1 - Math.ceil(128 * scale);
  while (right > 0 && isBackground(pixel(shot, right, row))) right -= 1;
  let left = right;
  while (left > 0 && !isBackground(pixel(shot, left - 1, row))) left -= 1;
  const column = Math.floor((left + right) / 2);
  let top = row;
  while (top > 0 && !isBackground(pixel(shot, column, top - 1))) top -= 1;
  let bottom = row;
  while (bottom < shot.height - 1 && !isBackground(pixel(shot, column, bottom + 1))) bottom += 1;
  return { left, right, top, bottom };
}

/** Resolves after two animation frames of the page: a render asked for before has been drawn. */
export const nextFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/**
 * The canvas's picture once the model's rectangle (device pixels) and the
 * canvas's box have stayed the same over three shots, each taken two frames
 * after the last (a view change, refit or resize has ended and been drawn),
 * and `accept(rect)` holds: { shot, rect, box, scale } with the device pixels
 * per CSS pixel.
 */
export async function steadyModel(page, canvas, what, accept = () => true) {
  let last = null;
  let same = 0;
  return waitFor(what, async () => {
    await nextFrames(page);
    const box = await canvas.boundingBox();
    const shot = await decodePng(page, await canvas.screenshot());
    const scale = shot.width / box.width;
    const rect = modelRectangle(shot, scale);
    const unchanged =
      last &&
      ["x", "y", "width", "height"].every((k) => last.box[k] === box[k]) &&
      ["left", "top", "right", "bottom"].every((k) => Math.abs(last.rect[k] - rect[k]) <= 1);
    same = unchanged ? same + 1 : 0;
    last = { box, rect };
    return same >= 2 && rect.right > 0 && accept(rect) ? { shot, rect, box, scale } : null;
  });
}

/** A new project's page showing a local .vtp as its test file; a properties panel that offers to collapse is collapsed. */
export async function openTestFile(env, name, path) {
  const res = await fetch(`${env.backend.baseUrl}/api/projects`, {
    method: "POST",
    headers: { "X-Ombrelix-Session": env.backend.token, "Content-Type": "application/json" },
    body: JSON.stringify({ name }),
  });
  if (!res.ok) throw new Error(`POST /projects: HTTP ${res.status} ${await res.text()}`);
  const project = await res.json();
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
  // The shell's file dialog answers with the file.
  await context.addInitScript({
    content: `(() => { const bridge = window.__TAURI_INTERNALS__; const invoke = bridge.invoke; bridge.invoke = (cmd, args) => cmd === "plugin:dialog|open" ? Promise.resolve(${JSON.stringify(path)}) : invoke(cmd, args); })();`,
  });
  const { page, consoleLines } = await openPage(context);
  try {
    await page.goto(`${env.pages.origin}/projects/${project.projectId}`);
    await page.getByTestId("project-workspace").waitFor(LONG);
    // Pictures are read once the start-up splash has left the window.
    await page.locator('[data-testid="startup-splash"]').waitFor({ state: "detached", ...LONG });
    await page.getByRole("button", { name: "More tools" }).click();
    await page.getByRole("menuitem", { name: "Test VTK" }).click();
    await page.locator('[data-testid="result-viewport"][data-state="ready"]').waitFor(LONG);
    const collapse = page.getByRole("button", { name: "Collapse panel" });
    if (await collapse.count()) {
      await collapse.first().click();
      await page.getByTestId("properties-restore").waitFor(LONG);
    }
  } catch (error) {
    await context.close();
    throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
  }
  return { context, page, consoleLines };
}
