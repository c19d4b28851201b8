// The CAD assembly viewport on a fixture view (a cube part placed twice, one
// above the other): the page's CAD assembly and geometry answers come from
// the fixture, the rest from the real backend. The assembly renders, hiding
// the upper part clears its pixels and leaves the lower part's, selecting
// the lower part in the structure panel tints it, and the orientation cube
// turns the view. A failed resource request shows its error with a retry.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { BACKGROUND, capacitorApi, LONG } from "./capacitor.mjs";
import { cadFixture } from "./cadFixture.mjs";
import { decodePng, emulatedBridgeScript, installedToolArgs, openPage, screenshotPath, suiteResources, waitFor } from "./harness.mjs";

const env = suiteResources({ backendArgs: installedToolArgs() });
const api = capacitorApi(env);

// Model pixels are far from the background (the bodies' blue, their edges); the overlays' soft shadows are not.
const isBackground = (d, i) => Math.abs(d[i] - BACKGROUND[0]) + Math.abs(d[i + 1] - BACKGROUND[1]) + Math.abs(d[i + 2] - BACKGROUND[2]) <= 60;

/** Share of model pixels and their mean colour in the rows [top, bottom) between `left` and the picture's `right` (clear of the orientation cube). */
function band({ right: width, data, width: stride }, top, bottom, left) {
  let n = 0;
  let all = 0;
  const sum = [0, 0, 0];
  for (let y = top; y < bottom; y++) {
    for (let x = left; x < width; x++) {
      const i = (y * stride + x) * 4;
      all++;
      if (isBackground(data, i)) continue;
      n++;
      for (let c = 0; c < 3; c++) sum[c] += data[i + c];
    }
  }
  return { share: n / all, mean: sum.map((s) => s / Math.max(1, n)) };
}

/** Share of pixels that differ by more than 24 (sum over RGB) between two pictures in a band. */
function changed(a, b, top, bottom, left) {
  let n = 0;
  let all = 0;
  for (let y = top; y < bottom; y++) {
    for (let x = left; x < a.right; x++) {
      const i = (y * a.width + x) * 4;
      all++;
      if (Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]) > 24) n++;
    }
  }
  return n / all;
}

/**
 * A page whose project answers with the fixture's library and CAD assembly; `fail(resource)` may
 * answer a resource request with an HTTP status instead. Its requests are listed in `requests`.
 */
async function fixturePage(fail = () => null) {
  const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Cores" }) });
  const fixture = cadFixture(projectId);
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
  const requests = [];
  await context.route(`**/api/projects/${projectId}/workspace`, async (route) => {
    const answer = await route.fetch();
    const body = await answer.json();
    await route.fulfill({ response: answer, json: { ...body, geometry_library: fixture.library } });
  });
  await context.route(`**/api/projects/${projectId}/cad-assembly**`, async (route) => {
    const url = new URL(route.request().url());
    requests.push(`${route.request().method()} ${url.pathname.replace(/^.*\/cad-assembly/, "")}`);
    const resource = url.pathname.split("/cad-assembly/resources/")[1];
    if (resource === undefined) return route.fulfill({ json: fixture.view });
    assert.equal(url.searchParams.get("view_id"), fixture.view.view_id);
    const status = fail(resource);
    if (status) return route.fulfill({ status, json: { error: "failed" } });
    if (resource === "cad_assembly.json") return route.fulfill({ json: fixture.assembly });
    if (resource === "cad_display.json") return route.fulfill({ json: fixture.display });
    if (resource === "meshes/part.bin") return route.fulfill({ body: fixture.buffer, contentType: "application/octet-stream" });
    return route.fulfill({ status: 404, json: { error: "no such resource" } });
  });
  const { page, consoleLines } = await openPage(context);
  try {
    await page.goto(`${env.pages.origin}/projects/${projectId}`);
    await page.getByTestId("project-workspace").waitFor(LONG);
    // Pictures are read once the start-up splash has left the window.
    await page.locator('[data-testid="startup-splash"]').waitFor({ state: "detached", ...LONG });
    await page.getByTestId("workflow-sidebar").getByRole("button", { name: "cores", exact: true }).click();
  } catch (error) {
    await context.close();
    throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
  }
  return { context, page, consoleLines, requests };
}

describe("CAD assembly viewport", () => {
  test("the fixture assembly renders both parts; hiding the upper one clears its pixels only; selecting the lower one tints it", async () => {
    const { context, page, consoleLines, requests } = await fixturePage();
    try {
      const viewport = page.locator('[data-testid="cad-assembly-viewport"][data-state="ready"][data-shown="2"]');
      await viewport.waitFor(LONG);
      const panel = page.getByTestId("cad-structure-panel");
      await panel.getByText("Upper core").waitFor(LONG);
      assert.ok(requests.includes("GET /resources/meshes/part.bin"), requests.join(", "));

      // The canvas's pictures without the filter bar at the top and the hint line at the bottom.
      const left = 0;
      const picture = async (name) => {
        await page.getByTestId("project-workspace").screenshot({ path: screenshotPath(name) });
        const p = await decodePng(page, await page.getByTestId("cad-assembly-viewport").locator("canvas").screenshot());
        // The orientation cube's column at the right is left out.
        return { ...p, top: 56, bottom: p.height - 36, right: p.width - 150 };
      };
      const half = (p) => Math.floor(p.height / 2);

      // Rendered, not blank: both parts show, one in each half.
      const shown = await waitFor("both parts drawn", async () => {
        const p = await picture("cad-assembly");
        return band(p, p.top, half(p), left).share > 0.02 && band(p, half(p), p.bottom, left).share > 0.02 ? p : null;
      });

      // Hiding the upper part: its half goes back to the background, the lower half stays as it was.
      await panel.getByTestId("cad-node-visibility-upper").click();
      let upper = null;
      const hidden = await waitFor("the upper part hidden", async () => {
        const p = await picture("cad-assembly-hidden");
        upper = { ...band(p, p.top, half(p), left), size: [p.width, p.height] };
        return upper.share < 0.002 ? p : null;
      }).catch((error) => {
        throw new Error(`${error.message}: upper half ${JSON.stringify(upper)}`);
      });
      assert.ok(changed(shown, hidden, shown.top, half(shown), left) > 0.02, "the upper half changed");
      assert.ok(changed(shown, hidden, half(shown), shown.bottom, left) < 0.002, "the lower half kept its pixels");

      // Selecting the lower part tints it with the selection colour (0.08, 0.78, 1.0): more green, less red.
      await panel.getByText("Lower core").click();
      const before = band(hidden, half(hidden), hidden.bottom, left).mean;
      const selected = await waitFor("the lower part tinted", async () => {
        const p = await picture("cad-assembly-selected");
        const after = band(p, half(p), p.bottom, left).mean;
        return after[1] - before[1] > 30 && before[0] - after[0] > 20 ? p : null;
      });
      assert.ok(band(selected, selected.top, half(selected), left).share < 0.002, "the hidden part stays hidden");

      // Alt+wheel walks the picks under the pointer. From steeply above, a ray through the middle
      // meets both parts: the walk's second step hovers the lower part and hides the upper one.
      await panel.getByTestId("cad-node-visibility-upper").click();
      await waitFor("the upper part shown again", async () => band(await picture("cad-assembly-shown"), 56, half(hidden), left).share > 0.02);
      const canvas = page.getByTestId("cad-assembly-viewport").locator("canvas");
      const box = await canvas.boundingBox();
      const middle = [box.x + box.width / 2, box.y + box.height / 2];
      const walkAt = async () => {
        await page.mouse.move(...middle);
        await page.keyboard.down("Alt");
        await page.mouse.wheel(0, 80);
        await page.keyboard.up("Alt");
        return page.getByTestId("cad-assembly-viewport").getAttribute("data-walk");
      };
      // A drag from the empty middle column, starting near the top (downwards) or the bottom (upwards).
      const orbit = async (dy) => {
        const y0 = dy > 0 ? box.y + 60 : box.y + box.height - 60;
        await page.mouse.move(middle[0], y0);
        await page.mouse.down();
        for (let k = 1; k <= 6; k++) await page.mouse.move(middle[0], y0 + (dy * k) / 6);
        await page.mouse.up();
      };
      // A quarter of the height is 45°: one way leads from 28° above the horizon to 73°.
      await orbit(box.height / 4);
      let walk = await walkAt();
      if (walk !== "1/2") {
        await page.keyboard.press("Escape");
        await orbit(-box.height / 2);
        walk = await walkAt();
      }
      assert.equal(walk, "1/2", "the walk starts on the nearer of two parts");
      const front = await picture("cad-assembly-walk-front");
      await page.keyboard.down("Alt");
      await page.mouse.wheel(0, 80);
      await page.keyboard.up("Alt");
      await waitFor("the walk on the lower part", async () => (await page.getByTestId("cad-assembly-viewport").getAttribute("data-walk")) === "2/2");
      await waitFor("the upper part hidden by the walk", async () => changed(front, await picture("cad-assembly-walk-back"), 56, front.height - 36, left) > 0.01);
      await page.keyboard.press("Escape");
      await waitFor("the walk cleared", async () => (await page.getByTestId("cad-assembly-viewport").getAttribute("data-walk")) === "");

      // The orientation cube: its +Z face looks down the axis the parts are stacked on, so the upper
      // part covers the lower one and the picture changes.
      const cube = page.getByTestId("cad-viewport-orientation");
      await cube.waitFor(LONG);
      const beforeTurn = await picture("cad-assembly-before-cube");
      await cube.getByRole("button", { name: "Switch to FRONT view" }).click();
      await waitFor("the view turned by the cube", async () => changed(beforeTurn, await picture("cad-assembly-cube"), 56, beforeTurn.height - 36, left) > 0.02);
      assert.deepEqual(
        consoleLines.filter((l) => l.startsWith("error") || l.startsWith("pageerror")),
        [],
      );
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-assembly-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });

  test("a failed resource request shows its error with a retry, which draws the parts", async () => {
    let failures = 0;
    const { context, page, consoleLines } = await fixturePage((resource) => (resource === "meshes/part.bin" && failures++ === 0 ? 500 : null));
    try {
      const note = page.getByTestId("cad-viewport-note");
      await note.getByText("CAD resource request failed: HTTP 500").waitFor(LONG);
      await page.locator('[data-testid="cad-assembly-viewport"][data-state="failed"]').waitFor(LONG);
      await page.getByTestId("project-workspace").screenshot({ path: screenshotPath("cad-assembly-retry") });
      await note.getByTestId("cad-viewport-retry").click();
      await page.locator('[data-testid="cad-assembly-viewport"][data-state="ready"][data-shown="2"]').waitFor(LONG);
      assert.equal(await note.count(), 0, "the error is gone");
      assert.equal(failures, 2, "the buffer was asked for again");
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-assembly-retry-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
