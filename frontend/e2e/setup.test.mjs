// The set-up road through the real backend and gmsh: a STEP box in the
// project's geometry library, a simulation of it, the mesh generated in the
// mesh panel and followed to its end, the built-in air from the material
// library bound to the box, the solver settings, and the run's client-side
// check listing the study's problems before anything is sent.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, describe, test } from "node:test";
import { capacitorApi, LONG, openProject } from "./capacitor.mjs";
import { backendBinary, screenshotPath, solverArgs, suiteResources, waitFor } from "./harness.mjs";

const GMSH = "/usr/bin/gmsh";
const work = mkdtempSync(join(tmpdir(), "ombrelix-fe-setup-"));
// The backend meshes with Debian's gmsh and reads its built-in materials from this folder.
const library = join(work, "materials");
mkdirSync(library);
writeFileSync(join(library, "air.json"), JSON.stringify({ name: "Air", sigma: 0, mu_r: 1, eps_r: 1, _meta: { category: "ambient" } }));
process.env.APP_MESHER_PATH = GMSH;
process.env.APP_MATERIALS_LIBRARY_DIR = library;
// The CAD assembly of the box (the prepared topology) comes from the built geometry worker and CAD inspector.
process.env.APP_FORMWRIGHT_COMMAND ??= join(dirname(backendBinary()), "formwright");
process.env.APP_CAD_INSPECTOR_COMMAND ??= join(dirname(backendBinary()), "ombrelix-cad-inspector");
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

    // The preparation route reports the simulation's source; the prepared topology and its size
    // presets come with the geometry information.
    const preparation = await api(`/projects/${projectId}/simulations/${simulationId}/geometry-preparation`);
    assert.equal(preparation.generated_from, geometry.items[0].source_name);
    assert.equal(preparation.geometry_generation_id, geometry.items[0].generation);
    const refinement = panel.getByTestId("mesh-refinement");
    const add = refinement.getByTestId("mesh-rule-add");
    await add.waitFor(LONG);
    await waitFor("the prepared topology", async () => !(await add.isDisabled()));
    await panel.getByText(/Base size: \d/).waitFor(LONG);

    // Manual sizing with a coarse global size keeps the mesh small (the presets fill it at first).
    await panel.getByRole("button", { name: "Manual" }).click();
    const size = panel.getByTestId("mesh-global-size").locator("input");
    assert.notEqual(await size.inputValue(), "", "the standard preset's size");
    await size.fill("0.5");
    await size.blur();

    // A distance refinement on every face of the box, picked from the prepared topology.
    await add.click();
    const ruleEditor = refinement.getByTestId("mesh-rule-editor");
    await ruleEditor.getByText("Select a target first").waitFor(LONG);
    await ruleEditor.getByRole("button", { name: "Select all" }).click();
    await ruleEditor.getByTestId("mesh-rule-profile").waitFor(LONG);
    await ruleEditor.scrollIntoViewIfNeeded();
    await page.screenshot({ path: screenshotPath("s1b-mesh-refinement-editor") });
    await ruleEditor.getByTestId("mesh-rule-apply").click();
    const rule = refinement.getByTestId("mesh-rule-card");
    await rule.waitFor(LONG);
    assert.match(await rule.innerText(), /Face · 1, 2, 3, 4, 5, 6/);
    assert.match(await rule.innerText(), /Target size 0\.125 mm · Influence distance 1 mm/);
    await page.screenshot({ path: screenshotPath("s1c-mesh-refinement") });
    // The mesh is generated with the refinement: its CAD references become gmsh's faces.
    await waitFor("generation enabled", async () => !(await panel.getByTestId("mesh-generate").isDisabled()));
    await panel.getByTestId("mesh-generate").click();
    await panel.getByTestId("mesh-generation-message").getByText("Mesh generation completed").waitFor({ timeout: 120_000 });
    const card = panel.getByTestId("mesh-active-card");
    await waitFor("the mesh counts", async () => /[\d,]+ nodes · [\d,]+ cells/.test(await card.getByTestId("mesh-card-counts").innerText()));
    await waitFor("the calculation mesh in the run bar", async () => (await page.getByTestId("run-bar-mesh").innerText()) !== "No mesh");
    await page.screenshot({ path: screenshotPath("s2-mesh-generated") });
    const [meshTask] = await api(`/projects/${projectId}/simulations/${simulationId}/mesh/tasks`);
    const meshed = await api(`/projects/${projectId}/simulations/${simulationId}/mesh/tasks/${meshTask.task_id}`);
    assert.deepEqual(meshed.prepared_request.distance_refinements.map((r) => r.entity_ids.length), [6], "the box's six faces in gmsh's tags");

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
