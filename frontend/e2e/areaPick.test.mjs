// An area pick in a scope session through the real backend: the imported
// capacitor (bottom plate boundary 1, top plate boundary 3) with an empty
// Dirichlet plate being edited; Ctrl and a drag over the model's top strip
// add the top plate, over its bottom strip the bottom plate, and Ctrl+Shift
// over the top strip removes the top plate again (the sides' centres lie at
// mid-height, outside both strips).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { capacitorProject, capacitorStudy, editPickedScope, emptyPickedBoundary, openProject, savedPickedMembers } from "./capacitor.mjs";
import { areaDrag, decodePng, installedToolArgs, screenshotPath, suiteResources, waitFor } from "./harness.mjs";
import { nextFrames, pixel } from "./testFile.mjs";

// The selection colour of picked lines.
const SELECTED = [20, 199, 255];
const env = suiteResources({ backendArgs: installedToolArgs() });

/** The capacitor's study with a third, empty plate to fill. */
function emptyPlateStudy(generation) {
  const study = capacitorStudy(generation);
  study.params.assignments.boundaries.push(emptyPickedBoundary(generation));
  return study;
}

describe("area picks in the viewport", () => {
  test("Ctrl and a drag add the boundaries whose centres fall in the rectangle; with Shift they are removed", async () => {
    const { projectId, simulationId } = await capacitorProject(env, ["Mag_E"], { study: emptyPlateStudy });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      const field = await editPickedScope(page, consoleLines, "area-pick-not-ready");
      const canvas = page.getByTestId("viewport-canvas");
      const members = async () => (await field.getByTestId("scope-members").locator("li").allInnerTexts().catch(() => [])).map((s) => s.split("\n")[0]);
      const saved = () => savedPickedMembers(env, projectId, simulationId);

      // The model's boundary lines on screen (the boundary preview draws them dark), once steady over three
      // shots, each two frames after the last: its right line on the canvas's middle row, then its top and
      // bottom lines in a column just inside it.
      const box = await canvas.boundingBox();
      const dark = (shot, x, y) => pixel(shot, x, y).reduce((a, b) => a + b, 0) < 250;
      let outline = null;
      let held = 0;
      await waitFor("a steady picture of the model", async () => {
        await nextFrames(page);
        const shot = await decodePng(page, await canvas.screenshot());
        const scale = shot.width / box.width;
        const row = Math.floor(shot.height / 2);
        let right = shot.width - 1 - Math.ceil(20 * scale);
        while (right > 0 && !dark(shot, right, row)) right -= 1;
        const column = right - Math.ceil(10 * scale);
        let top = row;
        while (top > 0 && !dark(shot, column, top)) top -= 1;
        let bottom = row;
        while (bottom < shot.height - 1 && !dark(shot, column, bottom)) bottom += 1;
        const next = { right: right / scale, top: top / scale, bottom: bottom / scale };
        held = outline && ["right", "top", "bottom"].every((k) => Math.abs(outline[k] - next[k]) <= 1) ? held + 1 : 0;
        outline = next;
        return held >= 2 && next.bottom - next.top > 20 && next.right > 200;
      });
      const height = outline.bottom - outline.top;
      /** A drag over a strip of the model's height (fractions from its top line), from clear of the tool rail to past the right line. */
      const drag = async (fromY, toY, modifiers) => {
        const rail = await page.locator('[data-region="tool-rail"]').boundingBox();
        const a = { x: rail.x + rail.width + 20, y: box.y + outline.top + fromY * height };
        const b = { x: box.x + outline.right + 20, y: box.y + outline.top + toY * height };
        // The rectangle is drawn while dragging, in the colour of its mode.
        return areaDrag(page, page, a, b, modifiers, async () => {
          if (modifiers.includes("Shift")) await page.screenshot({ path: screenshotPath("area-pick-remove-drag") });
        });
      };

      // The top strip holds the top plate's centre; the side boundaries' centres are at mid-height.
      assert.equal(await drag(-0.4, 0.25, ["Control"]), "add");
      await waitFor("the top plate in the scope", async () => JSON.stringify(await members()) === JSON.stringify(["Edge #3"]));
      assert.equal(await drag(0.75, 1.4, ["Control"]), "add");
      await waitFor("both plates in the scope", async () => JSON.stringify(await members()) === JSON.stringify(["Edge #1", "Edge #3"]));
      await page.screenshot({ path: screenshotPath("area-pick-both-plates") });
      // The picked plates are drawn in the selection colour (not dimmed by their dark rim, nor
      // crossed by the model's own line), the sides stay dark.
      await waitFor("the plates drawn as picked", async () => {
        const shot = await decodePng(page, await canvas.screenshot());
        const scale = shot.width / box.width;
        const x = Math.round((outline.right - 40) * scale);
        const selected = (d) => pixel(shot, x, d).every((c, i) => Math.abs(c - SELECTED[i]) <= 24);
        const near = (y) => [-3, -2, -1, 0, 1, 2].some((d) => selected(Math.round(y * scale) + d) && selected(Math.round(y * scale) + d + 1));
        return near(outline.top) && near(outline.bottom) && dark(shot, Math.round(outline.right * scale), Math.round(((outline.top + outline.bottom) / 2) * scale));
      });
      assert.equal(await drag(-0.4, 0.25, ["Control", "Shift"]), "remove");
      await waitFor("the bottom plate alone", async () => JSON.stringify(await members()) === JSON.stringify(["Edge #1"]));
      await waitFor("the scope saved", async () => JSON.stringify(await saved()) === "[1]");
    } finally {
      await context.close();
    }
  });
});
