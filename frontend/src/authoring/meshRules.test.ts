import { describe, expect, test } from "vitest";
import { applyRule, checkRule, deleteRule, editIds, needsReselection, newRule, regionsAtLevel, sizeProfile, strengthDisabled, strengthSizes, type DistanceRule, type MeshRule } from "./meshRules";
import { meshFormFromSettings, type MeshForm } from "./meshSettings";

const form = (change: Partial<MeshForm> = {}): MeshForm => ({ ...meshFormFromSettings({}), ...change });
const face = (id: number, definition = "box") => ({ occurrence_path: ["root"], definition_id: definition, entity_dim: 2, entity_id: id * 10 });
const occt = {
  authority: "occt",
  entities: { points: [1, 2], curves: [1, 2, 3], faces: [4, 5, 6], volumes: [1] },
  cad_references: { "2:4": face(4), "2:5": face(5), "2:6": face(6), "1:1": { ...face(4), entity_dim: 1 } },
};
const refinement = (change: Partial<DistanceRule> = {}): DistanceRule => ({ entity_dim: 2, entity_ids: [4], size_min: 0.01, size_max: 0.1, dist_min: 0, dist_max: 0.2, sampling: 100, ...change });

describe("rule sizes", () => {
  test("strength sizes are the reference over 2, 4 and 8 to 3 digits, never below the minimum size", () => {
    expect(strengthSizes(0.1, 0.02)).toEqual([0.05, 0.025, 0.02]);
    expect(strengthSizes(0.3, null)).toEqual([0.15, 0.075, 0.0375]);
    expect(strengthSizes(1 / 3, null)).toEqual([0.167, 0.0833, 0.0417]);
  });

  test.each([
    ["a refinement above its far size", refinement({ size_max: 0.04 }), 0.05, true],
    ["a refinement at its far size", refinement({ size_max: 0.05 }), 0.05, false],
    ["a size of zero", refinement(), 0, true],
    ["a local size has no far size", { entity_dim: 3, entity_ids: [1], size: 0.1 }, 5, false],
  ])("strength button: %s", (_name, rule, size, disabled) => {
    expect(strengthDisabled(rule as MeshRule, size)).toBe(disabled);
  });

  test("new rules start at medium strength: a local size on the model's top level, a face refinement reaching twice the reference", () => {
    expect(newRule("local", 0.1, null, 3)).toEqual({ entity_dim: 3, entity_ids: [], size: 0.025 });
    expect(newRule("local", 0.1, null, 2)).toEqual({ entity_dim: 2, entity_ids: [], size: 0.025 });
    expect(newRule("distance", 0.1, 0.03, 3)).toEqual({ entity_dim: 2, entity_ids: [], size_min: 0.03, size_max: 0.1, dist_min: 0, dist_max: 0.2, sampling: 100 });
  });
});

describe("rule validity", () => {
  test.each([
    ["no ids", refinement(), [], { ok: false, reason: "selectFirst" }],
    ["an id that is not available", refinement(), [4, 9], { ok: false, reason: "invalid" }],
    ["an influence distance equal to the fine zone", refinement({ dist_min: 0.2, dist_max: 0.2 }), [4], { ok: false, reason: "invalid" }],
    ["a far size below the near size", refinement({ size_max: 0.001 }), [4], { ok: false, reason: "invalid" }],
    ["a cleared target size", refinement({ size_min: NaN }), [4], { ok: false, reason: "invalid" }],
    ["picked faces and sound sizes", refinement(), [4, 5], { ok: true }],
  ])("a refinement with %s", (_name, rule, ids, expected) => {
    expect(checkRule("distance", [], null, { ...rule, entity_ids: ids }, [4, 5, 6])).toEqual(expected);
  });

  test("a local size needs a positive size; its level may be a volume", () => {
    expect(checkRule("local", [], null, { entity_dim: 3, entity_ids: [1], size: 0.1 }, [1])).toEqual({ ok: true });
    expect(checkRule("local", [], null, { entity_dim: 3, entity_ids: [1], size: 0 }, [1])).toEqual({ ok: false, reason: "invalid" });
  });
});

describe("applying rules", () => {
  test("the first refinement turns growth from the boundary off and a 3-D algorithm outside Delaunay and HXT to Delaunay", () => {
    const next = applyRule(form({ extendFromBoundary: true, algorithm3D: 4 }), "distance", [], null, refinement(), [5, 4], null, "g1");
    expect(JSON.parse(next.distanceRefinementsText)).toEqual([refinement({ entity_ids: [4, 5] })]);
    expect([next.extendFromBoundary, next.algorithm3D]).toEqual([false, 1]);
    const second = applyRule(form({ extendFromBoundary: true, algorithm3D: 10 }), "distance", [refinement()], null, refinement(), [6], null, "g1");
    expect([second.extendFromBoundary, second.algorithm3D]).toEqual([true, 10]);
  });

  test("local sizes: a surface size changes no option, the first volume size turns growth off and sets Delaunay", () => {
    const surface = applyRule(form({ algorithm3D: 7 }), "local", [], null, { entity_dim: 2, entity_ids: [], size: 0.1 }, [4], null, "g1");
    expect([surface.extendFromBoundary, surface.algorithm3D]).toEqual([true, 7]);
    const volume = applyRule(form({ algorithm3D: 7 }), "local", [], null, { entity_dim: 3, entity_ids: [], size: 0.1 }, [1], null, "g1");
    expect([volume.extendFromBoundary, volume.algorithm3D]).toEqual([false, 1]);
    expect(volume.localSizesText).toBe('[{"entity_dim":3,"entity_ids":[1],"size":0.1}]');
  });

  test("an edit replaces its rule; on an occt topology the rule carries its CAD references and generation", () => {
    const rules = [refinement(), refinement({ entity_ids: [6] })];
    const next = applyRule(form(), "distance", rules, 0, refinement({ size_min: 0.02 }), [5], occt, "g2");
    const list = JSON.parse(next.distanceRefinementsText);
    expect(list).toHaveLength(2);
    expect(list[0]).toMatchObject({ entity_ids: [5], size_min: 0.02, cad_generation: "g2", cad_entities: [face(5)] });
    expect(list[1].entity_ids).toEqual([6]);
  });

  test("deleting the last rule leaves an empty text", () => {
    expect(deleteRule(form({ localSizesText: '[{"entity_dim":2,"entity_ids":[4],"size":1}]' }), "local", [{ entity_dim: 2, entity_ids: [4], size: 1 }], 0).localSizesText).toBe("");
  });
});

describe("rules on the CAD topology", () => {
  const stored = refinement({ entity_ids: [99], cad_generation: "g2", cad_entities: [face(6), face(4)] });

  test("an edit starts from the ids the CAD references map to now, none for another generation", () => {
    expect(editIds(stored, occt, "g2")).toEqual([4, 6]);
    expect(editIds(stored, occt, "g3")).toEqual([]);
    expect(editIds(stored, { entities: occt.entities }, "g3")).toEqual([99]);
  });

  test.each([
    ["references of this generation", stored, "g2", false],
    ["references of another generation", stored, "g1", true],
    ["no references", refinement(), "g2", true],
  ])("needs reselection with %s", (_name, rule, generation, expected) => {
    expect(needsReselection(rule, occt, generation)).toBe(expected);
    expect(needsReselection(rule, { authority: "gmsh" }, generation)).toBe(false);
  });

  test("named regions offer their members only when all can be picked at this level", () => {
    const topology = {
      ...occt,
      named_regions: {
        items: [
          { id: "r1", name: "Plates", entity_level: "boundary", members: [{ source_tag: 4 }, { source_tag: 5 }] },
          { id: "r2", name: "Stray", entity_level: "boundary", members: [4, 12] },
          { id: "r3", name: "Core", entity_level: "domain", members: [1] },
          { id: "r4", name: "Lost", entity_level: "boundary", members: null, unresolved_members: 2 },
        ],
      },
    };
    expect(regionsAtLevel(topology, 2, 3)).toEqual([{ id: "r1", name: "Plates", members: [4, 5] }]);
    expect(regionsAtLevel(topology, 3, 3).map((r) => r.id)).toEqual(["r3"]);
  });
});

describe("size transition drawing", () => {
  test("the size stays near up to the fine zone and rises to the far level at the end", () => {
    const p = sizeProfile(0.01, 0.1, 0.05, 0.2)!;
    expect(p.nearY).toBeCloseTo(55 - 3.6, 12);
    expect(p.zoneX).toBeCloseTo(72, 12);
    expect(p.points).toBe(`12,${p.nearY} 72,${p.nearY} 252,19`);
    expect(sizeProfile(0.1, 0.1, 0, 1)!.nearY).toBe(19);
  });

  test.each([
    [0, 0.1, 0, 1],
    [0.2, 0.1, 0, 1],
    [0.01, 0.1, -1, 1],
    [0.01, 0.1, 1, 1],
  ])("no drawing for near %s, far %s, zone %s, end %s", (near, far, zone, end) => {
    expect(sizeProfile(near, far, zone, end)).toBeNull();
  });
});
