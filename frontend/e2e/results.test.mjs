// A job's result set through the real backend, runnex and the
// post-processing tool (one rank). The capacitor (10 mm × 2 mm, 0 V at y = 0
// and 10 V at y = 2, so E = 5000 V/m everywhere) solved for |E| and its
// stored energy: the dataset's counters and field chip, and the energy equal
// to ½ ε0 E² times the gap's volume at the 2-D model's 1 mm depth. The same
// mesh as a steel block clamped at the bottom with its top moved by
// (10, 10) µm: the largest |u| is the top's √2 × 10 µm, and the published
// result names its units (the mesh's millimetres, the displacement in
// metres), so the deformation switch is offered. The same solved result as a
// case's preset result: drawn deformed, the picture differs from the
// undeformed one.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { capacitorApi, capacitorStudy, exportedPicture, LONG, modelBox, openProject, pictureStats, solvedCapacitor, viewportReady } from "./capacitor.mjs";
import { installedToolArgs, keepEnglishScreenshot, screenshotPath, suiteResources } from "./harness.mjs";

const library = mkdtempSync(join(tmpdir(), "ombrelix-fe-cases-"));
after(() => rmSync(library, { recursive: true, force: true }));
const env = suiteResources({ backendArgs: [...installedToolArgs(), "--case-library-dir", library] });

const EPS0 = 8.8541878128e-12;
// ½ ε0 E² over the 10 mm × 2 mm gap and the 2-D model's 1 mm depth.
const ENERGY = 0.5 * EPS0 * 5000 ** 2 * (10e-3 * 2e-3 * 1e-3);

/** The capacitor's study with a static energy output beside |E|. */
function withEnergy(generation) {
  const study = capacitorStudy(generation, ["Mag_E"]);
  study.resultControl.requests.push({ id: "r-energy", name: "energy", kind: "global", quantity: "energy", target: { kind: "all_domains" }, sampling: { kind: "static" } });
  return study;
}

/** The capacitor's mesh as a steel block clamped at the bottom, its top moved 10 µm right and up. */
function elasticBlock(generation) {
  const clamp = (id, tag, x, y) => ({ id, name: id, feature: "Dirichlet", scope: { kind: "direct", mesh_generation_id: generation, members: [{ region_tag: tag }] }, properties: { v_type: "scalar const", x, y } });
  const params = {
    schema_version: 2,
    mode: "mesh_bound",
    model: { dimension: 2, problem_type: "elst", unit: "mm" },
    solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
    parameters: [],
    materials: [{ id: "steel", name: "Steel", properties: { YoungsModulus: 2e11, PoissonsRatio: 0.3, rho: 7900 } }],
    assignments: {
      materials: [{ id: "m-steel", name: "Block", material_id: "steel", scope: { kind: "all" }, domain_flags: {} }],
      boundaries: [clamp("b-bottom", 1, 0, 0), clamp("b-top", 3, 1e-5, 1e-5)],
      sources: [],
      ports: [],
      circuits: [],
      motions: [],
      initial_values: [],
    },
  };
  const request = { id: "r-u", name: "Displacement_Field", kind: "field", quantity: "Displacement_Field", target: { kind: "all_domains" }, sampling: { kind: "static" } };
  return { params, resultControl: { schema_version: 2, requests: [request] } };
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

/**
 * A case folder made of a solved project's study, its mesh assets and, as
 * the preset result, the job's canonical result with the units it was
 * solved in: coordinates in the mesh's unit, the displacement in metres.
 */
async function caseOfSolvedJob(projectId, view, caseId) {
  const api = capacitorApi(env);
  const project = join(env.backend.dataDir, "projects", projectId);
  const simulation = join(project, "simulations", readdirSync(join(project, "simulations"))[0], "authoring");
  const authoring = join(simulation, readdirSync(simulation)[0]);
  const dir = join(library, caseId);
  mkdirSync(join(dir, "preset"), { recursive: true });
  for (const name of ["params.json", "result_control.json", "mesh_manifest.json"]) cpSync(join(authoring, name), join(dir, name));
  cpSync(join(project, "assets"), join(dir, "assets"), { recursive: true });
  writeFileSync(join(dir, "case.json"), JSON.stringify({ case_id: caseId, name: "Displaced block" }));
  const set = view.active_result_set;
  const res = await fetch(`${env.backend.baseUrl}${set.canonical.url}`, { headers: { "X-Ombrelix-Session": env.backend.token } });
  assert.equal(res.status, 200);
  const vtu = Buffer.from(await res.arrayBuffer());
  writeFileSync(join(dir, "preset", "result.vtu"), vtu);
  const units = { Displacement_Field: "m" };
  const fields = set.fields.map((f) => (units[f.name] ? { ...f, unit: units[f.name] } : f));
  const params = JSON.parse(readFileSync(join(dir, "params.json"), "utf8"));
  writeFileSync(
    join(dir, "preset", "preset-result.json"),
    JSON.stringify({
      schema_version: 2,
      input_fingerprint: sha256(readFileSync(join(dir, "params.json"))),
      tool_identity: "ombrelix-pyvista-tool",
      dimension: set.dimension,
      coordinate_unit: params.model.unit,
      domain_ids: set.domain_ids,
      supports: [],
      fields,
      globals: [],
      canonical: { role: "canonical", path: "preset/result.vtu", sha256: sha256(vtu), size: vtu.length },
      series: [],
    }),
  );
  const made = await api(`/cases/${caseId}/projects`, { method: "POST", body: JSON.stringify({ name: "Displaced block" }) });
  const views = await api(`/projects/${made.projectId}/job-views`);
  assert.equal(views.length, 1);
  assert.equal(views[0].active_result_set.coordinate_unit, "mm");
  return { projectId: made.projectId, jobId: views[0].job.id };
}

async function openJob(page, jobId, consoleLines, shot) {
  await page.getByTestId("workflow-step-run-results").click();
  await page.getByTestId(`tree-node-job-${jobId}`).click();
  await viewportReady(page, consoleLines, shot);
}

describe("result sets against the real backend", () => {
  test("the dataset's counters and chip; the stored energy equals ½ ε0 E² × volume of the 1 mm deep gap", async () => {
    const { projectId, jobId } = await solvedCapacitor(env, ["Mag_E"], { study: withEnergy });
    const { context, page, consoleLines } = await openProject(env, projectId);
    // The study's outputs: |E| and the energy, both over all regions.
    await page.getByTestId("workflow-step-result-control").click();
    await page.getByTestId("result-outputs").waitFor(LONG);
    const rows = (await page.getByTestId("result-output-row").allInnerTexts()).map((row) => row.split("\n").slice(1).join(" "));
    assert.deepEqual(rows, ["Mag_E All regions", "energy All regions"]);
    await page.screenshot({ path: screenshotPath("results-0-outputs") });
    await openJob(page, jobId, consoleLines, "results-0-failed");
    await page.getByTestId(`tree-node-job-result-dataset-${jobId}`).click();
    const dataset = page.getByTestId("result-dataset");
    await dataset.waitFor(LONG);
    const count = async (id) => (await page.getByTestId(`dataset-count-${id}`).innerText()).split("\n")[0];
    assert.deepEqual([await count("fields"), await count("scalars"), await count("frames")], ["1", "1", "1"]);
    assert.deepEqual(await page.getByTestId("dataset-field").allInnerTexts(), ["Mag_E"]);
    const shot = await exportedPicture(page);
    assert.ok(pictureStats(shot.picture).differingFraction > 0.05, "the result is drawn");
    const legend = await page.getByTestId("color-legend").boundingBox();
    const canvas = await page.getByTestId("viewport-canvas").boundingBox();
    assert.ok(legend && legend.x > canvas.x + canvas.width / 2, "the legend right of the viewport's centre");
    await page.screenshot({ path: screenshotPath("results-1-dataset") });

    // The chip selects the field's view.
    await page.getByTestId("dataset-field").click();
    await page.getByTestId("result-view").waitFor(LONG);

    await page.locator(`[data-testid^="tree-node-global-result-${jobId}-static-"]`).click();
    const value = page.getByTestId("global-value");
    await value.waitFor(LONG);
    await page.screenshot({ path: screenshotPath("results-2-energy") });
    const shown = Number((await value.innerText()).match(/-?[\d.]+(e[+-]\d+)?/)[0]);
    assert.ok(Math.abs(shown - ENERGY) <= 1e-5 * ENERGY, `energy ${shown} J, expected ${ENERGY}`);
    await context.close();
  });

  test("a clamped block whose top moves by (10, 10) µm: |u| reaches √2 × 10 µm; the result's units offer the deformation", async () => {
    const { projectId, jobId } = await solvedCapacitor(env, [], { problemType: "elst", study: elasticBlock });
    const { context, page, consoleLines } = await openProject(env, projectId);
    await openJob(page, jobId, consoleLines, "results-3-failed");
    await page.getByTestId(`tree-node-result-field-${jobId}-point-Displacement_Field`).click();
    await page.getByTestId("deformation-section").waitFor(LONG);
    const { picture } = await exportedPicture(page);
    assert.ok(pictureStats(picture).differingFraction > 0.05, "the block is drawn");
    const top = Number((await page.getByTestId("color-legend").innerText()).match(/\d[\d.]*e-?\d+/)[0]);
    assert.ok(Math.abs(top - Math.SQRT2 * 1e-5) <= 0.01 * Math.SQRT2 * 1e-5, `largest |u| ${top} m`);
    // The legend's title ("|Displacement_Field| (m)", on two lines) stays clear of the display settings toggle above it.
    const legendBox = await page.getByTestId("color-legend").boundingBox();
    const toggleBox = await page.getByTestId("display-panel-toggle").boundingBox();
    assert.ok(legendBox.y >= toggleBox.y + toggleBox.height, `legend top ${legendBox.y}, display toggle bottom ${toggleBox.y + toggleBox.height}`);
    // The post-processing tool states the mesh's millimetres and the displacement's metres.
    assert.equal(await page.getByRole("switch", { name: "Deformed shape" }).isDisabled(), false);
    assert.equal(await page.getByTestId("deformation-needs-units").count(), 0);
    await keepEnglishScreenshot(page, "results-4-displacement");
    await context.close();
  });

  test("the clamped block's result with its units, deformed at the automatic scale, differs from the undeformed picture", async () => {
    const solved = await solvedCapacitor(env, [], { problemType: "elst", study: elasticBlock });
    const { projectId, jobId } = await caseOfSolvedJob(solved.projectId, solved.view, "displaced-block");
    const { context, page, consoleLines } = await openProject(env, projectId);
    await openJob(page, jobId, consoleLines, "results-5-failed");
    // The case import's stored job name "案例参考结果 · Displaced block" reads in the page's language.
    const row = await page.getByTestId(`tree-node-job-${jobId}`).innerText();
    assert.ok(row.includes("Case reference result · Displaced block"), `job row ${JSON.stringify(row)}`);
    await page.getByTestId(`tree-node-result-field-${jobId}-point-Displacement_Field`).click();
    await page.getByTestId("deformation-section").waitFor(LONG);
    const toggle = page.getByRole("switch", { name: "Deformed shape" });
    assert.equal(await toggle.isDisabled(), false);
    // 5 % of the 10.198 mm diagonal over the largest |u| of √2 × 10 µm in millimetres.
    const auto = (0.05 * Math.hypot(10, 2)) / (Math.SQRT2 * 1e-5 * 1000);
    // The cloud alone, so that both pictures show the block's surface and nothing above it.
    await page.getByTestId("presentation-cloud").click();
    const undeformed = (await exportedPicture(page)).picture;
    await keepEnglishScreenshot(page, "results-5-undeformed");
    await toggle.click();
    await page.getByTestId("deformation-auto").waitFor(LONG);
    const factor = Number(await page.getByTestId("deformation-factor").inputValue());
    assert.ok(Math.abs(factor - auto) <= 1e-4 * auto, `automatic factor ${factor}, expected ${auto}`);
    const maximum = (await page.getByTestId("deformation-maximum").innerText()).match(/([\d.e-]+) m$/);
    assert.ok(maximum && Math.abs(Number(maximum[1]) - Math.SQRT2 * 1e-5) <= 1e-3 * Math.SQRT2 * 1e-5, `largest true displacement ${maximum?.[0]}`);
    const deformed = (await exportedPicture(page)).picture;
    await keepEnglishScreenshot(page, "results-6-deformed");
    // The top moved right and up by 5 % of the diagonal / √2 (0.36 mm of the 10 mm block): the drawn box grows.
    const [plain, warped] = [modelBox(undeformed), modelBox(deformed)];
    const width = plain.right - plain.left;
    assert.ok(warped.top < plain.top - 0.02 * width, `top ${warped.top} vs ${plain.top}`);
    assert.ok(warped.right > plain.right + 0.02 * width, `right ${warped.right} vs ${plain.right}`);
    let changed = 0;
    for (let i = 0; i < deformed.data.length; i += 4) {
      const d = Math.abs(deformed.data[i] - undeformed.data[i]) + Math.abs(deformed.data[i + 1] - undeformed.data[i + 1]) + Math.abs(deformed.data[i + 2] - undeformed.data[i + 2]);
      if (d > 30) changed++;
    }
    assert.ok(changed / (deformed.data.length / 4) > 0.01, `changed share ${changed / (deformed.data.length / 4)}`);
    await context.close();
  });
});
