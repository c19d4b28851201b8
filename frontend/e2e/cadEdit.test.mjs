// The CAD editing road through the real backend and the geometry worker
// (formwright): an empty project's geometry editor creates a box, which the
// edit view draws; the move tool's Z arrow is dragged and the picture shows
// the box moved up; saving stores the history (box, move) as the project's CAD
// document, and the editor's version follows the stored one.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import { BACKGROUND, capacitorApi, LONG, openProject } from "./capacitor.mjs";
import { decodePng, installedToolArgs, keepEnglishScreenshot, keepFrenchScreenshot, screenshotPath, suiteResources, waitFor } from "./harness.mjs";

const env = suiteResources({ backendArgs: installedToolArgs() });
const api = capacitorApi(env);

const isBackground = (d, i) => Math.abs(d[i] - BACKGROUND[0]) + Math.abs(d[i + 1] - BACKGROUND[1]) + Math.abs(d[i + 2] - BACKGROUND[2]) <= 60;
/** Pixels far from the background that are blue-ish (the box's #4f7ca6 shaded), and their mean x. */
function boxPixels({ width, height, data }) {
  const isBox = (x, y) => {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const i = (y * width + x) * 4;
    return !isBackground(data, i) && data[i] < 150 && data[i + 2] > data[i] + 40;
  };
  let n = 0;
  let sx = 0;
  let sy = 0;
  const inner = [];
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (!isBox(x, y)) continue;
      n++;
      sx += x;
      sy += y;
      // Deep inside a face: its neighbours 8 px away are the box too.
      if (isBox(x - 8, y) && isBox(x + 8, y) && isBox(x, y - 8) && isBox(x, y + 8)) inner.push([x, y]);
    }
  }
  const inside = inner.length ? inner[Math.floor(inner.length / 2)] : null;
  return { share: n / (width * height), meanX: sx / Math.max(1, n), meanY: sy / Math.max(1, n), inside };
}
/** Pixels off the background whose neighbours 2 px away are too: bodies, not grid lines or labels. */
function solidMask({ width, height, data }) {
  const off = (x, y) => x >= 0 && y >= 0 && x < width && y < height && !isBackground(data, (y * width + x) * 4);
  const mask = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) mask[y * width + x] = off(x, y) && off(x - 2, y) && off(x + 2, y) && off(x, y - 2) && off(x, y + 2) ? 1 : 0;
  return mask;
}
function changed(a, b) {
  let n = 0;
  for (let i = 0; i < a.data.length; i += 4) if (Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]) > 24) n++;
  return n / (a.width * a.height);
}

describe("CAD editing through the real backend", () => {
  test("an empty project's editor creates a box, the move arrow drags it up along Z, and saving stores box and move", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Editing" }) });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByRole("button", { name: "Source geometry" }).click();
      const open = page.getByTestId("cad-editor-open");
      await open.waitFor(LONG);
      assert.equal(await open.innerText(), "New CAD geometry");
      await open.click();
      const editor = page.getByTestId("geometry-editor");
      await editor.waitFor(LONG);
      const view = page.getByTestId("cad-edit-view");
      await view.locator("canvas").waitFor(LONG);
      await page.getByText("Start from a solid").waitFor(LONG);
      assert.match(await page.getByTestId("cad-grid-caption").innerText(), /^XY reference grid · \d/);
      await keepEnglishScreenshot(page, "cad-edit-empty");

      // A box from the ribbon: the backend evaluates it and the view draws it.
      await page.locator('[data-tool="box"]').click();
      await page.getByTestId("cad-operation-form").waitFor(LONG);
      const picture = async (name) => {
        await page.screenshot({ path: screenshotPath(name) });
        return decodePng(page, await view.locator("canvas").screenshot());
      };
      await page.getByTestId("cad-editor-status").getByText("Preview ready: keep editing or save").waitFor(LONG);
      const drawn = await waitFor("the box drawn", async () => {
        const p = await picture("cad-edit-box");
        return boxPixels(p).share > 0.02 ? p : null;
      });

      // The move tool: the box is picked in the view, then its X arrow dragged.
      await page.locator('[data-tool="translate"]').click();
      await page.getByTestId("cad-transform-card").waitFor(LONG);
      // The card takes the properties panel's place: the canvas widens, so the box is found again.
      const canvasBox = await view.locator("canvas").boundingBox();
      const before = await waitFor("the box drawn in the wider canvas", async () => {
        const p = await picture("cad-edit-move-start");
        return p.width === Math.round(canvasBox.width) && boxPixels(p).inside ? p : null;
      });
      const shown = boxPixels(before);
      await waitFor("the box picked as move target", async () => {
        await page.mouse.click(canvasBox.x + shown.inside[0], canvasBox.y + shown.inside[1]);
        return (await view.getAttribute("data-handle")) === "translate:[0,0,0]";
      });
      const tip = await waitFor("the handle placed", async () => {
        const text = await view.getAttribute("data-handle-tip");
        return text ? text.split(",").map(Number) : null;
      });
      // The Z arrow points up, clear of the move card at the top right.
      const xButton = await page.getByRole("button", { name: "Move along Z" }).boundingBox();
      const end = [xButton.x + xButton.width / 2 - canvasBox.x, xButton.y + xButton.height / 2 - canvasBox.y];
      // The arrow runs from the tip to 0.8 of the way to its axis button; grab it in the middle.
      const grab = [tip[0] + (end[0] - tip[0]) * 0.4, tip[1] + (end[1] - tip[1]) * 0.4];
      const along = [end[0] - tip[0], end[1] - tip[1]];
      const length = Math.hypot(...along);
      await page.mouse.move(canvasBox.x + grab[0], canvasBox.y + grab[1]);
      await page.mouse.down();
      for (let k = 1; k <= 10; k++) await page.mouse.move(canvasBox.x + grab[0] + (along[0] / length) * 16 * k, canvasBox.y + grab[1] + (along[1] / length) * 16 * k);
      await page.mouse.up();
      const value = await waitFor("the drag ended with a Z offset", async () => {
        const handle = await view.getAttribute("data-handle");
        const m = /^translate:\[0,0,([^,\]]+)\]$/.exec(handle ?? "");
        return m && Number(m[1]) > 1 ? Number(m[1]) : null;
      });
      await page.getByText(/^ΔZ {2}\+\d+\.\d\d mm$/).waitFor(LONG);
      const moved = await waitFor("the moved box drawn", async () => {
        const p = await picture("cad-edit-moved");
        return changed(before, p) > 0.01 && boxPixels(p).meanY < shown.meanY - 10 ? p : null;
      });
      assert.ok(boxPixels(moved).share > 0.01, "the moved box is drawn");

      // Finishing and saving stores the two operations; the editor shows the stored version.
      await page.getByRole("button", { name: "Finish the operation" }).click();
      await page.getByTestId("cad-editor-save").click();
      await waitFor("the save stored", async () => (await page.getByTestId("cad-editor-status").innerText()) === "Saved");
      const stored = await api(`/projects/${projectId}/cad-document`);
      const history = stored.document.history[stored.document.cursor];
      assert.deepEqual(history.map((op) => op.kind), ["box", "translate"]);
      assert.ok(history[1].offset[0] === 0 && history[1].offset[1] === 0 && Math.abs(history[1].offset[2] - value) < 1e-9, JSON.stringify(history[1]));
      assert.equal(await page.getByTestId("cad-editor-version").innerText(), `Version ${stored.document.version}`);
      await keepEnglishScreenshot(page, "cad-edit-saved");

      // The geometry check of all bodies: the moved box is a valid solid without small features.
      await page.getByRole("button", { name: "Geometry check", exact: true }).click();
      const check = page.getByTestId("cad-geometry-check");
      await check.getByRole("button", { name: "Check the geometry" }).click();
      await check.getByText("1 object checked; 0 findings.").waitFor(LONG);
      await check.getByText("The geometry is valid; no opening and no small feature below the current thresholds.").waitFor(LONG);
      await keepEnglishScreenshot(page, "cad-edit-check");

      // The orientation cube's +Z face looks down on the model: the picture changes.
      const side = await decodePng(page, await view.locator("canvas").screenshot());
      await page.getByTestId("cad-edit-orientation").getByRole("button", { name: "Switch to FRONT view" }).click();
      await waitFor("the view from above", async () => {
        await page.screenshot({ path: screenshotPath("cad-edit-top") });
        return changed(side, await decodePng(page, await view.locator("canvas").screenshot())) > 0.05;
      });

      // A second box at the origin lies under the moved one: from above, Alt+wheel walks from the
      // upper box to the lower one, drawing the upper one see-through.
      await page.locator('[data-tool="box"]').click();
      await page.getByTestId("cad-editor-status").getByText("Preview ready: keep editing or save").waitFor(LONG);
      const above = await waitFor("both boxes drawn from above", async () => {
        const p = await decodePng(page, await view.locator("canvas").screenshot());
        return boxPixels(p).inside ? p : null;
      });
      const canvasNow = await view.locator("canvas").boundingBox();
      const spot = boxPixels(above).inside;
      await page.mouse.move(canvasNow.x + spot[0], canvasNow.y + spot[1]);
      const notch = async () => {
        await page.keyboard.down("Alt");
        await page.mouse.wheel(0, 80);
        await page.keyboard.up("Alt");
      };
      await notch();
      await waitFor("the walk on the upper box", async () => (await view.getAttribute("data-walk")) === "1/2");
      const upper = await decodePng(page, await view.locator("canvas").screenshot());
      await notch();
      await waitFor("the walk on the lower box", async () => (await view.getAttribute("data-walk")) === "2/2");
      await waitFor("the upper box see-through", async () => {
        await page.screenshot({ path: screenshotPath("cad-edit-walk") });
        return changed(upper, await decodePng(page, await view.locator("canvas").screenshot())) > 0.01;
      });
      await page.keyboard.press("Escape");
      await waitFor("the walk cleared", async () => (await view.getAttribute("data-walk")) === "");

      // An orbit drag pressed on the box turns about the surface point under the press: the
      // rotation-centre marker shows there, stays on that pixel, and goes again.
      const marker = view.getByTestId("cad-rotation-centre");
      await marker.waitFor({ state: "hidden", ...LONG });
      const press = [canvasNow.x + spot[0], canvasNow.y + spot[1]];
      await page.mouse.move(press[0], press[1]);
      await page.mouse.down();
      for (let k = 1; k <= 6; k++) await page.mouse.move(press[0] + 10 * k, press[1] + 4 * k);
      const markerBox = await marker.boundingBox();
      await page.mouse.up();
      assert.ok(markerBox, "the rotation-centre marker shows while orbiting");
      const centre = [markerBox.x + markerBox.width / 2, markerBox.y + markerBox.height / 2];
      assert.ok(Math.hypot(centre[0] - press[0], centre[1] - press[1]) < 4, `marker at ${centre}, press at ${press}`);
      await page.screenshot({ path: screenshotPath("cad-edit-orbit") });
      await marker.waitFor({ state: "hidden", ...LONG });
      assert.deepEqual(
        consoleLines.filter((l) => l.startsWith("error") || l.startsWith("pageerror")),
        [],
      );
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-edit-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });

  test("on the French page the editor, its box form and the view's markers show no Chinese", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Édition" }) });
    const { context, page, consoleLines } = await openProject(env, projectId, { language: "fr" });
    try {
      await page.getByRole("button", { name: "Géométrie source" }).click();
      const open = page.getByTestId("cad-editor-open");
      await open.waitFor(LONG);
      assert.equal(await open.innerText(), "Nouvelle géométrie CAO");
      await open.click();
      const view = page.getByTestId("cad-edit-view");
      await view.locator("canvas").waitFor(LONG);
      await page.getByText("Commencez par un solide").waitFor(LONG);
      assert.match(await page.getByTestId("cad-grid-caption").innerText(), /^Grille de référence XY · \d/);
      // The markers are hidden until used; their texts are already in French.
      assert.deepEqual(
        [await view.getByTestId("cad-rotation-centre").textContent(), await view.getByTestId("cad-circle-centre").textContent()],
        ["Centre de rotation", "Centre · cliquez l’arête circulaire pour aligner"],
      );
      await keepFrenchScreenshot(page, "cad-edit-empty-fr");
      await page.locator('[data-tool="box"]').click();
      await page.getByTestId("cad-operation-form").waitFor(LONG);
      await page.getByTestId("cad-editor-status").getByText("Aperçu prêt : continuez ou enregistrez").waitFor(LONG);
      await keepFrenchScreenshot(page, "cad-edit-box-fr");
      // The longer French labels shorten the title; every header button stays whole in the window.
      const width = page.viewportSize().width;
      for (const name of ["Retour au projet", "Exporter le modèle", "Enregistrer et revenir"]) {
        const box = await page.getByRole("button", { name, exact: true }).boundingBox();
        assert.ok(box && box.x >= 0 && box.x + box.width <= width, `${name}: ${JSON.stringify(box)} in ${width}`);
      }
      assert.deepEqual(
        consoleLines.filter((l) => l.startsWith("error") || l.startsWith("pageerror")),
        [],
      );
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-edit-fr-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });

  test("a 2-D model's editor draws a rectangle on the canvas: the closed profile becomes a region the backend builds, saved as a planar face", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Plate" }) });
    await api(`/projects/${projectId}/geometry/models`, { method: "POST", body: JSON.stringify({ name: "Plate", model_dimension: 2 }) });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByRole("button", { name: "Source geometry" }).click();
      const open = page.getByTestId("cad-editor-open");
      await open.waitFor(LONG);
      await open.click();
      await page.getByTestId("geometry-editor").getByText("2-D geometry editing").waitFor(LONG);
      await page.getByText("Start from a 2-D region").waitFor(LONG);
      await page.getByRole("button", { name: "Rectangle", exact: true }).click();
      const layer = page.getByTestId("cad-planar-draw");
      await layer.waitFor(LONG);
      await layer.getByText("Drag on the canvas, or click two points").waitFor(LONG);
      const box = await layer.boundingBox();
      const view = page.getByTestId("cad-edit-view");
      const before = await decodePng(page, await view.locator("canvas").screenshot());
      // A drag across the middle of the canvas.
      const [x0, y0, x1, y1] = [box.x + box.width * 0.35, box.y + box.height * 0.6, box.x + box.width * 0.6, box.y + box.height * 0.35];
      await page.mouse.move(x0, y0);
      await page.mouse.down();
      for (let k = 1; k <= 8; k++) await page.mouse.move(x0 + ((x1 - x0) * k) / 8, y0 + ((y1 - y0) * k) / 8);
      await page.mouse.up();
      await layer.getByText("Outline made", { exact: true }).waitFor(LONG);
      await page.getByTestId("cad-planar-status").getByText(/Outline made: enter exact sizes at the right/).waitFor(LONG);
      await page.getByTestId("cad-editor-status").getByText("Preview ready: keep editing or save").waitFor(LONG);
      const drawn = await waitFor("the region drawn", async () => {
        await page.screenshot({ path: screenshotPath("cad-edit-planar") });
        const p = await decodePng(page, await view.locator("canvas").screenshot());
        return changed(before, p) > 0.02 && boxPixels(p).share > 0.02 ? p : null;
      });
      assert.ok(drawn);
      // The drawn rectangle's size fields: a wider width rebuilds the rectangle.
      const widthField = page.getByRole("textbox", { name: "Width (mm)" });
      const drawnWidth = Number(await widthField.inputValue());
      assert.ok(drawnWidth >= 1, String(drawnWidth));
      await widthField.fill(String(drawnWidth + 5));
      await widthField.blur();
      await page.getByTestId("cad-editor-status").getByText("Preview ready: keep editing or save").waitFor(LONG);
      await keepEnglishScreenshot(page, "cad-edit-planar-width");
      await layer.getByRole("button", { name: "Finish drawing" }).click();
      await layer.waitFor({ state: "detached", ...LONG });
      await page.getByTestId("cad-editor-save").click();
      await waitFor("the save stored", async () => (await page.getByTestId("cad-editor-status").innerText()) === "Saved");
      const stored = await api(`/projects/${projectId}/cad-document`);
      const [face] = stored.document.history[stored.document.cursor];
      assert.equal(face.kind, "planar_face");
      assert.equal(face.profile.kind, "polygon");
      const [[ax, ay], [bx], [, cy]] = face.profile.points;
      assert.ok(bx - ax === drawnWidth + 5 && cy - ay >= 1, JSON.stringify(face.profile.points));
      // Snapped to the 1 mm grid.
      assert.ok(face.profile.points.flat().every((v) => Number.isInteger(v)), JSON.stringify(face.profile.points));
      await page.screenshot({ path: screenshotPath("cad-edit-planar-saved") });
      assert.deepEqual(
        consoleLines.filter((l) => l.startsWith("error") || l.startsWith("pageerror")),
        [],
      );
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-edit-planar-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });

  test("a cylinder's bottom circle is aligned to a plate's hole: the rim's centre marker shows while hovering, a click moves the pin onto the hole", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Pin and plate" }) });
    // A pin standing on the origin and a 20 × 20 × 5 plate with a hole of radius 3 through (−30, 0), left of the move card.
    const operations = [
      { id: "pin", kind: "cylinder", name: "pin", origin: [0, 0, 0], axis: [0, 0, 1], radius: 2, height: 10 },
      { id: "plate", kind: "box", name: "plate", origin: [-40, -10, 0], size: [20, 20, 5] },
      { id: "bore", kind: "cylinder", name: "bore", origin: [-30, 0, -1], axis: [0, 0, 1], radius: 3, height: 7 },
      { id: "holed", kind: "subtract", name: "holed", target: "plate", tool: "bore" },
    ];
    const current = await api(`/projects/${projectId}/cad-document`);
    await api(`/projects/${projectId}/cad-document`, { method: "POST", body: JSON.stringify({ action: "commit", version: current?.document?.version ?? 0, geometry_id: current?.document?.geometry_id, operations }) });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByRole("button", { name: "Source geometry" }).click();
      const open = page.getByTestId("cad-editor-open");
      await open.waitFor(LONG);
      await open.click();
      const view = page.getByTestId("cad-edit-view");
      await view.locator("canvas").waitFor(LONG);
      await page.getByTestId("cad-editor-status").getByText("Saved").waitFor(LONG);
      const frames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      // From above: the plate with its see-through hole, the pin beside it.
      const side = await decodePng(page, await view.locator("canvas").screenshot());
      await page.getByTestId("cad-edit-orientation").getByRole("button", { name: "Switch to FRONT view" }).click();
      await waitFor("the view from above", async () => changed(side, await decodePng(page, await view.locator("canvas").screenshot())) > 0.05);
      // The move tool: its card takes the properties panel's place, so the canvas is measured after it opens.
      await page.locator('[data-tool="translate"]').click();
      await page.getByTestId("cad-transform-card").waitFor(LONG);
      // The canvas widens as the properties panel goes and the view redraws at the new size: the picture is
      // measured once the box and the pixels have stayed the same over three shots two frames apart.
      let last = null;
      let same = 0;
      const { box: canvas, shot: above } = await waitFor("a steady picture of the wider canvas", async () => {
        await frames();
        const box = await view.locator("canvas").boundingBox();
        const shot = await decodePng(page, await view.locator("canvas").screenshot());
        const wide = (await page.getByTestId("cad-properties").count()) === 0;
        const unchanged =
          last && ["x", "y", "width", "height"].every((k) => last.box[k] === box[k]) && last.shot.width === shot.width && last.shot.height === shot.height && changed(last.shot, shot) === 0;
        same = wide && unchanged ? same + 1 : 0;
        last = { box, shot };
        return same >= 2 ? last : null;
      });
      await page.screenshot({ path: screenshotPath("cad-edit-circle-above") });
      // Solid pixels: off the background with their neighbours 2 px away (grid lines and labels are thinner),
      // left of the move card (the plate lies there).
      const solid = solidMask(above);
      const cardBox = await page.getByTestId("cad-transform-card").boundingBox();
      const width = Math.min(above.width, Math.floor(cardBox.x - canvas.x) - 4);
      const { height } = above;
      const firstX = new Array(height).fill(Infinity);
      const lastX = new Array(height).fill(-Infinity);
      const firstY = new Array(width).fill(Infinity);
      const lastY = new Array(width).fill(-Infinity);
      for (let y = 0; y < height; y++)
        for (let x = 0; x < width; x++)
          if (solid[y * above.width + x]) {
            firstX[y] = Math.min(firstX[y], x);
            lastX[y] = Math.max(lastX[y], x);
            firstY[x] = Math.min(firstY[x], y);
            lastY[x] = Math.max(lastY[x], y);
          }
      let [hx, hy, hn] = [0, 0, 0];
      for (let y = 0; y < height; y++)
        for (let x = 0; x < width; x++)
          if (!solid[y * above.width + x] && firstX[y] < x && x < lastX[y] && firstY[x] < y && y < lastY[x]) {
            hx += x;
            hy += y;
            hn++;
          }
      assert.ok(hn > 20, `the hole seen from above (${hn} pixels)`);
      const hole = [canvas.x + hx / hn, canvas.y + hy / hn];
      // The pin picked by its row in the model structure.
      await page.getByTestId("cad-entity-list").getByRole("button", { name: "pin", exact: true }).click();
      await waitFor("the pin the move's target", async () => (await view.getAttribute("data-handle")) === "translate:[0,0,0]");
      const card = page.getByTestId("cad-transform-card");
      await card.getByRole("button", { name: "Align the centre to a hole" }).click();
      await page.getByTestId("cad-editor-status").getByText("Click the circular edge of the target hole: the reference centre moves there").waitFor(LONG);
      const marker = view.getByTestId("cad-circle-centre");
      // Outward from the hole's middle, either way, until the top rim (z = 5) is under the pointer.
      let rim = null;
      for (let r = 0; r < 80 && !rim; r++) {
        for (const at of [[hole[0] + r, hole[1]], [hole[0] - r, hole[1]]]) {
          await page.mouse.move(at[0], at[1]);
          await frames();
          const seen = await marker.getAttribute("data-center");
          if (seen === "-30,0,5" && (await marker.isVisible())) {
            rim = at;
            break;
          }
        }
      }
      assert.ok(rim, "the hole's top rim hovered");
      assert.match(await marker.innerText(), /Centre · click the circular edge to align/);
      const markerBox = await marker.boundingBox();
      const cross = [markerBox.x + markerBox.width / 2, markerBox.y + markerBox.height / 2];
      assert.ok(Math.hypot(cross[0] - hole[0], cross[1] - hole[1]) < 6, `the crosshair at ${cross}, the hole's middle at ${hole}`);
      const before = await decodePng(page, await view.locator("canvas").screenshot());
      await keepEnglishScreenshot(page, "cad-edit-circle-marker");
      await page.mouse.click(...rim);
      await waitFor("the pin moved onto the rim", async () => (await view.getAttribute("data-handle")) === "translate:[-30,0,5]");
      await card.getByText("Positive direction: 0.000 / 0.000 / 1.000; negative goes the other way.").waitFor(LONG);
      // Two millimetres into the hole along the rim's axis.
      const depth = card.getByRole("textbox", { name: "Axial offset (mm)" });
      await depth.fill("-2");
      await depth.blur();
      await waitFor("the pin sunk into the hole", async () => (await view.getAttribute("data-handle")) === "translate:[-30,0,3]");
      await waitFor("the moved pin drawn", async () => {
        await page.screenshot({ path: screenshotPath("cad-edit-circle-aligned") });
        return changed(before, await decodePng(page, await view.locator("canvas").screenshot())) > 0.002;
      });
      await page.getByRole("button", { name: "Finish the operation" }).click();
      await page.getByTestId("cad-editor-save").click();
      await waitFor("the save stored", async () => (await page.getByTestId("cad-editor-status").innerText()) === "Saved");
      const stored = await api(`/projects/${projectId}/cad-document`);
      const history = stored.document.history[stored.document.cursor];
      assert.deepEqual(history.at(-1), { ...history.at(-1), kind: "translate", target: "pin", offset: [-30, 0, 3] });
      assert.deepEqual(
        consoleLines.filter((l) => l.startsWith("error") || l.startsWith("pageerror")),
        [],
      );
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-edit-circle-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });

  test("widening a box that a fillet rounds breaks the fillet's edge: the user re-picks it step by step and the repaired history is saved", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Rounded block" }) });
    const operations = [
      { id: "block", kind: "box", name: "block", origin: [0, 0, 0], size: [20, 20, 20] },
      { id: "round", kind: "fillet", name: "rounded", target: "block", edges: [1], amount: 2 },
    ];
    const current = await api(`/projects/${projectId}/cad-document`);
    await api(`/projects/${projectId}/cad-document`, { method: "POST", body: JSON.stringify({ action: "commit", version: current?.document?.version ?? 0, geometry_id: current?.document?.geometry_id, operations }) });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByRole("button", { name: "Source geometry" }).click();
      const open = page.getByTestId("cad-editor-open");
      await open.waitFor(LONG);
      await open.click();
      const view = page.getByTestId("cad-edit-view");
      await view.locator("canvas").waitFor(LONG);
      const status = page.getByTestId("cad-editor-status");
      await status.getByText("Saved").waitFor(LONG);
      const picture = async (name) => {
        await page.screenshot({ path: screenshotPath(name) });
        return decodePng(page, await view.locator("canvas").screenshot());
      };
      const rounded = await waitFor("the rounded block drawn", async () => {
        const p = await picture("cad-repair-start");
        return boxPixels(p).share > 0.02 ? p : null;
      });

      // The box feature is edited: 30 mm wide. The fillet's edge no longer follows, so nothing is sent.
      await page.getByTestId("cad-feature-history").getByRole("button", { name: "1. Box", exact: true }).click();
      const form = page.getByTestId("cad-operation-form");
      await form.getByText("Edit feature").waitFor(LONG);
      const width = form.getByText("Size (mm)").locator("xpath=..").getByRole("textbox", { name: "X" });
      await width.fill("30");
      await width.blur();
      const alert = page.getByTestId("cad-editor-error");
      await alert.getByText("An upstream change broke the face or edge references of 1 downstream feature: choose it again.").waitFor(LONG);
      await keepEnglishScreenshot(page, "cad-repair-pending");
      await alert.getByRole("button", { name: "Choose them again one by one" }).click();

      // The fillet is the draft on the widened box alone: its edge is picked again in the entity list.
      await status.getByText("Choose downstream reference 1/1 again").waitFor(LONG);
      await page.getByTestId("cad-operation-form").getByText("0 edges chosen").waitFor(LONG);
      const list = page.getByTestId("cad-entity-list");
      await list.getByText("Operation input · pick the original topology here").waitFor(LONG);
      await list.getByRole("button", { name: "Expand block" }).click();
      await list.getByRole("button", { name: /^Expand Edges \(12\)$/ }).click();
      await list.getByRole("button", { name: "Edge 1", exact: true }).click();
      const confirm = page.getByRole("button", { name: "Confirm the new choice and go on" });
      await waitFor("the repaired fillet previewed", async () => (await confirm.isEnabled()) && (await page.getByTestId("geometry-editor").getAttribute("data-busy")) === "false");
      await page.getByText("Confirm the current reference, then go on to the next one.").waitFor(LONG);
      const repaired = await waitFor("the wider rounded block drawn", async () => {
        const p = await picture("cad-repair-picked");
        return changed(rounded, p) > 0.005 && boxPixels(p).share > 0.02 ? p : null;
      });
      assert.ok(boxPixels(repaired).share > boxPixels(rounded).share, "the widened block covers more of the view");
      await confirm.click();
      await status.getByText("Unsaved changes").waitFor(LONG);
      await page.getByTestId("cad-editor-save").click();
      await waitFor("the save stored", async () => (await status.innerText()) === "Saved");
      const stored = await api(`/projects/${projectId}/cad-document`);
      const [box, fillet] = stored.document.history[stored.document.cursor];
      assert.deepEqual(box.size, [30, 20, 20]);
      assert.ok(fillet.kind === "fillet" && fillet.id !== "round" && fillet.target === "block" && fillet.amount === 2, JSON.stringify(fillet));
      assert.deepEqual(fillet.edges, [1]);
      await page.screenshot({ path: screenshotPath("cad-repair-saved") });
      assert.deepEqual(
        consoleLines.filter((l) => l.startsWith("error") || l.startsWith("pageerror")),
        [],
      );
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-repair-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });

  test("the move handle's XY square drags a box in X and Y at once (with Shift on whole millimetres); its centre then moves it freely", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Plane move" }) });
    const current = await api(`/projects/${projectId}/cad-document`);
    const operations = [{ id: "block", kind: "box", name: "block", origin: [0, 0, 0], size: [20, 20, 20] }];
    await api(`/projects/${projectId}/cad-document`, { method: "POST", body: JSON.stringify({ action: "commit", version: current?.document?.version ?? 0, geometry_id: current?.document?.geometry_id, operations }) });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByRole("button", { name: "Source geometry" }).click();
      const open = page.getByTestId("cad-editor-open");
      await open.waitFor(LONG);
      await open.click();
      const view = page.getByTestId("cad-edit-view");
      await view.locator("canvas").waitFor(LONG);
      await page.getByTestId("cad-editor-status").getByText("Saved").waitFor(LONG);
      await page.locator('[data-tool="translate"]').click();
      await page.getByTestId("cad-transform-card").waitFor(LONG);
      await page.getByTestId("cad-entity-list").getByRole("button", { name: "block", exact: true }).click();
      await waitFor("the block the move's target", async () => (await view.getAttribute("data-handle")) === "translate:[0,0,0]");
      const square = await waitFor("the XY square placed", async () => {
        const planes = (await view.getAttribute("data-handle-planes")) ?? "";
        const xy = planes.split(" ").find((p) => p.startsWith("5:"));
        return xy ? xy.slice(2).split(",").map(Number) : null;
      });
      const canvas = await view.locator("canvas").boundingBox();
      const before = await decodePng(page, await view.locator("canvas").screenshot());
      await page.screenshot({ path: screenshotPath("cad-plane-move-start") });
      // Pressed in the square and dragged right and down, Shift held.
      const [x0, y0] = [canvas.x + square[0], canvas.y + square[1]];
      await page.mouse.move(x0, y0);
      await waitFor("the square hovered", async () => (await view.locator("canvas").evaluate((c) => c.style.cursor)) === "grab");
      await page.keyboard.down("Shift");
      await page.mouse.down();
      for (let k = 1; k <= 10; k++) await page.mouse.move(x0 + 6 * k, y0 + 3 * k);
      await page.mouse.up();
      await page.keyboard.up("Shift");
      const value = await waitFor("the drag ended with an X and a Y offset", async () => {
        const m = /^translate:\[([^,\]]+),([^,\]]+),([^,\]]+)\]$/.exec((await view.getAttribute("data-handle")) ?? "");
        return m && Number(m[1]) !== 0 && Number(m[2]) !== 0 ? m.slice(1, 4).map(Number) : null;
      });
      assert.equal(value[2], 0, `a plane drag keeps Z: ${value}`);
      assert.ok(value.every((v) => Number.isInteger(v)), `Shift snaps to whole millimetres: ${value}`);
      await page.getByText(/^ΔXYZ {2}-?\d+\.00 \/ -?\d+\.00 \/ 0\.00 mm$/).waitFor(LONG);
      const planeMoved = await waitFor("the moved block drawn", async () => {
        await page.screenshot({ path: screenshotPath("cad-plane-move") });
        const p = await decodePng(page, await view.locator("canvas").screenshot());
        return changed(before, p) > 0.01 ? p : null;
      });
      // The centre sphere moves freely in the view plane: dragged straight up, the block rises.
      const tip = await waitFor("the handle at the moved block", async () => {
        const text = await view.getAttribute("data-handle-tip");
        return text && !(await page.getByTestId("geometry-editor").getAttribute("data-busy")).includes("true") ? text.split(",").map(Number) : null;
      });
      const [cx, cy] = [canvas.x + tip[0], canvas.y + tip[1]];
      await page.mouse.move(cx, cy);
      await page.mouse.down();
      for (let k = 1; k <= 10; k++) await page.mouse.move(cx, cy - 5 * k);
      await page.mouse.up();
      const free = await waitFor("the free move ended higher", async () => {
        const m = /^translate:\[([^,\]]+),([^,\]]+),([^,\]]+)\]$/.exec((await view.getAttribute("data-handle")) ?? "");
        return m && Number(m[3]) > 1 ? m.slice(1, 4).map(Number) : null;
      });
      await waitFor("the raised block drawn", async () => {
        await page.screenshot({ path: screenshotPath("cad-free-move") });
        return changed(planeMoved, await decodePng(page, await view.locator("canvas").screenshot())) > 0.005;
      });
      await page.getByRole("button", { name: "Finish the operation" }).click();
      await page.getByTestId("cad-editor-save").click();
      await waitFor("the save stored", async () => (await page.getByTestId("cad-editor-status").innerText()) === "Saved");
      const stored = await api(`/projects/${projectId}/cad-document`);
      const offset = stored.document.history[stored.document.cursor].at(-1).offset;
      assert.ok(offset.every((v, i) => Math.abs(v - free[i]) < 1e-9), `${offset} stored, ${free} shown`);
      assert.deepEqual(
        consoleLines.filter((l) => l.startsWith("error") || l.startsWith("pageerror")),
        [],
      );
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-plane-move-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});

/** A BREP of one 10 mm box placed twice, at the origin and 20 mm along X: gmsh's box with a located second use. */
function placedBoxes() {
  const work = mkdtempSync(join(tmpdir(), "ombrelix-fe-instances-"));
  try {
    writeFileSync(join(work, "box.geo"), 'SetFactory("OpenCASCADE");\nBox(1) = {0, 0, 0, 10, 10, 10};\n');
    execFileSync("/usr/bin/gmsh", [join(work, "box.geo"), "-0", "-o", join(work, "box.brep")], { stdio: "ignore" });
    let text = readFileSync(join(work, "box.brep"), "utf8");
    const row = (...v) => v.map((x) => String(x).padStart(16)).join("") + " \n";
    text = text.replace("Locations 0\n", `Locations 1\n1\n${row(1, 0, 0, 20)}${row(0, 1, 0, 0)}${row(0, 0, 1, 0)}`);
    // The root compound's one solid (the shape before it) is used a second time, with location 1.
    const at = text.lastIndexOf("+2 0 *");
    assert.ok(at > 0, "gmsh's BREP ends with the compound of its solid");
    return Buffer.from(text.slice(0, at) + "+2 0 +2 1 *" + text.slice(at + 6));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

describe("the edit view's instanced bodies", () => {
  test("a source of one box placed twice is one instanced mesh of two bodies, both drawn where they are placed", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Instances" }) });
    const form = new FormData();
    form.set("file", new Blob([placedBoxes()]), "boxes.brep");
    await api(`/projects/${projectId}/geometry`, { method: "POST", body: form });
    await waitFor("the boxes in the library", async () => ((await api(`/projects/${projectId}/geometry`))?.items?.[0]?.generation ? true : null));
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByRole("button", { name: "Source geometry" }).click();
      const open = page.getByTestId("cad-editor-open");
      await open.waitFor(LONG);
      await open.click();
      const view = page.getByTestId("cad-edit-view");
      await view.locator("canvas").waitFor(LONG);
      await waitFor("one instanced mesh of the two bodies", async () => ((await view.locator("[data-instances]").getAttribute("data-instances")) === "2" ? true : null));
      // Both boxes drawn: the box-coloured columns of the canvas form two runs with a gap between.
      const runs = await waitFor("two boxes drawn apart", async () => {
        await page.screenshot({ path: screenshotPath("cad-edit-instances") });
        const p = await decodePng(page, await view.locator("canvas").screenshot());
        const mask = solidMask(p);
        const columns = Array.from({ length: p.width }, (_, x) => {
          let n = 0;
          for (let y = 0; y < p.height; y++) n += mask[y * p.width + x];
          return n;
        });
        const found = [];
        for (let x = 0; x < p.width; x++) {
          if (columns[x] < 4) continue;
          if (found.length && x - found[found.length - 1][1] <= 3) found[found.length - 1][1] = x;
          else found.push([x, x]);
        }
        const wide = found.filter(([a, b]) => b - a > 15);
        return wide.length === 2 ? wide : null;
      });
      assert.ok(runs[1][0] > runs[0][1], JSON.stringify(runs));
      assert.deepEqual(
        consoleLines.filter((l) => l.startsWith("error") || l.startsWith("pageerror")),
        [],
      );
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-edit-instances-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
