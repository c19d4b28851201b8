import { describe, expect, test } from "vitest";
import { FIXED_TYPE_MESSAGE, applyCommands, firstFreeId, shareUnchanged, type AuthoringContent, type Command, type MeshBinding } from "./commandEngine";

const binding: MeshBinding = {
  mesh_generation_id: "gen-1",
  model_dimension: 2,
  entries: [1, 2, 3, 4].map((tag) => ({ entity_level: "domain", physical_tag: tag })),
};
const scope = (...tags: number[]) => ({ kind: "direct", mesh_generation_id: "gen-1", members: tags.map((region_tag) => ({ region_tag })) });

function study(extra: Record<string, unknown> = {}): AuthoringContent {
  return {
    params: {
      model: { problem_type: "es", dimension: 2 },
      materials: [
        { id: "A", name: "Air", properties: {} },
        { id: "B", name: "Iron", properties: {} },
      ],
      assignments: { materials: [], boundaries: [], sources: [], ports: [], circuits: [], motions: [], initial_values: [] },
      parameters: [],
      solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
      ...extra,
    },
    resultControl: { version: 2, requests: [] },
  };
}

function run(content: AuthoringContent, ...commands: Command[]) {
  const outcome = applyCommands(content, commands, binding);
  if (!outcome.ok) throw new Error(`${outcome.diagnostic.path}: ${outcome.diagnostic.message}`);
  return outcome.draft;
}

describe("all or nothing", () => {
  test("a list whose second command fails leaves the content as it was, with the diagnostic", () => {
    const content = study();
    const before = JSON.stringify(content);
    const outcome = applyCommands(content, [{ type: "set_model_field", field: "unit", value: "mm" }, { type: "set_material_field", id: "nope", field: "k", value: 1 }], binding);
    expect(outcome).toEqual({ ok: false, diagnostic: { path: "materials", message: "未找到材料 nope" } });
    expect(JSON.stringify(content)).toBe(before);
  });

  test.each([
    [{ type: "set_params_leaf", path: "/model/problem_type", value: "ms" }],
    [{ type: "set_model_field", field: "dimension", value: 3 }],
    [{ type: "set_problem", problem_type: "ms", dimension: 2 }],
  ])("a change of problem type or dimension is refused: %o", (cmd) => {
    expect(applyCommands(study(), [cmd], binding)).toEqual({ ok: false, diagnostic: { path: "model", message: FIXED_TYPE_MESSAGE } });
  });

  test("set_problem with the same type resets the fields the type does not have", () => {
    const content = study();
    content.params.model.thickness = 2;
    content.params.solver.frequency = { kind: "constant", value: 60 };
    content.params.solver.formulation = { kind: "primal", extra: 1 };
    const draft = run(content, { type: "set_problem", problem_type: "es", dimension: 2 });
    expect(draft.params.model).toEqual({ problem_type: "es", dimension: 2 });
    expect(draft.params.solver.frequency).toBeUndefined();
    expect(draft.params.solver.formulation).toEqual({ kind: "primal" });
  });

  test("an unknown command type is refused as an unknown command, naming the type (an empty one too)", () => {
    for (const command of [{ type: "frobnicate_study" }, { type: "" }]) {
      const outcome = applyCommands(study(), [command], binding);
      expect(outcome).toEqual({ ok: false, diagnostic: { path: "command", message: `unknown command: ${command.type}` } });
    }
  });
});

describe("identifiers", () => {
  test("first free number", () => {
    expect(firstFreeId("boundary", [])).toBe("boundary-1");
    expect(firstFreeId("boundary", ["boundary-1", "boundary-3"])).toBe("boundary-2");
  });

  test("ids are unique across all assignment lists", () => {
    const content = study();
    content.params.assignments.boundaries = [{ id: "boundary-1", feature: "Dirichlet" }];
    content.params.assignments.sources = [{ id: "source-1", feature: "Charge" }];
    content.params.assignments.ports = [{ id: "boundary-2", feature: "C_Port" }];
    const draft = run(content, { type: "create_feature", kind: "boundary", feature: "Neumann" });
    expect(draft.params.assignments.boundaries[1]).toMatchObject({
      id: "boundary-3",
      name: "Neumann Boundary 2",
      feature: "Neumann",
      scope: { kind: "direct", mesh_generation_id: "gen-1", members: [] },
      properties: { v_type: "scalar const", value: 0 },
    });
  });
});

describe("features", () => {
  test.each([
    [{ kind: "source", feature: "Current" }, "assignments.source", "此激励暂不能生成运行输入"],
    [{ kind: "boundary", feature: "floating" }, "assignments.boundary", "当前物理类型不支持该边界"],
    [{ kind: "boundary", feature: "Dirichlet", physics: "ms" }, "assignments.boundary", "所属物理场未启用"],
  ])("refused: %o", (args, path, message) => {
    expect(applyCommands(study(), [{ type: "create_feature", ...args }], binding)).toEqual({ ok: false, diagnostic: { path, message } });
  });

  test("a matching boundary gets its master and slave slots", () => {
    const es = run(study(), { type: "create_feature", kind: "boundary", feature: "matching_boundary" });
    const empty = { kind: "direct", mesh_generation_id: "gen-1", members: [] };
    expect(es.params.assignments.boundaries[0]).toEqual({
      id: "boundary-1",
      name: "matching_boundary Boundary 1",
      feature: "matching_boundary",
      master: empty,
      slave: empty,
      properties: { sign: 1 },
    });
  });

  test("a scope given for a source of two scopes is refused; a 3-D ms Current takes it in its boundary slot", () => {
    const ms2 = study({ model: { problem_type: "ms", dimension: 2 } });
    expect(applyCommands(ms2, [{ type: "create_feature", kind: "source", feature: "Coil2d", scope: scope(1) }], binding)).toEqual({
      ok: false,
      diagnostic: { path: "assignments.source", message: "此激励需要多个作用域，请在属性面板中分别指定" },
    });
    const ms3 = study({ model: { problem_type: "ms", dimension: 3 } });
    const draft = run(ms3, { type: "create_feature", kind: "source", feature: "Current", scope: scope(2) });
    const source = draft.params.assignments.sources[0];
    expect(source.boundary).toEqual(scope(2));
    expect(source.domain).toEqual({ kind: "direct", mesh_generation_id: "gen-1", members: [] });
    expect(source.properties).toEqual({ direction: 1, num_turns: 1, phase: 0, v_type: "scalar const", value: 0 });
    expect(source.name).toBe("Current 1");
  });

  test("a 3-D sc Current scope is at boundary level", () => {
    const sc3 = study({ model: { problem_type: "sc", dimension: 3 } });
    const draft = run(sc3, { type: "create_feature", kind: "source", feature: "Current", scope: scope(2) });
    expect(draft.params.assignments.sources[0].scope.entity_level).toBe("boundary");
  });

  test("changing a source's feature keeps a numbered name's number and empties its scopes", () => {
    const ms2 = study({ model: { problem_type: "ms", dimension: 2 } });
    ms2.params.assignments.sources = [
      { id: "source-1", name: "Current 3", feature: "Current", scope: scope(1), properties: { value: 5 } },
      { id: "source-2", name: "Stator coil", feature: "Current", scope: scope(2), properties: {} },
      { id: "source-3", name: "Current 03", feature: "Current", scope: scope(3), properties: {} },
    ];
    const draft = run(
      ms2,
      ...["source-1", "source-2", "source-3"].map((id) => ({ type: "change_feature", kind: "source", id, feature: "Coil2d" })),
    );
    const [a, b, c] = draft.params.assignments.sources;
    expect([a.name, b.name, c.name]).toEqual(["Coil2d 3", "Stator coil", "Current 03"]);
    expect(a).toEqual({
      id: "source-1",
      name: "Coil2d 3",
      feature: "Coil2d",
      positive: { kind: "direct", mesh_generation_id: "gen-1", members: [] },
      negative: { kind: "direct", mesh_generation_id: "gen-1", members: [] },
      properties: { v_type: "expression", value: "0" },
    });
  });

  test("ports, circuits, motions and initial values are added once capabilities allow", () => {
    const ms2 = study({ model: { problem_type: "ms", dimension: 2 } });
    const draft = run(ms2, ...["port", "circuit", "motion", "motion", "initial_value"].map((kind) => ({ type: "add_assignment", kind })));
    const a = draft.params.assignments;
    expect(a.ports.map((p: any) => [p.id, p.name, Object.keys(p)])).toEqual([["port-1", "L_Port 1", ["id", "name", "feature", "panel_0", "panel_1", "properties"]]]);
    expect(a.circuits[0]).toMatchObject({ id: "circuit-1", name: "RL Circuit 1", feature: "RL" });
    expect(a.circuits[0].negative).toBeUndefined();
    expect(a.motions).toHaveLength(1);
    expect(a.motions[0].properties).toEqual({ axis: "translation_x", increment: 1, steps: 1, reference_point: [0, 0, 0] });
    expect(a.initial_values).toEqual([]);
    const hct = run(study({ model: { problem_type: "hct", dimension: 2 } }), { type: "add_assignment", kind: "initial_value" });
    expect(hct.params.assignments.initial_values).toEqual([{ id: "initial-1", name: "Initial Value", scope: { kind: "all" }, value: 300 }]);
  });
});

describe("material assignment", () => {
  function withA(...tags: number[]) {
    const content = study();
    content.params.assignments.materials = [{ id: "material-1", name: "Air Application", material_id: "A", scope: scope(...tags) }];
    return content;
  }
  const assign = (material_id: string, ...tags: number[]): Command => ({ type: "assign_material", material_id, entity_level: "domain", scope: scope(...tags) });

  test("B over the whole of A's assignment reuses its id", () => {
    const draft = run(withA(3, 4), assign("B", 4, 3));
    expect(draft.params.assignments.materials).toEqual([{ id: "material-1", name: "Iron Application", material_id: "B", scope: scope(3, 4) }]);
  });

  test("B over part of A shrinks A and appends B", () => {
    const draft = run(withA(3, 4), assign("B", 3));
    const list = draft.params.assignments.materials;
    expect(list.map((a: any) => [a.id, a.material_id, a.scope.members.map((m: any) => m.region_tag)])).toEqual([
      ["material-1", "A", [4]],
      ["material-2", "B", [3]],
    ]);
  });

  test("A over a region A holds changes nothing; removing B's regions leaves A alone", () => {
    const content = withA(3, 4);
    const outcome = applyCommands(content, [assign("A", 3)], binding);
    expect(outcome.ok && outcome.draft).toEqual({ ...content });
    const removed = run(content, { type: "remove_material_regions", material_id: "B", entity_level: "domain", scope: scope(3) });
    expect(removed.params.assignments.materials).toEqual(content.params.assignments.materials);
  });

  test.each([
    [{ type: "assign_material", material_id: "Z", entity_level: "domain", scope: scope(1) }, null, "assignments.materials", "材料分配引用无效"],
    [assign("A", 1), { entries: [] }, "assignments.materials.scope", "请选择当前网格"],
    [{ ...assign("A", 1), scope: { ...scope(1), mesh_generation_id: "gen-0" } }, binding, "assignments.materials.scope.mesh_generation_id", "网格版本已改变，请重新选择区域"],
    [assign("A", 9), binding, "assignments.materials.scope.members", "请选择当前类型的有效网格区域"],
    [assign("A"), binding, "assignments.materials.scope.members", "请选择当前类型的有效网格区域"],
  ])("refused: %o", (cmd, mesh, path, message) => {
    expect(applyCommands(study(), [cmd as Command], (mesh as MeshBinding) ?? binding)).toEqual({ ok: false, diagnostic: { path, message } });
  });

  test("renaming a material renames its applications named after it", () => {
    const content = withA(1);
    content.params.assignments.materials.push({ id: "material-2", name: "Own name", material_id: "A", scope: scope(2) });
    const draft = run(content, { type: "set_material_field", id: "A", field: "name", value: "Vacuum" });
    expect(draft.params.assignments.materials.map((a: any) => a.name)).toEqual(["Vacuum Application", "Own name"]);
  });

  test("deleting a material removes its assignments", () => {
    const draft = run(withA(1), { type: "delete_material", id: "A" });
    expect([draft.params.materials.map((m: any) => m.id), draft.params.assignments.materials]).toEqual([["B"], []]);
  });

  test.each([
    [{ id: "A", name: "x" }, "materials", "材料 ID 已存在或为空"],
    [{ id: "", name: "x" }, "materials", "材料 ID 已存在或为空"],
    [{ name: "  " }, "materials.material-1.name", "材料名称不能为空"],
  ])("create_material refuses %o", (material, path, message) => {
    expect(applyCommands(study(), [{ type: "create_material", material }], binding)).toEqual({ ok: false, diagnostic: { path, message } });
  });
});

describe("time parameter and request clamp", () => {
  test("steps 20 at dt 0.5 give [0, 10] with 21 samples; a request at sample 30 is lowered to 21", () => {
    const content = study({ model: { problem_type: "hct", dimension: 2 } });
    content.params.solver.time = { dt: 0.5, steps: 10 };
    content.params.parameters = [{ id: "time", name: "other" }];
    content.resultControl.requests = [{ id: "result-request-1", sampling: { kind: "single", parameter_id: "time-2", sample: 30 } }];
    const draft = run(content, { type: "set_time_field", field: "steps", value: 20 });
    expect(draft.params.parameters[1]).toEqual({
      id: "time-2",
      name: "time",
      kind: "time",
      unit: "s",
      sampling: { kind: "uniform", range: [0, 10], samples: 21 },
    });
    expect(draft.resultControl.requests[0].sampling.sample).toBe(21);
  });

  test("removing a parameter frees the frequency and the requests bound to it", () => {
    const content = study({ model: { problem_type: "qes", dimension: 2 } });
    content.params.parameters = [{ id: "f", name: "f" }];
    content.params.solver.frequency = { kind: "parameter", parameter_id: "f" };
    content.resultControl.requests = [{ id: "r", sampling: { kind: "sequence", parameter_id: "f", start: 1, end: 2 } }];
    const draft = run(content, { type: "remove_parameter", id: "f" });
    expect([draft.params.parameters, draft.params.solver.frequency, draft.resultControl.requests[0].sampling]).toEqual([
      [],
      { kind: "constant", value: 50 },
      { kind: "static" },
    ]);
  });
});

describe("solver and leaf writes", () => {
  test("iterative solver fields, gmres restart and the direct solver", () => {
    let draft = run(study(), { type: "set_solver_kind", kind: "iterative" }, { type: "set_iterative_solver", field: "algorithm", value: "gmres" }, { type: "set_iterative_solver", field: "gmres_restart", value: 30 });
    expect(draft.params.solver.linear).toEqual({ kind: "iterative", algorithm: "gmres", max_iterations: 1000, tolerance: 1e-12, gmres_restart: 30 });
    draft = run(draft, { type: "set_iterative_solver", field: "algorithm", value: "dpcg" }, { type: "set_direct_solver", value: "x" });
    expect(draft.params.solver.linear).toEqual({ kind: "iterative", algorithm: "dpcg", max_iterations: 1000, tolerance: 1e-12 });
  });

  test("leaf writes follow JSON pointers and never create missing steps", () => {
    const content = study();
    content.params.model["a/b"] = { "c~d": 1 };
    const draft = run(content, { type: "set_params_leaf", path: "/model/a~1b/c~0d", value: 2 }, { type: "set_params_leaf", path: "/nothing/here", value: 1 });
    expect(draft.params.model["a/b"]).toEqual({ "c~d": 2 });
    expect(draft.params.nothing).toBeUndefined();
    const removed = run(draft, { type: "set_params_leaf", path: "/model/a~1b" });
    expect("a/b" in removed.params.model).toBe(false);
  });

  test("an edit among 200 assignments lands on the copy only", () => {
    const content = study();
    content.params.assignments.boundaries = Array.from({ length: 200 }, (_, i) => ({ id: `boundary-${i + 1}`, feature: "Dirichlet", scope: scope(1), properties: { value: 0 } }));
    const draft = run(content, { type: "update_assignment", kind: "boundary", id: "boundary-200", patch: { properties: { value: 5 } } });
    expect(draft.params.assignments.boundaries[199].properties.value).toBe(5);
    expect(content.params.assignments.boundaries[199].properties.value).toBe(0);
  });

  test("the copy holds every member of parsed JSON, a \"__proto__\" key included, and shares none with the base or the command", () => {
    const content = study();
    content.params.model.extra = JSON.parse('{"__proto__": {"polluted": true}, "list": [1, [2, {"x": null}]]}');
    content.params.assignments.boundaries = [{ id: "boundary-1", feature: "Dirichlet", scope: scope(1), properties: { value: 0 } }];
    const members = [{ region_tag: 3 }, { region_tag: 4 }];
    const draft = run(content, { type: "update_assignment", kind: "boundary", id: "boundary-1", patch: { properties: { value: 0, rows: members } } });
    expect(Object.getPrototypeOf(draft.params.model.extra)).toBe(Object.prototype);
    expect(Object.hasOwn(draft.params.model.extra, "__proto__")).toBe(true);
    expect(JSON.stringify(draft.params.model.extra)).toBe('{"__proto__":{"polluted":true},"list":[1,[2,{"x":null}]]}');
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    draft.params.model.extra.list[1][1].x = 1;
    members[0].region_tag = 9;
    expect(content.params.model.extra.list[1][1].x).toBeNull();
    expect(draft.params.assignments.boundaries[0].properties.rows[0].region_tag).toBe(3);
  });

  test("a draft keeps the base's objects where it is equal to it, the changed path new, the base untouched", () => {
    const content = study();
    content.params.assignments.boundaries = [1, 2, 3].map((i) => ({ id: `boundary-${i}`, feature: "Dirichlet", scope: scope(i), properties: { value: 0 } }));
    content.params.model.extra = JSON.parse('{"__proto__": {"k": 1}}');
    const before = JSON.stringify(content);
    const draft = run(content, { type: "update_assignment", kind: "boundary", id: "boundary-2", patch: { scope: scope(1, 2, 3, 4) } });
    const params = shareUnchanged(content.params, draft.params);
    const [b1, b2, b3] = params.assignments.boundaries;
    expect([params.materials, params.model, b1, b3, b2.properties]).toEqual([content.params.materials, content.params.model, content.params.assignments.boundaries[0], content.params.assignments.boundaries[2], content.params.assignments.boundaries[1].properties]);
    for (const [mine, theirs] of [[params.materials, content.params.materials], [params.model, content.params.model], [b1, content.params.assignments.boundaries[0]], [b2.properties, content.params.assignments.boundaries[1].properties]]) expect(mine).toBe(theirs);
    expect([params === content.params, params.assignments === content.params.assignments, b2 === content.params.assignments.boundaries[1]]).toEqual([false, false, false]);
    expect(b2.scope.members.map((m: { region_tag: number }) => m.region_tag)).toEqual([1, 2, 3, 4]);
    expect(JSON.stringify(content)).toBe(before);
    // An edit that changes nothing gives the base back; a "__proto__" member stays a member.
    const again = run(content, { type: "update_assignment", kind: "boundary", id: "boundary-2", patch: { scope: scope(2) } });
    expect(shareUnchanged(content.params, again.params)).toBe(content.params);
    const other = JSON.parse('{"__proto__": {"k": 2}, "x": 1}');
    const shared = shareUnchanged(JSON.parse('{"__proto__": {"k": 1}, "x": 1}'), other);
    expect([Object.getPrototypeOf(shared), Object.hasOwn(shared, "__proto__"), JSON.stringify(shared)]).toEqual([Object.prototype, true, '{"__proto__":{"k":2},"x":1}']);
  });
});
