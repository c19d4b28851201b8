import { describe, expect, test } from "vitest";
import { setInterfaceLanguageSource } from "../i18n/interfaceLanguage";
import { expandInstances, invalidatedOperations, newOperation, newPreset, pickTargetKind, INVALID_INSTANCE, type Operation } from "./featureCatalog";
import { checkPick, MSG, PICK_MSG, validateOperation, validatePreset, type PickScene } from "./featureRules";
import { operationHandle } from "./featureHandles";
import { arcThrough, buildProfile, profileOutline2d } from "./sketchGeometry";

const op = (kind: string, fields: Record<string, unknown> = {}): Operation => ({ ...newOperation(kind, "b1"), id: "op", ...fields });

describe("new operations and presets", () => {
  test("defaults: creation kinds are named and take no target, the others start on the given target", () => {
    const box = newOperation("box");
    expect([box.name, box.size, "target" in box]).toEqual(["长方体", [20, 20, 20], false]);
    const extrude = newOperation("extrude");
    expect([extrude.length, extrude.profile.points]).toEqual([10, [[0, 0], [20, 0], [20, 10], [0, 10]]]);
    const pattern = newOperation("circular_pattern", "b7");
    expect([pattern.target, pattern.name, pattern.angle, pattern.count]).toEqual(["b7", "环形阵列", 90, 4]);
    expect(newOperation("sew", "b1")).toMatchObject({ tools: [], tolerance: 0.001 });
    expect(newOperation("box").id).not.toEqual(newOperation("box").id);
  });

  test.each([
    ["zh", ["区域副本", "镜像区域", "矩形阵列", "环形阵列", "偏移区域", "长方体"]],
    ["en", ["Region copy", "Mirrored region", "Linear pattern", "Circular pattern", "Offset region", "Box"]],
    ["fr", ["Copie de région", "Région symétrique", "Réseau linéaire", "Réseau circulaire", "Région décalée", "Pavé"]],
  ])("new operations are named in the interface language (%s)", (language, names) => {
    setInterfaceLanguageSource(() => language);
    try {
      expect(["duplicate", "mirror", "linear_pattern", "circular_pattern", "offset_region", "box"].map((kind) => newOperation(kind, "b1").name)).toEqual(names);
    } finally {
      setInterfaceLanguageSource(() => "zh");
    }
  });

  test("an air box around bodies spanning 0..100 in x has a margin of 25", () => {
    const model = { bodies: [{ id: "a", bounds: [[0, 0, 0], [100, 10, 10]] }, { id: "b", bounds: [[20, -10, 0], [30, 10, 40]] }] };
    const box = newPreset("air_box", model);
    expect(box.origin).toEqual([-25, -35, -25]);
    expect(box.size).toEqual([150, 70, 90]);
    expect(box.voids).toEqual(["a", "b"]);
    const sphere = newPreset("air_sphere", model);
    expect(sphere.origin).toEqual([50, 0, 20]);
    expect(sphere.radius).toBeCloseTo(0.5 * Math.hypot(100, 20, 40) + 25, 12);
  });

  test("without bodies the air domains surround −20..20 with the 10 mm least margin", () => {
    expect(newPreset("air_box", null)).toMatchObject({ origin: [-30, -30, -30], size: [60, 60, 60], voids: [] });
    expect(newPreset("ring_core", null)).toMatchObject({ name: "环形磁芯", radius: 20, inner_radius: 12, height: 15, origin: [0, 0, 0] });
    expect(newPreset("u_core", null)).toMatchObject({ size: [60, 50, 15], wall: 10 });
  });

  test.each([
    ["remove_hole", "face"],
    ["push_face", "face"],
    ["fillet", "edge"],
    ["fill_opening", "edge"],
    ["union", "body"],
    ["translate", "body"],
  ])("%s picks %s", (kind, level) => expect(pickTargetKind(kind)).toBe(level));
});

describe("validation messages", () => {
  test.each([
    ["unknown preset", { kind: "preset", preset: "torus" }, MSG.choosePreset],
    ["preset origin not finite", { ...newPreset("u_core", null), origin: [0, NaN, 0] }, MSG.badOrigin],
    ["preset size zero", { ...newPreset("u_core", null), size: [60, 0, 15] }, MSG.badSize],
    ["coil inner above outer", { ...newPreset("annular_coil", null), inner_radius: 25 }, MSG.innerRadius],
    ["coil height zero", { ...newPreset("annular_coil", null), height: 0 }, MSG.badRadii],
    ["air sphere radius", { ...newPreset("air_sphere", null), radius: -1 }, MSG.airRadius],
    ["e core wall 20 of 60", { ...newPreset("e_core", null), wall: 20 }, MSG.window],
    ["e core wall 19 of 60", { ...newPreset("e_core", null), wall: 19 }, ""],
    ["rectangular coil depth 50 with wall 25", { ...newPreset("rectangular_coil", null), wall: 25 }, MSG.window],
    ["u core without wall", { ...newPreset("u_core", null), wall: 0 }, MSG.wall],
    ["no target", op("translate", { target: "" }), MSG.target],
    ["pattern count 1", op("linear_pattern", { count: 1 }), MSG.count],
    ["pattern count 101", op("linear_pattern", { count: 101 }), MSG.count],
    ["pattern count 2.5", op("circular_pattern", { count: 2.5 }), MSG.count],
    ["pattern count 2", op("linear_pattern", { count: 2 }), ""],
    ["zero step", op("duplicate", { offset: [0, 0, 0] }), MSG.step],
    ["zero angle step", op("circular_pattern", { angle: 0 }), MSG.angleStep],
    ["union without tools", op("union", { tools: ["b1"] }), MSG.unionTools],
    ["union with itself", op("union", { tools: ["b2", "op"] }), MSG.selfInput],
    ["subtract without tool", op("subtract", { tool: "b1" }), MSG.tool],
    ["target is self", op("translate", { target: "op" }), MSG.selfInput],
    ["hole without faces", op("remove_hole"), MSG.faces],
    ["fill without edges", op("fill_opening"), MSG.loop],
    ["sew tolerance", op("sew", { tolerance: 1e-8 }), MSG.tolerance],
    ["push without face", op("push_face"), MSG.face],
    ["fillet without edges", op("fillet"), MSG.edges],
    ["fillet amount 0", op("fillet", { edges: [3], amount: 0 }), MSG.fillet],
    ["chamfer amount NaN", op("chamfer", { edges: [3], amount: NaN }), MSG.chamfer],
    ["extrude length 0", op("extrude", { length: 0 }), MSG.extrude],
    ["extrude length −5", op("extrude", { length: -5 }), ""],
    ["push distance 0", op("push_face", { face: 2, distance: 0 }), MSG.push],
    ["offset distance 0", op("offset_region", { distance: 0 }), MSG.offset],
    ["zero axis", op("rotate", { axis: [0, 0, 0] }), MSG.axis],
    ["valid rotate", op("rotate"), ""],
  ])("%s", (_name, operation, message) => {
    expect(validateOperation(operation)).toBe(message);
  });

  test("preset validation is the operation validation of presets", () => {
    const preset = { ...newPreset("e_core", null), wall: 20 };
    expect(validatePreset(preset)).toBe(validateOperation(preset));
  });
});

describe("dependency rule", () => {
  const box = { id: "box", kind: "box", size: [20, 20, 20] };
  const fillet = { id: "f", kind: "fillet", target: "box", edges: [1], amount: 1 };
  const chamfer = { id: "c", kind: "chamfer", target: "f", edges: [2], amount: 1 };
  const move = { id: "m", kind: "translate", target: "c", offset: [1, 0, 0] };

  test("changing the target of a fillet invalidates a later chamfer on its result", () => {
    const before = [box, { id: "b2", kind: "box" }, fillet, chamfer, move];
    const after = [box, { id: "b2", kind: "box" }, { ...fillet, target: "b2" }, chamfer, move];
    expect(invalidatedOperations(before, after)).toEqual([3]);
  });

  test("a changed box invalidates its fillet and, through it, the chamfer; a new operation is never reported", () => {
    const after = [{ ...box, size: [30, 20, 20] }, fillet, chamfer, { id: "new", kind: "fillet", target: "box", edges: [] }];
    expect(invalidatedOperations([box, fillet, chamfer], after)).toEqual([1, 2]);
    expect(invalidatedOperations([box, fillet], [box, fillet])).toEqual([]);
  });
});

describe("instanced previews", () => {
  test("faces and edges follow the body's 3×4 matrix: points translated, circle axes only rotated", () => {
    const geometry = { faces: [{ id: 1, positions: [1, 0, 0, 0, 1, 0, 0, 0, 1], indices: [0, 1, 2] }], edges: [{ id: 2, points: [[1, 0, 0]], circle: { center: [0, 0, 0], axis: [1, 0, 0] } }] };
    // A quarter turn about z, then a shift of 10 in x.
    const matrix = [0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0];
    const preview = expandInstances({ geometries: { g: geometry }, bodies: [{ id: "b", geometry: "g", matrix }] });
    const [body] = preview.bodies;
    expect(body.faces[0].positions).toEqual([10, 1, 0, 9, 0, 0, 10, 0, 1]);
    expect(body.edges[0].points).toEqual([[10, 1, 0]]);
    expect(body.edges[0].circle).toEqual({ center: [10, 0, 0], axis: [0, 1, 0] });
  });

  test.each([
    ["a missing geometry", { geometries: {}, bodies: [{ id: "b", geometry: "g", matrix: new Array(12).fill(0) }] }],
    ["a matrix of 9 numbers", { geometries: { g: { faces: [] } }, bodies: [{ id: "b", geometry: "g", matrix: new Array(9).fill(0) }] }],
  ])("%s fails", (_name, preview) => expect(() => expandInstances(preview)).toThrow(INVALID_INSTANCE));
});

describe("pick check", () => {
  const body = { id: "b1", faces: [{ id: 1, planar: true }, { id: 2, planar: false }], edges: [{ id: 5, circle: { center: [0, 0, 0] } }, { id: 6 }] };
  const scene = (change: Partial<PickScene> = {}): PickScene => ({ key: "k", model: { bodies: [body, { id: "b2", edges: [{ id: 9, circle: {} }] }] }, filter: "face", ...change });
  const pick = (change: Record<string, unknown> = {}) => ({ sceneKey: "k", bodyId: "b1", kind: "face" as const, entityId: 1, ...change });

  test.each([
    ["picking disabled", scene({ selectionInput: { enabled: false } }), pick(), PICK_MSG.disabled],
    ["older scene", scene(), pick({ sceneKey: "old" }), PICK_MSG.stale],
    ["hidden body", scene({ hiddenBodies: ["b1"] }), pick(), PICK_MSG.unavailable],
    ["excluded body", scene({ selectionInput: { excludedBodyId: "b1" } }), pick(), PICK_MSG.unavailable],
    ["body not in scene", scene(), pick({ bodyId: "zz" }), PICK_MSG.notInScene],
    ["wrong kind", scene({ filter: "edge" }), pick(), PICK_MSG.wrongKind],
    ["circle source on another body", scene({ filter: "edge", circlePick: { stage: "source", sourceBodyId: "b1" } }), pick({ bodyId: "b2", kind: "edge", entityId: 9 }), PICK_MSG.circleSource],
    ["circle target on the moving body", scene({ filter: "edge", circlePick: { stage: "destination", sourceBodyId: "b1" } }), pick({ kind: "edge", entityId: 5 }), PICK_MSG.circleTarget],
    ["straight edge for a circle", scene({ filter: "edge", circlePick: { stage: "source", sourceBodyId: "b1" } }), pick({ kind: "edge", entityId: 6 }), PICK_MSG.notCircle],
    ["curved face for a planar tool", scene({ selectionInput: { planarOnly: true } }), pick({ entityId: 2 }), PICK_MSG.planar],
    ["planar face accepted", scene({ selectionInput: { planarOnly: true } }), pick(), null],
  ])("%s", (_name, s, p, message) => expect(checkPick(s, p)).toBe(message));
});

describe("handles", () => {
  const cube = {
    id: "b1",
    bounds: [[0, 0, 0], [10, 10, 10]],
    edges: [{ id: 3, points: [[10, 0, 10], [10, 10, 10]] }],
    faces: [{ id: 4, planar: true, positions: [0, 0, 10, 10, 0, 10, 10, 10, 10], indices: [0, 1, 2] }],
  };
  const model = { bodies: [cube] };
  const none = new Set<string>();

  test("a fillet's arrow sits on the edge's middle and points away from the body across the edge", () => {
    const handle = operationHandle(op("fillet", { target: "b1", edges: [3], amount: 2 }), model, [], "s", none, null, false);
    expect(handle).toMatchObject({ kind: "distance", origin: [10, 5, 10], value: 2, label: "圆角半径", id: "op", sceneKey: "s" });
    expect(handle!.axis![0]).toBeCloseTo(Math.SQRT1_2, 12);
    expect(handle!.axis![1]).toBeCloseTo(0, 12);
    expect(handle!.axis![2]).toBeCloseTo(Math.SQRT1_2, 12);
  });

  test("a push/pull arrow follows the planar face's normal from the hovered point; hidden targets offer none", () => {
    const push = op("push_face", { target: "b1", face: 4, distance: 3 });
    const hovered = { sceneKey: "s", bodyId: "b1", kind: "face" as const, entityId: 4, point: [5, 2, 10] };
    expect(operationHandle(push, model, [], "s", none, hovered, true)).toMatchObject({ origin: [5, 2, 10], axis: [0, 0, 1], value: 3, showPreview: true });
    const centroid = operationHandle(push, model, [], "s", none, null, true)!.origin;
    [20 / 3, 10 / 3, 10].forEach((x, i) => expect(centroid[i]).toBeCloseTo(x, 12));
    expect(operationHandle(push, model, [], "s", new Set(["b1"]), null, true)).toBeNull();
  });

  test("a translate handle on the operation's own result is moved back by the baseline offset", () => {
    const moved = { ...cube, id: "op", bounds: [[5, 0, 0], [15, 10, 10]] };
    const draft = op("translate", { target: "b1", offset: [8, 0, 0] });
    const handle = operationHandle(draft, { bodies: [cube, moved] }, [{ ...draft, offset: [5, 0, 0] }], "s", none, null, false);
    expect(handle).toMatchObject({ kind: "translate", bodyId: "op", value: [8, 0, 0], baseline: [5, 0, 0], origin: [5, 5, 5] });
    expect(handle!.outline![0]).toEqual([[5, 0, 10], [5, 10, 10]]);
  });

  test("an extrusion arrow starts at the centre of the profile's box along its normal", () => {
    expect(operationHandle(op("extrude", { length: 7 }), model, [], "s", none, null, true)).toMatchObject({ kind: "distance", origin: [10, 5, 0], axis: [0, 0, 1], value: 7 });
  });
});

describe("sketch rules", () => {
  test("a wire profile with an arc through a collinear point keeps only the straight corners", () => {
    const profile = { kind: "wire" as const, points: [[0, 0], [10, 0], [10, 10]], segments: [{ kind: "arc", through: [5, 0] }] };
    expect(profileOutline2d(profile)).toEqual([[0, 0], [10, 0], [10, 10]]);
  });

  test("the arc through three points is the circumscribed circle's, swept through the middle point", () => {
    // (1, 0) → (0, 1) → (−1, 0) runs counter-clockwise over the top of the unit circle.
    const upper = arcThrough([1, 0], [0, 1], [-1, 0])!;
    expect(upper.center[0]).toBeCloseTo(0, 12);
    expect(upper.center[1]).toBeCloseTo(0, 12);
    expect(upper.radius).toBeCloseTo(1, 12);
    expect(upper.sweep).toBeCloseTo(Math.PI, 12);
    // Through the bottom the same ends sweep clockwise.
    expect(arcThrough([1, 0], [0, -1], [-1, 0])!.sweep).toBeCloseTo(-Math.PI, 12);
    // A short arc: ends 90° apart through the 45° point.
    expect(arcThrough([2, 0], [Math.SQRT2, Math.SQRT2], [0, 2])!.sweep).toBeCloseTo(Math.PI / 2, 12);
    expect(arcThrough([0, 0], [1, 1], [2, 2])).toBeNull();
  });

  test.each([
    ["a rectangle of width 0", "rectangle", [[1, 1], [1, 5]], {}, false],
    ["a circle of radius 0", "circle", [[1, 1], [1, 1]], {}, false],
    ["three collinear polygon points", "polygon", [[0, 0], [1, 1], [2, 2]], {}, false],
    ["a polygon of two points", "polygon", [[0, 0], [1, 1]], {}, false],
    ["an outline of two points and one arc", "outline", [[0, 0], [10, 0]], { 0: [5, 5] }, true],
    ["an outline of two points without arc", "outline", [[0, 0], [10, 0]], {}, false],
    ["a triangle", "polygon", [[0, 0], [1, 0], [0, 1]], {}, true],
  ] as const)("%s", (_name, tool, points, arcs, built) => {
    expect(buildProfile(tool, points as unknown as number[][], arcs as Record<number, number[]>) !== null).toBe(built);
  });

  test("a rectangle is built counter-clockwise from the lower left with its four constraints", () => {
    const profile = buildProfile("rectangle", [[4, 3], [1, 1]])!;
    expect(profile.points).toEqual([[1, 1], [4, 1], [4, 3], [1, 3]]);
    expect(profile.constraints!.map((c) => [c.kind, ...c.points])).toEqual([["horizontal", 0, 1], ["vertical", 1, 2], ["horizontal", 2, 3], ["vertical", 3, 0]]);
  });
});
