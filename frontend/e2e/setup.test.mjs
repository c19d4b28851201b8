// The set-up road through the real backend and gmsh: a STEP box in the
// project's geometry library, a simulation of it, the mesh generated in the
// mesh panel and followed to its end, the built-in air from the material
// library bound to the box, the solver settings, and the run's client-side
// check listing the study's problems before anything is sent.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { capacitorApi, LONG, openProject } from "./capacitor.mjs";
import { screenshotPath, solverArgs, suiteResources, waitFor } from "./harness.mjs";

const GMSH = "/usr/bin/gmsh";
const work = mkdtempSync(join(tmpdir(), "ombrelix-fe-setup-"));
// The backend meshes with Debian's gmsh and reads its built-in materials from this folder.
const library = join(work, "materials");
mkdirSync(library);
writeFileSync(join(library, "air.json"), JSON.stringify({ name: "Air", sigma: 0, mu_r: 1, eps_r: 1, _meta: { category: "ambient" } }));
process.env.APP_MESHER_PATH = GMSH;
process.env.APP_MATERIALS_LIBRARY_DIR = library;
// The preview tool turns the generated mesh into the viewport's pictures.
const env = suiteResources({ backendArgs: solverArgs() });
after(() => rmSync(work, { recursive: true, force: true }));
const api = capacitorApi(env);

/** A unit box written as STEP by gmsh's OpenCASCADE kernel. */
function stepBox() {
  const geo = join(work, "box.geo");
  const step = join(work, "box.step");
  writeFileSync(geo, 'SetFactory("OpenCASCADE");\nBox(1) = {0, 0, 0, 1, 1, 1};\n');
  execFileSync(GMSH, [geo, "-0", "-o", step], { stdio: "ignore" });
  return readFileSync(step);
}

/** Waits until the page's animations (a dialog's opening) have ended. */
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));

describe("set-up against the real backend and gmsh", () => {
  test("a STEP box meshed in the mesh panel, built-in air bound to it, the solver settings, and the preflight that stops a run with an unassigned domain", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Box" }) });
    const upload = new FormData();
    upload.set("file", new Blob([stepBox()]), "box.step");
    const geometry = await api(`/projects/${projectId}/geometry`, { method: "POST", body: upload });
    const created = await api(`/projects/${projectId}/simulations`, {
      method: "POST",
      body: JSON.stringify({ name: "box", source_kind: "geometry", geometry_id: geometry.active_id, problem_type: "es", dimension: 3 }),
    });
    const simulationId = created.simulation_id ?? created.simulation?.simulation_id;

    const { context, page, consoleLines } = await openProject(env, projectId);
    await page.locator(`[data-testid="simulation-${simulationId}"] [data-testid="workflow-steps"]`).waitFor(LONG);

    // The mesh panel: no mesh yet, Gmsh as the mesher, the box as geometry source.
    await page.getByTestId("workflow-step-mesh").click();
    const panel = page.getByTestId("mesh-panel");
    await panel.waitFor(LONG);
    await panel.getByTestId("mesher-status").getByText("Gmsh").waitFor(LONG);
    assert.match(await panel.getByTestId("mesh-geometry-source").innerText(), /box\.step/);
    await page.getByText("No mesh yet").waitFor(LONG);
    assert.equal(await page.getByTestId("run-bar-mesh").innerText(), "No mesh");
    await page.screenshot({ path: screenshotPath("s1-mesh-panel") });

    // The preparation route reports the simulation's source; the geometry information the rule
    // editor picks from is not served by this backend, so the panel shows its error and offers no rule.
    const preparation = await api(`/projects/${projectId}/simulations/${simulationId}/geometry-preparation`);
    assert.equal(preparation.generated_from, geometry.items[0].source_name);
    assert.equal(preparation.geometry_generation_id, geometry.items[0].generation);
    await panel.getByTestId("mesh-preparation-error").getByText("not available in this build").waitFor({ state: "attached", ...LONG });
    await panel.getByText("Mesh preparation failed").waitFor(LONG);
    const refinement = panel.getByTestId("mesh-refinement");
    await refinement.getByTestId("mesh-rule-add").waitFor(LONG);
    assert.equal(await refinement.getByTestId("mesh-rule-add").isDisabled(), true, "no topology to pick targets from");
    await refinement.getByRole("button", { name: "Local sizes" }).click();
    await refinement.getByRole("button", { name: "Add size rule" }).waitFor(LONG);
    await refinement.scrollIntoViewIfNeeded();
    await page.screenshot({ path: screenshotPath("s1b-mesh-refinement") });

    // Manual sizing with a coarse global size keeps the mesh small; the task is followed to its end.
    await panel.getByRole("button", { name: "Manual" }).click();
    assert.equal(await panel.getByTestId("mesh-generate").isDisabled(), true, "manual sizing needs a size");
    const size = panel.getByTestId("mesh-global-size").locator("input");
    await size.fill("0.5");
    await size.blur();
    await waitFor("generation enabled", async () => !(await panel.getByTestId("mesh-generate").isDisabled()));
    await panel.getByTestId("mesh-generate").click();
    await panel.getByTestId("mesh-generation-message").getByText("Mesh generation completed").waitFor({ timeout: 120_000 });
    const card = panel.getByTestId("mesh-active-card");
    await waitFor("the mesh counts", async () => /\d+ nodes · \d+ cells/.test(await card.getByTestId("mesh-card-counts").innerText()));
    await waitFor("the calculation mesh in the run bar", async () => (await page.getByTestId("run-bar-mesh").innerText()) !== "No mesh");
    await page.screenshot({ path: screenshotPath("s2-mesh-generated") });

    // Run before any material is bound: the check lists the unassigned mesh domain and sends nothing.
    const runButton = page.getByTestId("run-button");
    await waitFor("a ready calculation mesh", async () => !(await runButton.isDisabled()));
    await runButton.click();
    const check = page.getByRole("dialog");
    await check.waitFor(LONG);
    const listed = await check.innerText();
    assert.ok(/1 blocking issues/.test(listed) && /Materials\n网格域 1/.test(listed), listed);
    await settled(page);
    await page.screenshot({ path: screenshotPath("s3-preflight") });
    await check.getByRole("button", { name: "Close" }).first().click();
    await check.waitFor({ state: "detached", ...LONG });
    assert.deepEqual(await api(`/projects/${projectId}/simulations/${simulationId}/job-views`), []);

    // Materials: the library's built-in air, added and bound to the box's volume.
    await page.getByTestId("workflow-step-materials").click();
    await page.getByTestId("materials-overview").waitFor(LONG);
    await page.getByTestId("material-library-open").click();
    const dialog = page.getByTestId("material-library");
    await dialog.getByText("Air", { exact: true }).first().waitFor(LONG);
    await dialog.getByTestId("material-library-preview").waitFor(LONG);
    await settled(page);
    await page.screenshot({ path: screenshotPath("s4-material-library") });
    await page.getByTestId("material-library-add").click();
    await dialog.waitFor({ state: "detached", ...LONG });
    const editor = page.getByTestId("material-editor");
    await editor.waitFor(LONG);
    assert.equal(await editor.getByTestId("material-tile-mu_r").innerText(), "μᵣ\n1");
    const scope = editor.getByTestId("material-scope");
    await scope.getByRole("button", { name: "Select all" }).click();
    await waitFor("the air bound to a volume", async () => {
      const state = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`).catch(() => null);
      return (state?.params?.assignments?.materials ?? []).some((a) => (a.scope?.members ?? []).length > 0);
    });
    await page.screenshot({ path: screenshotPath("s5-material-editor") });

    // The solver settings of the study.
    await page.getByTestId("workflow-step-physics").click();
    await page.getByText("Solver Settings", { exact: true }).click();
    await page.getByTestId("solver-settings").waitFor(LONG);
    await page.screenshot({ path: screenshotPath("s6-solver-settings") });

    // Run once the air covers the box: no blocker is left and the calculation form opens.
    await runButton.click();
    await page.getByTestId("calculation-form").waitFor(LONG);
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});
