import { describe, expect, test } from "vitest";
import { pickedCadEntities } from "./pickedEntities";

// Body b1 (definition D, occurrence o1, body 1) with faces f11 and f12; body b2 (occurrence o2) with face f21.
const topology = {
  cad_references: {
    "2:1": { occurrence_path: ["o1"], definition_id: "D", entity_dim: 2, entity_id: 11 },
    "2:3": { occurrence_path: ["o2"], definition_id: "D", entity_dim: 2, entity_id: 11 },
    "3:1": { occurrence_path: ["o1"], definition_id: "D", entity_dim: 3, entity_id: 1 },
    "1:4": { occurrence_path: ["o1"], definition_id: "D", entity_dim: 1, entity_id: 40 },
    "0:2": { occurrence_path: ["o2"], definition_id: "D", entity_dim: 0, entity_id: 20 },
  },
  cad_owners: { "3:2": ["b2"] },
};
const face = (body: string, path: string, id: number) => ({ kind: "cad_face", parent_id: body, display_ref: { occurrence_path: [path], definition_id: "D", body_id: 1, face_id: id } });
const nodes = {
  b1: { kind: "body_instance", children: ["f11", "f12"], display_ref: { occurrence_path: ["o1"], definition_id: "D", body_id: 1, face_id: null } },
  b2: { kind: "body_instance", children: ["f21"], display_ref: { occurrence_path: ["o2"], definition_id: "D", body_id: 1, face_id: null } },
  f11: face("b1", "o1", 11),
  f12: face("b1", "o1", 12),
  f21: face("b2", "o2", 11),
};
const target = (dimension: number, ids: number[]) => ({ dimension, ids });

describe("the picked entities drawn in the assembly", () => {
  test.each([
    ["faces by their reference", target(2, [1, 3]), ["f11", "f21"], 0, 0],
    ["a volume by its body reference", target(3, [1]), ["f11", "f12"], 0, 0],
    ["a volume by its owner", target(3, [2]), ["f21"], 0, 0],
    ["a curve", target(1, [4, 9]), [], 1, 0],
    ["a point", target(0, [2]), [], 0, 1],
  ])("%s", (_, t, faces, curves, points) => {
    const picked = pickedCadEntities(t, topology, nodes);
    expect([[...picked.faceIDs].sort(), picked.curves.length, picked.points.length]).toEqual([faces, curves, points]);
  });

  test("no picks or no topology draws nothing", () => {
    for (const [t, topo] of [[target(2, [1]), null], [null, topology]] as const) {
      const picked = pickedCadEntities(t as never, topo, nodes);
      expect([picked.faceIDs.size, picked.curves.length, picked.points.length]).toEqual([0, 0, 0]);
    }
  });
});
