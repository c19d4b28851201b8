// The scan panels of the "Parameter scan" block through the real backend:
// a parameter scan of the capacitor's permittivity submits one solved job per
// value (runnex on one rank); a geometry scan of a box's size copies the
// geometry per point, commits the point's size to the copy's CAD document,
// makes and meshes (gmsh) one simulation per point and stops at the review of
// a study without materials, the copies and simulations left in place.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { describe, test } from "node:test";
import { capacitorApi, capacitorProject, LONG, openProject } from "./capacitor.mjs";
import { installedToolArgs, keepEnglishScreenshot, screenshotPath, suiteResources, waitFor } from "./harness.mjs";

process.env.APP_MESHER_PATH = "/usr/bin/gmsh";
const env = suiteResources({ backendArgs: installedToolArgs() });
const api = capacitorApi(env);

/** Opens the project with the simulation active and its "Parameter scan" block shown. */
async function openScans(projectId, simulationName) {
  const opened = await openProject(env, projectId);
  const { page } = opened;
  await page.getByTestId("workflow-sidebar").getByRole("button", { name: simulationName, exact: true }).click();
  await page.getByTestId("tree-node-parameter-scan").click();
  return opened;
}

describe("scan panels against the real backend", () => {
  test("a parameter scan of the permittivity over 1 and 2 submits two jobs named after their points, both solved", async () => {
    const { projectId, simulationId } = await capacitorProject(env);
    const { context, page, consoleLines } = await openScans(projectId, "plates");
    try {
      const panel = page.getByTestId("parameter-scan-panel");
      await panel.waitFor(LONG);
      await panel.getByLabel("Parameter").selectOption({ label: "Air · eps_r [1]" });
      await panel.getByRole("button", { name: "Add target" }).click();
      await panel.getByText("1. Air · eps_r [1]").waitFor(LONG);
      const values = panel.getByRole("textbox", { name: "Values" });
      await values.fill("1, 2");
      await values.blur();
      await panel.getByText("Planned runs 2 · Submitted 0").waitFor(LONG);
      await keepEnglishScreenshot(page, "scan-parameter");
      await panel.getByRole("button", { name: "Run scan" }).click();
      await panel.getByText("Planned runs 2 · Submitted 2").waitFor(LONG);
      const jobs = await waitFor(
        "both scan jobs solved",
        async () => {
          const views = await api(`/projects/${projectId}/simulations/${simulationId}/job-views`);
          const list = Array.isArray(views) ? views : (views?.views ?? views?.jobs ?? []);
          if (list.some((v) => v.status === "FAILED" || v.status === "CANCELED")) throw new Error(`a scan job failed: ${JSON.stringify(list.map((v) => [v.job?.name, v.status]))}`);
          return list.length === 2 && list.every((v) => v.status === "DONE") ? list : null;
        },
        180_000,
      );
      assert.deepEqual(jobs.map((v) => v.job.name.replace(/^.* (\d\/2) · /, "$1 · ")).sort(), ["1/2 · air.eps_r=1", "2/2 · air.eps_r=2"]);
      // The scan is stored with the study.
      const authoring = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`);
      assert.deepEqual(authoring.params.scan.axes, [{ target: { kind: "material", id: "air", property: "eps_r" }, values: [1, 2] }]);
      assert.deepEqual(consoleLines.filter((l) => l.startsWith("pageerror")), []);
    } catch (error) {
      await page.screenshot({ path: screenshotPath(`scan-failure-${Date.now()}`) });
      throw error;
    } finally {
      await context.close();
    }
  });

  test("a geometry scan of a box's size over 10 and 15 mm makes a meshed copy and simulation per point, each stopped for review", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Box scan" }) });
    const empty = await api(`/projects/${projectId}/cad-document`);
    const box = { id: randomUUID(), kind: "box", name: "Block", origin: [0, 0, 0], size: [20, 20, 20] };
    await api(`/projects/${projectId}/cad-document`, { method: "POST", body: JSON.stringify({ version: empty.document.version, action: "commit", operations: [box], regions: [] }) });
    const geometry = await waitFor("the box in the library", async () => {
      const library = await api(`/projects/${projectId}/geometry`);
      return library?.items?.find((i) => i.generation) ?? null;
    });
    const made = await api(`/projects/${projectId}/simulations`, {
      method: "POST",
      body: JSON.stringify({ name: "block", source_kind: "geometry", geometry_id: geometry.id, problem_type: "es", dimension: 3 }),
    });
    const simulationId = made.simulation_id ?? made.simulation?.simulation_id;
    const { context, page, consoleLines } = await openScans(projectId, "block");
    try {
      const panel = page.getByTestId("geometry-scan-panel");
      await panel.waitFor(LONG);
      await panel.getByLabel("Target").selectOption({ label: "Block · Size X [mm]" });
      await panel.getByRole("button", { name: "Add target" }).click();
      await panel.getByText("1. Block · Size X [mm]").waitFor(LONG);
      const values = panel.getByRole("textbox", { name: "Values" });
      await values.fill("10, 15");
      await values.blur();
      await panel.getByText("Planned runs 2").waitFor(LONG);
      await keepEnglishScreenshot(page, "scan-geometry");
      await panel.getByRole("button", { name: "Create scan simulations" }).click();
      const lines = panel.locator("ol li");
      await waitFor(
        "both points at their review",
        async () => {
          const text = await lines.allInnerTexts();
          if (text.some((l) => /Scan failed|failed/i.test(l))) throw new Error(text.join(" | "));
          return text.length === 2 && text.every((l) => l.includes("Review the scan before running")) ? text : null;
        },
        240_000,
      );
      await keepEnglishScreenshot(page, "scan-geometry-done");
      // One simulation per point, named after it, on its own copy whose size is the point's.
      const list = await api(`/projects/${projectId}/simulations`);
      const simulations = (Array.isArray(list) ? list : (list?.simulations ?? [])).filter((s) => s.simulation_id !== simulationId);
      assert.deepEqual(simulations.map((s) => s.name).sort(), ["block · 1/2 · 10", "block · 2/2 · 15"]);
      const sizes = [];
      for (const s of simulations) {
        assert.notEqual(s.geometry?.geometry_id, geometry.id);
        const document = await api(`/projects/${projectId}/cad-document?geometry_id=${encodeURIComponent(s.geometry.geometry_id)}`);
        sizes.push(document.document.history[document.document.cursor][0].size);
        const authoring = await api(`/projects/${projectId}/simulations/${s.simulation_id}/authoring`);
        assert.ok(authoring.mesh?.active, `${s.name} has a mesh`);
        assert.equal(authoring.params.geometry_scan, undefined);
      }
      assert.deepEqual(sizes.sort((a, b) => a[0] - b[0]), [[10, 20, 20], [15, 20, 20]]);
      assert.deepEqual(consoleLines.filter((l) => l.startsWith("pageerror")), []);
    } catch (error) {
      await page.screenshot({ path: screenshotPath(`scan-failure-${Date.now()}`) });
      throw error;
    } finally {
      await context.close();
    }
  });
});
