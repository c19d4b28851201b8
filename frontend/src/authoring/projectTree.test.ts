import { describe, expect, test } from "vitest";
import { jobDisplayName, jobLabel } from "./jobSummary";
import { applyIssueBadges, buildTreeData, findNode, nodePath, pointerToDottedPath, reuseUnchangedNodes, withNodeVisible, type TreeInput, type TreeNode } from "./projectTree";

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key}(${JSON.stringify(values)})` : key);
const input = (params: any, extra: Partial<TreeInput> = {}): TreeInput => ({
  params,
  resultControl: { schema_version: 2, requests: [] },
  activeSimulationId: "sim-1",
  geometryLibrary: { active_id: "g2", items: [{ id: "g1", original_name: "a.step" }, { id: "g2", name: "plates" }] },
  mesh: { active: "m1", generations: [{ id: "m1", name: "fine" }, { id: "m2" }] },
  jobs: [],
  jobViews: new Map(),
  diagnostics: [],
  t,
  ...extra,
});
const ids = (nodes: TreeNode[] | undefined) => (nodes ?? []).map((n) => n.id);
const node = (tree: TreeNode[], id: string) => {
  const found = findNode(tree, id);
  if (!found) throw new Error(`no node ${id}`);
  return found;
};

describe("sections", () => {
  test("a 2-D electrostatic study: sections in order, global items, geometry and mesh children with their status", () => {
    const params = {
      model: { problem_type: "es", dimension: 2 },
      global_parameters: [{ id: "gp-1", name: "gap" }],
      materials: [{ id: "material-1", name: "Air" }],
      assignments: { boundaries: [{ id: "boundary-1", name: "ground", feature: "Dirichlet" }] },
    };
    const tree = buildTreeData(input(params));
    expect(ids(tree)).toEqual(["global-settings", "geometry-source", "simulation-geometry", "mesh", "materials", "physics", "result-control", "run-results"]);
    expect(ids(tree[0].children)).toEqual(["global-problemtype", "global-dimension", "global-unit", "global-nr-sym", "global-thickness", "global-parameters", "parameter-scan"]);
    expect(tree[0].children![0].label).toBe("Problem Type: Electrostatics");
    expect(node(tree, "global-parameter:gp-1")).toMatchObject({ label: "gap", jsonPath: "/global_parameters/0" });
    expect(node(tree, "geometry-source").children!.map((n) => [n.id, n.label, n.status])).toEqual([
      ["geometry-item-g1", "a.step", undefined],
      ["geometry-item-g2", "plates", "ok"],
    ]);
    expect(node(tree, "mesh").children!.map((n) => [n.label, n.status])).toEqual([["fine", "ok"], ["Mesh 2", undefined]]);
    expect(node(tree, "material:material-1")).toMatchObject({ jsonPath: "/materials/0", data: { materialIndex: 0 } });
    // es in 2-D: boundaries, sources and ports; no circuits, motion or initial values.
    expect(ids(node(tree, "physics-field-es").children)).toEqual(["problem-description", "boundary-assignments", "source-assignments", "port-assignments"]);
    expect(node(tree, "assignment-boundary-1")).toMatchObject({ label: "ground · Dirichlet", validationPath: "assignments.boundaries[0]" });
  });

  test("a 3-D study has no symmetry or thickness items; without a document only the geometry section is left", () => {
    const tree = buildTreeData(input({ model: { problem_type: "es", dimension: 3 } }));
    expect(ids(tree[0].children)).not.toContain("global-nr-sym");
    expect(ids(tree[0].children)).not.toContain("global-thickness");
    expect(ids(buildTreeData(input(null)))).toEqual(["geometry-source"]);
    expect(buildTreeData(input(null, { geometryLibrary: { items: [] } }))[0].status).toBe("warning");
  });

  test("a magnetic-force coupling adds the structural field with its domains, boundary and source groups, and the relation", () => {
    const params = {
      model: { problem_type: "mp-ms-elst", dimension: 2 },
      coupling: { kind: "magnetic_force" },
      assignments: { boundaries: [{ id: "b1", name: "fixed", physics: "elst", feature: "Fixed" }, { id: "b2", name: "far" }] },
    };
    const tree = buildTreeData(input(params));
    expect(ids(node(tree, "physics").children)).toEqual(["physics-field-ms", "physics-field-elst", "coupling-relations"]);
    const structural = node(tree, "physics-field-elst").children!;
    expect(ids(structural).slice(0, 2)).toEqual(["structural-domain", "structural-solver"]);
    expect(ids(structural).slice(2).every((id) => /^(boundary|source)-assignments-elst$/.test(id))).toBe(true);
    expect([node(tree, "assignment-b1").label, node(tree, "assignment-b1").data?.structural]).toEqual(["fixed · Fixed", true]);
    expect(ids(node(tree, "boundary-assignments").children)).toEqual(["assignment-b2"]);
    // Under a coupling the groups carry no validation path.
    expect(node(tree, "boundary-assignments").validationPath).toBeUndefined();
    expect(ids(node(tree, "physics-field-ms").children)).not.toContain("motion-assignments");
    expect(node(tree, "magnetic-force-coupling")).toMatchObject({ label: "magnetic_force", validationPath: "coupling" });
  });

  test("result requests: label from name or quantity or position, with the region count or all regions", () => {
    const resultControl = {
      schema_version: 2,
      requests: [
        { id: "r1", name: "Potential", kind: "field", scope: { kind: "domains", ids: [1, 2] } },
        { id: "r2", quantity: "Energy", kind: "global" },
        { id: "r3" },
        { id: "r4", name: "B", target: { kind: "scope", scope: { kind: "direct", mesh_generation_id: "m1", members: [{ region_tag: 3 }] } } },
      ],
    };
    const tree = buildTreeData(input({ model: { problem_type: "es", dimension: 2 } }, { resultControl }));
    const requests = node(tree, "result-control").children!;
    expect(requests.map((n) => n.label)).toEqual([
      'Potential — projectDetail.properties.resultControlRegionCountUnit({"count":2})',
      "Energy — projectDetail.properties.allRegions",
      "Result 3 — projectDetail.properties.allRegions",
      'B — projectDetail.properties.resultControlRegionCountUnit({"count":1})',
    ]);
    expect(requests.map((n) => [n.validationPath, n.data?.type])).toEqual([
      ["result_control.requests[0]", "FieldQuantity"],
      ["result_control.requests[1]", "GlobalQuantity"],
      ["result_control.requests[2]", "FieldQuantity"],
      ["result_control.requests[3]", "FieldQuantity"],
    ]);
  });
});

describe("run and results", () => {
  const params = { model: { problem_type: "es", dimension: 2 } };
  const view = {
    active_result_set: {
      canonical: { resource_id: "rs:canonical" },
      fields: [
        { name: "V", association: "point", renderable: true },
        { name: "internal id", association: "cell", renderable: false },
      ],
      series: [
        { id: "s 1", kind: "field_frames", label: "V(t)", frames: [{ resource: { resource_id: "f0" } }] },
        { id: "empty", kind: "field_frames", frames: [] },
        { id: "q", kind: "global_values", label: "Q(t)" },
      ],
      globals: [{ id: "C", label: "Capacitance" }],
    },
    derivation: {
      active_revision: {
        views: [
          { resource_id: "a", kind: "slice", metadata: { filter_id: " cut " }, format: "vtp", render_url: "/x.vtp" },
          { resource_id: "b", kind: "slice", metadata: { filter_id: "cut" } },
        ],
        // The backend lists view files among the artifacts; one listed twice counts once.
        artifacts: [
          { resource_id: "a", kind: "slice", metadata: { filter_id: " cut " } },
          { resource_id: "c", kind: "solution_field", role: "view/field" },
        ],
        values: [{ id: "v/1", label: "Flux" }],
      },
    },
  };
  const jobs = [
    { job_id: "j-done-123456", status: "succeeded", name: "first" },
    { job_id: "j-run-abcdefgh", status: "running" },
    { job_id: "j-fail", status: "FAILED" },
  ];
  const tree = buildTreeData(input(params, { jobs, jobViews: new Map([["j-done-123456", view]]) }));

  test("a finished job lists inputs, result views, globals, derived views and values, and its log", () => {
    const done = node(tree, "job-j-done-123456");
    expect(done.data?.status).toBe("DONE");
    expect(ids(done.children)).toEqual(["job-inputs-j-done-123456", "job-result-dataset-j-done-123456", "job-derived-views-j-done-123456", "job-derived-values-j-done-123456", "job-log-j-done-123456"]);
    expect(node(tree, "job-inputs-j-done-123456").children!.map((n) => n.data?.path)).toEqual(["input/Kor.json", "input/postprocessing.json"]);
    const dataset = node(tree, "job-result-dataset-j-done-123456");
    expect(ids(dataset.children)).toEqual([
      "result-field-j-done-123456-point-V",
      "result-series-j-done-123456-s%201",
      "global-result-j-done-123456-static-C",
      "global-result-j-done-123456-series-q",
    ]);
    expect(dataset.data).toMatchObject({ path: "rs:canonical", resultCount: 4 });
    const views = node(tree, "job-derived-views-j-done-123456");
    expect(views.status).toBe("available");
    expect(views.children!.map((n) => [n.id, n.visible])).toEqual([
      ["postprocess-artifact-j-done-123456-filter:cut", false],
      ["postprocess-artifact-j-done-123456-filter:cut-2", false],
      ["postprocess-artifact-j-done-123456-view/field", true],
    ]);
    expect(ids(node(tree, "job-derived-values-j-done-123456").children)).toEqual(["derived-value-j-done-123456-v%2F1"]);
  });

  test("unfinished and failed jobs get an empty result with its reason; only finished jobs get a log", () => {
    const running = node(tree, "job-j-run-abcdefgh");
    expect(running.label).toBe("Run j-run-");
    expect(running.children![1]).toMatchObject({ type: "empty", label: "Solve Result", data: { reasonKey: "projectDetail.properties.solveResultNoDataReasonRunning" } });
    expect(ids(running.children)).not.toContain("job-log-j-run-abcdefgh");
    expect(node(tree, "job-j-fail").children![1].data?.reasonKey).toBe("projectDetail.properties.solveResultNoDataReasonFailed");
    expect(node(tree, "job-derived-views-j-fail").status).toBe("not_started");
    expect(ids(node(tree, "job-j-fail").children)).toContain("job-log-j-fail");
    const noSet = buildTreeData(input(params, { jobs: [{ job_id: "j", status: "DONE" }] }));
    expect(node(noSet, "job-j").children![1]).toMatchObject({ type: "empty", label: "Output Results", data: { nextActionKey: "projectDetail.properties.viewRunLogs" } });
  });
});

describe("job labels", () => {
  test.each([
    // The backend's ids share the prefix "job_": the label shows what tells them apart.
    [{}, "job_ae12f3c9d0", "Run ae12f3"],
    [{ name: "  plates · 1 " }, "job_ae12f3c9d0", "plates · 1"],
    [{ name: "   " }, "job_0b1c2d3e4f", "Run 0b1c2d"],
    [null, "abcdef123", "Run abcdef"],
  ])("%j %s", (job, jobId, label) => expect(jobLabel(job, jobId)).toBe(label));

  // A case's preset result job keeps its stored name; only the case import's prefix is shown in the page's language.
  test.each([
    ["案例参考结果 · Displaced block", "en", "Case reference result · Displaced block"],
    ["案例参考结果 · Displaced block", "fr", "Résultat de référence du cas · Displaced block"],
    ["案例参考结果 · Displaced block", "zh", "案例参考结果 · Displaced block"],
    ["案例参考结果 · 案例参考结果 · x", "en", "Case reference result · 案例参考结果 · x"],
    ["案例参考结果", "en", "案例参考结果"],
    ["我的案例参考结果 · P", "en", "我的案例参考结果 · P"],
    ["Run ae12f3", "fr", "Run ae12f3"],
  ])("%s in %s is shown as %s", (name, language, shown) => expect(jobDisplayName(name, language)).toBe(shown));
});

describe("issue badges", () => {
  test.each([
    ["/", null],
    ["/materials/0/name", "materials[0].name"],
    ["/a~1b/c~0d", "a/b.c~d"],
    ["/solver", "solver"],
  ])("pointer %s reads %s", (pointer, dotted) => {
    expect(pointerToDottedPath(pointer)).toBe(dotted);
  });

  test("errors and warnings mark nodes by validation and JSON path; a warning never lowers an error", () => {
    const tree = buildTreeData(
      input(
        { model: { problem_type: "es", dimension: 2 }, materials: [{ id: "m", name: "Air" }], assignments: { boundaries: [{ id: "b" }] } },
        {
          diagnostics: [
            { severity: "warning", path: "assignments.materials[0].scope" },
            { severity: "error", path: "materials[0].properties" },
            { severity: "warning", path: "materials[0]" },
            { severity: "error", path: "assignments.boundaries[0]" },
            { severity: "error", path: "solverx" },
          ],
        },
      ),
    );
    // The section matches the warning by its validation path and the error by its JSON path.
    expect(node(tree, "materials").status).toBe("error");
    expect(node(tree, "material:m").status).toBe("error");
    expect(node(tree, "global-settings").status).toBeUndefined();
    expect(node(tree, "boundary-assignments").status).toBe("error");
    expect(node(tree, "assignment-b").status).toBe("error");
    // "solverx" is not under "solver".
    expect(node(tree, "physics").status).toBeUndefined();
  });

  test("an escaped slash in a JSON path matches the plain slash of a diagnostic", () => {
    const nodes: TreeNode[] = [{ id: "x", label: "x", type: "global", jsonPath: "/unit_preferences/a~1b" }];
    applyIssueBadges(nodes, [{ severity: "warning", path: "unit_preferences.a/b" }]);
    expect(nodes[0].status).toBe("warning");
  });
});

test("paths walk depth first to the first match", () => {
  const nodes: TreeNode[] = [
    { id: "a", label: "", type: "t", children: [{ id: "x", label: "first", type: "t" }] },
    { id: "x", label: "second", type: "t" },
  ];
  expect(nodePath(nodes, "x")!.map((n) => n.id)).toEqual(["a", "x"]);
  expect(findNode(nodes, "x")!.label).toBe("first");
  expect(nodePath(nodes, "nope")).toBeNull();
});

describe("rebuilds keep the unchanged nodes", () => {
  const params = (name: string) => ({
    model: { problem_type: "es", dimension: 2 },
    materials: [{ id: "material-1", name: "Air" }],
    assignments: { boundaries: [{ id: "b1", name: "ground", feature: "Dirichlet" }, { id: "b2", name, feature: "Dirichlet" }] },
  });

  test("a rename keeps every node but the renamed one and its ancestors; an equal rebuild keeps them all", () => {
    const before = buildTreeData(input(params("plate")));
    const after = reuseUnchangedNodes(before, buildTreeData(input(params("top"))));
    const changed = new Set((nodePath(after, "assignment-b2") ?? []).map((n) => n.id));
    expect(changed.has("assignment-b2") && changed.has("physics")).toBe(true);
    const kept: string[] = [];
    const walk = (nodes: TreeNode[]) => nodes.forEach((n) => (findNode(before, n.id) === n ? kept.push(n.id) : expect(changed.has(n.id), n.id).toBe(true), walk(n.children ?? [])));
    walk(after);
    expect(kept).toEqual(expect.arrayContaining(["assignment-b1", "materials", "material:material-1", "mesh", "global-settings"]));
    expect(node(after, "assignment-b2").label).toContain("top");
    const again = reuseUnchangedNodes(after, buildTreeData(input(params("top"))));
    expect(again.every((n, i) => n === after[i])).toBe(true);
  });

  test("a visibility switch copies the node and its ancestors only; setting the same value keeps the tree", () => {
    const tree: TreeNode[] = [
      { id: "a", label: "", type: "t", children: [{ id: "a1", label: "", type: "t", visible: false }, { id: "a2", label: "", type: "t" }] },
      { id: "b", label: "", type: "t" },
    ];
    const shown = withNodeVisible(tree, "a1", true);
    expect([shown[0] === tree[0], shown[1] === tree[1], shown[0].children![1] === tree[0].children![1], shown[0].children![0].visible, tree[0].children![0].visible]).toEqual([false, true, true, true, false]);
    expect(withNodeVisible(shown, "a1", true)).toBe(shown);
    expect(withNodeVisible(tree, "missing", true)).toBe(tree);
  });
});
