import { describe, expect, test } from "vitest";
import {
  EPSILON_0,
  MU_0,
  checkAuthoring,
  convertMaterialQuantity,
  globalParameterReferences,
  isotropicValue,
  renameGlobalParameter,
  replaceNameToken,
  scopeList,
  staleScopes,
} from "./authoringChecks";
import type { Json, MeshBinding } from "./commandEngine";

const G = "gen-1";
const direct = (...tags: number[]) => ({ kind: "direct", mesh_generation_id: G, members: tags.map((region_tag) => ({ region_tag })) });
const boundaryScope = (...tags: number[]) => ({ ...direct(...tags), entity_level: "boundary" });

/** A valid 3-D electrostatic study: one material on domain 1, two plates. */
function study(over: (p: Json) => void = () => {}): Json {
  const params: Json = {
    schema_version: 2,
    mode: "mesh_bound",
    model: { dimension: 3, problem_type: "es", unit: "mm" },
    solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
    parameters: [],
    materials: [{ id: "air", name: "Air", properties: { eps_r: 1 } }],
    assignments: {
      materials: [{ id: "m1", name: "Gap", material_id: "air", scope: direct(1) }],
      boundaries: [
        { id: "b1", name: "Top", feature: "Dirichlet", scope: boundaryScope(3), properties: { v_type: "scalar const", value: 1 } },
        { id: "b2", name: "Bottom", feature: "Dirichlet", scope: boundaryScope(4), properties: { v_type: "scalar const", value: 0 } },
      ],
      sources: [],
      ports: [],
      circuits: [],
      motions: [],
      initial_values: [],
    },
  };
  over(params);
  return params;
}
const binding: MeshBinding = {
  mesh_generation_id: G,
  model_dimension: 3,
  entries: [
    { entity_level: "domain", physical_tag: 1, solver_tag: 1 },
    { entity_level: "boundary", physical_tag: 3, solver_tag: 3 },
    { entity_level: "boundary", physical_tag: 4, solver_tag: 4 },
  ],
};
const issues = (params: Json, resultControl: Json = { schema_version: 2, requests: [] }, b: MeshBinding | null = binding) =>
  checkAuthoring({ params, resultControl }, b).map((d) => `${d.severity[0]} ${d.path}: ${d.message}`);

describe("client-side checks", () => {
  test("the valid study passes without a diagnostic", () => {
    expect(issues(study())).toEqual([]);
  });

  // Each row breaks one rule of the valid study (or of a variant) and names the diagnostic it must give.
  const rows: [string, (p: Json) => void, string | string[]][] = [
    ["schema version", (p) => (p.schema_version = 1), "e schema_version: 仅支持 schema_version=2"],
    ["authoring mode", (p) => (p.mode = "legacy"), "e mode: 仅支持 mesh_bound 作者模式"],
    ["dimension", (p) => (p.model.dimension = 4), ["e model.dimension: 维度必须为 2 或 3", "e model: 当前问题类型不支持所选模型维度"]],
    ["unknown problem type", (p) => (p.model.problem_type = "xyz"), "e model.problem_type: 问题类型不在已恢复 Solver 契约中"],
    ["type without the dimension", (p) => (p.model.problem_type = "ma", p.model.dimension = 2), "e model: 当前问题类型不支持所选模型维度"],
    ["iterative algorithm", (p) => (p.solver.linear = { kind: "iterative", algorithm: "jacobi", max_iterations: 10, tolerance: 1e-9 }), "e solver.linear.algorithm: 迭代求解器类型无效"],
    ["iteration count", (p) => (p.solver.linear = { kind: "iterative", algorithm: "gmres", max_iterations: 2.5, tolerance: 1e-9 }), "e solver.linear.max_iterations: 最大迭代次数必须为正整数"],
    ["tolerance", (p) => (p.solver.linear = { kind: "iterative", algorithm: "gmres", max_iterations: 5, tolerance: 0 }), "e solver.linear.tolerance: 容差必须大于 0"],
    ["direct algorithm", (p) => (p.solver.linear = { kind: "direct", algorithm: "pardiso" }), "e solver.linear.algorithm: 直接求解器类型无效"],
    ["formulation", (p) => (p.model.problem_type = "qes", p.solver.formulation.kind = "dual"), "e solver.formulation.kind: 当前物理问题仅支持原初方程，请选择原初方程"],
    ["parameter id", (p) => (p.parameters = [{ id: "a" }, { id: "a" }]), "e parameters[1].id: 参数 id 必须非空且唯一"],
    ["sample count", (p) => (p.parameters = [{ id: "a", sampling: { samples: 0, range: [0, 1] } }]), "e parameters[0].sampling.samples: 采样数必须为正整数"],
    ["sample range", (p) => (p.parameters = [{ id: "a", sampling: { samples: 2, range: [1, 1] } }]), "e parameters[0].sampling.range: 采样范围必须递增"],
    ["coordinate system name", (p) => (p.coordinate_systems = [{ id: "c", name: " ", origin: [0, 0, 0], rotation: [0, 0, 0] }]), "e coordinate_systems[0]: 坐标系 ID 必须唯一且名称非空"],
    ["coordinate system origin", (p) => (p.coordinate_systems = [{ id: "c", name: "C", origin: [0, 0], rotation: [0, 0, 0] }]), "e coordinate_systems[0]: 原点和旋转必须包含三个有限数值"],
    ["material id", (p) => p.materials.push({ id: "air", name: "Twice" }), "e materials[1].id: 材料 id 必须非空且唯一"],
    ["material reference", (p) => (p.assignments.materials[0].material_id = "none"), "e assignments.materials[0].material_id: 材料引用不存在"],
    ["anisotropic 3-D permittivity", (p) => (p.materials[0].properties.eps_r = [1, 2, 1]), "e assignments.materials[0].material_id: 当前 3D 静电 Solver 的张量介电常数未通过方程及 D 场数值验收，请使用标量介电常数"],
    ["material system missing", (p) => (p.assignments.materials[0].coordinate_system_id = "c9"), "e assignments.materials[0].coordinate_system_id: 局部坐标系引用不存在"],
    [
      "material system with an expression",
      (p) => {
        p.coordinate_systems = [{ id: "c", name: "C", origin: [0, 0, 0], rotation: [0, 0, 0] }];
        p.assignments.materials[0].coordinate_system_id = "c";
        p.materials[0].properties.eps_r = { v_type: "expression", value: "1+x" };
      },
      "e assignments.materials[0].coordinate_system_id: 局部材料坐标需要数值标量、对角分量或完整张量",
    ],
    [
      "scope without generation (also stale against the binding)",
      (p) => delete p.assignments.boundaries[0].scope.mesh_generation_id,
      ["e assignments.boundaries[0].scope.mesh_generation_id: 请选择当前网格区域", "e assignments.boundaries[0].scope.mesh_generation_id: 网格已更换，请重新选择作用区域"],
    ],
    ["empty direct scope", (p) => (p.assignments.boundaries[0].scope.members = []), "w assignments.boundaries[0].scope.members: direct 作用域至少需要一个成员"],
    ["all scope with members", (p) => (p.assignments.materials[0].scope = { kind: "all", members: [{ region_tag: 1 }] }), "w assignments.materials[0].scope.members: all 作用域不应包含成员"],
    ["region tag", (p) => p.assignments.boundaries[0].scope.members.push({ region_tag: 0 }), "w assignments.boundaries[0].scope.members[1].region_tag: region_tag 必须为正整数"],
    ["repeated tag", (p) => p.assignments.boundaries[0].scope.members.push({ region_tag: 3 }), "w assignments.boundaries[0].scope.members[1].region_tag: 同一作用域内 region_tag 不能重复"],
    ["scope kind", (p) => (p.assignments.boundaries[0].scope = { kind: "some" }), "w assignments.boundaries[0].scope.kind: 作用域类型必须为 all 或 direct"],
    ["feature of the capability", (p) => (p.assignments.boundaries[0].feature = "Mixed"), "e assignments.boundaries[0].feature: 当前问题类型和维度不支持边界条件 Mixed"],
    ["physics not enabled", (p) => (p.assignments.boundaries[0].physics = "hct"), "e assignments.boundaries[0].physics: 所属物理场未启用"],
    ["motion without capability", (p) => p.assignments.motions.push({ id: "mo", scope: direct(1), properties: {} }), "e assignments.motions[0]: 当前问题类型和维度不支持运动赋值"],
    ["initial value without capability", (p) => p.assignments.initial_values.push({ id: "iv", scope: { kind: "all" }, value: 0 }), "e assignments.initial_values[0]: 当前问题类型和维度不支持初始值赋值"],
  ];
  test.each(rows)("%s", (_name, breakIt, expected) => {
    expect(issues(study(breakIt))).toEqual(typeof expected === "string" ? [expected] : expected);
  });

  test("the physics rules of other problem types, each with a failing and a passing value", () => {
    const elst = (properties: Json) =>
      study((p) => {
        p.model.problem_type = "elst";
        p.materials[0].properties = {};
        p.assignments.boundaries = [{ id: "b", feature: "Dirichlet", scope: boundaryScope(3), properties }];
      });
    expect(issues(elst({ v_type: "scalar const", value: 0 }))).toEqual(["e assignments.boundaries[0].properties: 请选择至少一个位移分量并填写有限数值；旧标量值不能确定约束方向"]);
    expect(issues(elst({ x: { constant_expression: "d" } }))).toEqual([]);
    const pzef = (properties: Json) =>
      study((p) => {
        p.model.problem_type = "pzef";
        p.assignments.boundaries = [{ id: "b", feature: "Dirichlet", scope: boundaryScope(3), properties }];
      });
    expect(issues(pzef({ e: { constant_expression: "1" } }))).toEqual(["e assignments.boundaries[0].properties: 请选择电势或至少一个位移分量并填写有限数值"]);
    expect(issues(pzef({ e: 5 }))).toEqual([]);

    const source = (type: string, dimension: number, s: Json) =>
      study((p) => {
        p.model.problem_type = type;
        p.model.dimension = dimension;
        p.solver.formulation.kind = "primal";
        p.assignments.boundaries = [];
        p.assignments.sources = [s];
      });
    const current = (level: string | null) => ({ id: "s", feature: "Current", scope: level ? boundaryScope(3) : direct(1), properties: { v_type: "scalar const", value: 1 } });
    expect(issues(source("sc", 3, current(null)))).toEqual(["e assignments.sources[0].scope: 此激励需要边界面，请重新选择边界面；旧的体选择不能自动转换"]);
    expect(issues(source("sc", 3, current("boundary")))).toEqual([]);
    const density = (properties: Json) => ({ id: "s", feature: "CurrentDensity", scope: boundaryScope(3), properties });
    expect(issues(source("ms", 3, density({ v_type: "vector const", value: [0, 0, 1] })))).toEqual(["e assignments.sources[0].properties.value: 边界电流密度需要标量和方向；原向量不能自动确定法向分量"]);
    expect(issues(source("ms", 3, density({ v_type: "scalar const", value: { constant_expression: "j" } })))).toEqual([]);
    const qmst = (value: Json) => ({ id: "s", feature: "CurrentDensity", scope: direct(1), properties: { v_type: "vector expression", value } });
    expect(issues(source("qmst", 3, qmst(["sin(t)", "", "0"])))).toEqual(["e assignments.sources[0].properties.value: 三维电流密度表达式需要 X、Y、Z 三个非空分量"]);
    expect(issues(source("qmst", 3, qmst(["sin(t)", "0", "0"])))).toEqual([]);
    const force = (value: Json, v_type = "vector const") => ({ id: "s", feature: "TotalForce", scope: boundaryScope(3), properties: { v_type, value } });
    const fvbr = (s: Json) => study((p) => ((p.model.problem_type = "fvbr"), (p.assignments.boundaries = []), (p.assignments.sources = [s])));
    expect(issues(fvbr(force(5)))).toEqual(["e assignments.sources[0].properties.value: 加速度和总力需要 3 个方向分量；原标量值不能自动推断方向"]);
    expect(issues(fvbr(force(["1", "0", "x"], "vector expression")))).toEqual([]);
    const jz = (properties: Json) => ({ id: "s", feature: "CurrentDensity", scope: direct(1), properties });
    const twoD = (s: Json) => study((p) => ((p.model.problem_type = "qms"), (p.model.dimension = 2), (p.assignments.boundaries = []), (p.assignments.sources = [s]), (p.materials[0].properties = { mu_r: 1 })));
    expect(issues(twoD(jz({ v_type: "vector const", value: [1, 0, 2] })))).toEqual(["e assignments.sources[0].properties.value: 二维 QMS/QMST 电流密度使用标量 Jz；旧向量的 X、Y 分量须为 0，不能自动丢弃非零分量"]);
    expect(issues(twoD(jz({ v_type: "vector const", value: [0, 0, 2] })))).toEqual([]);
    const heat = (value: Json) => study((p) => ((p.model.problem_type = "hct"), (p.assignments.boundaries = []), (p.solver.time = { dt: 1, steps: 2 }), (p.assignments.sources = [{ id: "s", feature: "Heat_Source", scope: direct(1), properties: { v_type: "expression", value } }])));
    expect(issues(heat("100*t"))).toEqual(["e assignments.sources[0].properties.value: 当前三维热求解器的热源表达式 t 未通过随时间推进验证，请勿将其作为时变热源使用"]);
    expect(issues(heat("100*time"))).toEqual([]);
    const insulation = (value: number) => study((p) => ((p.model.problem_type = "hcs"), (p.assignments.boundaries = [{ id: "b", feature: "Neumann", scope: boundaryScope(3), properties: { v_type: "scalar const", value } }])));
    expect(issues(insulation(5))).toEqual(["e assignments.boundaries[0].properties.value: 当前热场只开放绝热（零热流）；非零热流尚未通过数值验证"]);
    expect(issues(insulation(0))).toEqual([]);
  });

  test("motions: one per model, their fields, and regions already controlled by an earlier motion", () => {
    const motion = (properties: Json, scope: Json = direct(5)) => ({ id: `mo${Math.random()}`, scope, properties });
    const good = { axis: "rotation_z", increment: 1, steps: 2, reference_point: [0, 0, 0] };
    const ms = (motions: Json[], b: MeshBinding | null = null) =>
      issues(
        study((p) => {
          p.model.problem_type = "ms";
          p.model.dimension = 2;
          p.assignments.boundaries = [];
          p.assignments.motions = motions;
        }),
        undefined,
        b,
      );
    expect(ms([motion(good)])).toEqual([]);
    expect(ms([motion({ ...good, axis: "rotation_x", increment: 0, steps: 0, reference_point: [0, 0] })])).toEqual([
      "e assignments.motions[0].properties.axis: 当前模型维度不支持该运动轴",
      "e assignments.motions[0].properties.increment: 每步运动增量必须为非零有限数",
      "e assignments.motions[0].properties.steps: 运动步数必须为正整数",
      "e assignments.motions[0].properties.reference_point: 运动参考点必须包含三个有限坐标",
    ]);
    const withDomain5: MeshBinding = { ...binding, entries: [...binding.entries!, { entity_level: "domain", physical_tag: 5, solver_tag: 5 }] };
    const twice = ms([motion(good), motion(good)], withDomain5).filter((d) => !d.includes("尚未分配材料"));
    expect(twice).toEqual(["e assignments.motions: 当前 Solver 契约每个模型只支持一个给定运动方向", "e assignments.motions[1].scope: 运动域 5 已由前一项 Motion 控制"]);
  });

  test("binding checks: a scope of another generation and an unassigned domain with its target", () => {
    const stale = study((p) => (p.assignments.boundaries[1].scope.mesh_generation_id = "gen-0"));
    expect(issues(stale)).toEqual(["e assignments.boundaries[1].scope.mesh_generation_id: 网格已更换，请重新选择作用区域"]);
    const two: MeshBinding = { ...binding, entries: [...binding.entries!, { entity_level: "domain", physical_tag: 2, solver_tag: 7 }] };
    const [missing] = checkAuthoring({ params: study(), resultControl: {} }, two);
    expect(missing).toEqual({ path: "assignments.materials", severity: "error", message: "网格域 7（网格区域 #2）尚未分配材料", target: { kind: "mesh-domain", physicalTag: 2, solverTag: 7 } });
    expect(issues(study((p) => (p.assignments.materials[0].scope = { kind: "all" })), undefined, two)).toEqual([]);
  });

  test("result control: coupling needs a field request; ids unique; sampling parameters exist", () => {
    const requests = [
      { id: "r", kind: "global", physics: "hct" },
      { id: "r", kind: "global", sampling: { kind: "single", parameter_id: "p9" } },
    ];
    expect(issues(study(), { requests })).toEqual([
      "e result_control.requests[0].physics: 所属物理场未启用",
      "e result_control.requests[1].id: 结果请求 id 必须非空且唯一",
      "e result_control.requests[1].sampling.parameter_id: 采样参数引用不存在",
    ]);
  });

  test("a coupled study: the secondary solver, its linear solver and the joule-heating time", () => {
    const coupled = (coupling: Json) =>
      issues(
        study((p) => {
          p.model.problem_type = "mp-qms-hct";
          p.solver.frequency = { kind: "constant", value: 50 };
          p.assignments.boundaries = [];
          p.materials[0].properties = { mu_r: 1 };
          p.coupling = coupling;
        }),
        { requests: [{ id: "f", kind: "field" }] },
      );
    const solver = { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" }, time: { dt: 1, steps: 3 } };
    expect(coupled({ kind: "joule_heating", solver })).toEqual([]);
    expect(coupled({ kind: "joule_heating", solver: { ...solver, time: { dt: 0, steps: 3 }, linear: { kind: "iterative", algorithm: "dpcg", max_iterations: 9, tolerance: -1 } } })).toEqual([
      "e coupling.solver.time: 瞬态热场需要有效时间步与步数",
      "e coupling.solver.linear.tolerance: 容差必须大于 0",
    ]);
    expect(coupled({ kind: "magnetic_force", solver })).toContain("e coupling: 耦合类型与问题类型或维度不匹配");
  });
});

describe("scope list and stale scopes", () => {
  test("slots in order, material labels and owner ids added to repeated labels", () => {
    const params = study((p) => {
      p.assignments.materials[0].name = "Air";
      p.assignments.boundaries[1].name = "Top";
    });
    const list = scopeList({ params, resultControl: { requests: [{ id: "r1", name: "E", target: { kind: "scope", scope: direct(1) } }, { id: "r2", target: { kind: "all_domains" } }] } });
    expect(list.map((e) => [e.key, e.path, e.label])).toEqual([
      ["materials:m1:scope", "assignments.materials[0].scope", "Air"],
      ["boundaries:b1:scope", "assignments.boundaries[0].scope", "Top · b1"],
      ["boundaries:b2:scope", "assignments.boundaries[1].scope", "Top · b2"],
      ["result:r1:scope", "result_control.requests[0].target.scope", "E"],
    ]);
    expect(list[0].materialId).toBe("air");
    const stale = staleScopes({ params: study((p) => (p.assignments.boundaries[0].scope.mesh_generation_id = "old")), resultControl: {} }, G);
    expect(stale.map((e) => e.key)).toEqual(["boundaries:b1:scope"]);
  });
});

describe("material conversions", () => {
  test("resistivity of a number, a diagonal and a full tensor; relative to absolute and back", () => {
    expect(convertMaterialQuantity("sigma", 4, true)).toBe(0.25);
    expect(convertMaterialQuantity("sigma", [2, 4, 5], true)).toEqual([0.5, 0.25, 0.2]);
    // [[2,1,0],[1,2,0],[0,0,4]]: inverse [[2/3,-1/3,0],[-1/3,2/3,0],[0,0,1/4]].
    const inverse = convertMaterialQuantity("sigma", [2, 1, 0, 1, 2, 0, 0, 0, 4], true) as number[];
    [2 / 3, -1 / 3, 0, -1 / 3, 2 / 3, 0, 0, 0, 0.25].forEach((x, i) => expect(inverse[i]).toBeCloseTo(x, 14));
    expect(convertMaterialQuantity("eps_r", 2, true)).toBe(2 * EPSILON_0);
    expect(convertMaterialQuantity("mu_r", [MU_0, 3 * MU_0, MU_0], false)).toEqual([1, 3, 1]);
  });

  test.each([
    ["zero conductivity", 0],
    ["singular tensor", [1, 2, 3, 2, 4, 6, 0, 0, 1]],
  ])("%s fails as noninvertible", (_n, value) => {
    expect(() => convertMaterialQuantity("sigma", value as number, true)).toThrow("noninvertible_material");
  });

  test("isotropic values", () => {
    expect([isotropicValue([3, 3, 3]), isotropicValue([2, 0, 0, 0, 2, 0, 0, 0, 2]), isotropicValue([2, 0, 0, 0, 2, 0, 0, 1e-9, 2]), isotropicValue([1, 2, 1]), isotropicValue(5)]).toEqual([3, 2, null, null, null]);
  });
});

describe("global parameter renames and references", () => {
  test("tokens, not substrings; numbers never match", () => {
    expect(replaceNameToken("a*2+ab", "a", "b")).toBe("b*2+ab");
    expect(replaceNameToken("2e1+e1*e", "e1", "k")).toBe("2e1+k*e");
  });

  test("renames rewrite the other parameters; reserved, invalid and taken names are refused", () => {
    const parameters = [
      { id: "1", name: "p1", expression: "3" },
      { id: "2", name: "p10", expression: "2*p1+p10" },
    ];
    expect(renameGlobalParameter(parameters, "1", "k").map((p) => [p.name, p.expression])).toEqual([
      ["k", "3"],
      ["p10", "2*k+p10"],
    ]);
    for (const name of ["time", "1a", "p10", ""]) expect(() => renameGlobalParameter(parameters, "1", name)).toThrow("invalidName");
  });

  test("references from parameters, material references and constant expressions", () => {
    const params = study((p) => {
      p.global_parameters = [
        { id: "g1", name: "v0", expression: "1" },
        { id: "g2", name: "w", expression: "v0*2" },
      ];
      p.materials[0].properties.eps_r = { global_parameter_id: "g1" };
      p.assignments.boundaries[0].properties.value = { constant_expression: "v0/2" };
    });
    expect(globalParameterReferences({ params, resultControl: {} }, "g1")).toEqual([
      { label: "w", path: "global_parameters[1].expression", nodeId: "global-parameter:g2", field: "expression" },
      { label: "Air", path: "materials[0].properties.eps_r", nodeId: "material:air", field: "eps_r" },
      { label: "Top", path: "assignments.boundaries[0].properties.value", nodeId: "assignment-b1", field: "value" },
    ]);
  });
});
