// An area pick sees only what is drawn in front: two cubes one behind the
// other, seen down their common axis in a scope session of an empty
// Dirichlet boundary; Ctrl and a drag over both take the front cube's top
// face alone, not the faces behind it whose centres fall in the rectangle.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { capacitorProject, capacitorStudy, editPickedScope, emptyPickedBoundary, openProject, savedPickedMembers } from "./capacitor.mjs";
import { STACKED_TOP_FACE, stackedCubesPrbmsh } from "./fixtureMesh.mjs";
import { areaDrag, installedToolArgs, screenshotPath, suiteResources, waitFor } from "./harness.mjs";
import { steadyModel } from "./testFile.mjs";

// The preview tool turns the mesh into the viewport's pictures.
const env = suiteResources({ backendArgs: installedToolArgs() });

/** Air in both cubes and one empty Dirichlet boundary to fill. */
function emptyBoundaryStudy(generation) {
  const study = capacitorStudy(generation);
  study.params.model.dimension = 3;
  study.params.assignments.boundaries = [emptyPickedBoundary(generation)];
  return study;
}

describe("area picks and depth", () => {
  test("a drag over two stacked cubes takes the front cube's visible face only", async () => {
    const { projectId, simulationId } = await capacitorProject(env, ["Mag_E"], { mesh: stackedCubesPrbmsh(), dimension: 3, study: emptyBoundaryStudy });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      const field = await editPickedScope(page, consoleLines, "area-pick-depth-not-ready");
      // Down the z axis: the front cube's top face covers the back cube.
      await page.locator('[data-cube-target="FRONT"]').click();
      const canvas = page.getByTestId("viewport-canvas");
      const square = (r) => Math.abs(r.right - r.left - (r.bottom - r.top)) <= 4 && r.right - r.left > 100;
      const { rect, box, scale } = await steadyModel(page, canvas, "a steady face-on picture", square);
      await canvas.screenshot({ path: screenshotPath("area-pick-depth-front") });
      const saved = () => savedPickedMembers(env, projectId, simulationId);
      // From outside the square's top left corner to past its bottom right: every face's centre is inside.
      const margin = 30;
      const a = { x: box.x + rect.left / scale - margin, y: box.y + rect.top / scale - margin };
      const b = { x: box.x + rect.right / scale + margin, y: box.y + rect.bottom / scale + margin };
      assert.equal(await areaDrag(page, page, a, b, ["Control"]), "add");
      await waitFor("the front face in the scope", async () => JSON.stringify(await saved()) === JSON.stringify([STACKED_TOP_FACE]));
      await page.screenshot({ path: screenshotPath("area-pick-depth-picked") });
      assert.equal(await field.getByTestId("scope-members").locator("li").count(), 1);
    } catch (error) {
      await page.screenshot({ path: screenshotPath("area-pick-depth-failed") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
