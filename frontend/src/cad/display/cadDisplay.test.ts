import { describe, expect, test } from "vitest";
import * as THREE from "three";
import { assemblyBounds, buildCadDisplay, createProgressiveCadDisplay, displayAddressKey, MSG, occurrenceMatrix, pickAllCadTargets, pickCadTarget, type DisplayView } from "./cadDisplay";
import { buildSilhouetteEdges, faceBoundarySegments } from "./edges";
import { dragTransform, rotationAboutAxis, signedAngleDegrees, snapToUnitGrid } from "./transforms";
import { highlightStyle } from "./palette";
import { indices, mesh, plateBuffer, positions } from "./testPlate";

const place = (x: number) => [1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0];

/** Two occurrences of the plate at x = 0 and x = 10 under root; node ids name them. */
function view(change: (assembly: any) => void = () => {}): DisplayView {
  const assembly: any = {
    rootDefinitionId: "asm",
    definitions: {
      asm: { children: [{ definitionId: "plate", occurrenceId: "a", localMatrix3x4: place(0) }, { definitionId: "plate", occurrenceId: "b", localMatrix3x4: place(10) }], bodies: [] },
      plate: { children: [], bodies: [{ bodyId: 1, localBounds: [0, 0, 0, 1, 1, 0] }] },
    },
  };
  change(assembly);
  const ids = new Map<string, string>([[displayAddressKey([], "asm"), "root"]]);
  for (const o of ["a", "b"]) {
    ids.set(displayAddressKey([o], "plate"), o);
    ids.set(displayAddressKey([o], "plate", 1), `${o}-body`);
    ids.set(displayAddressKey([o], "plate", 1, 1), `${o}-f1`);
    ids.set(displayAddressKey([o], "plate", 1, 2), `${o}-f2`);
  }
  return { assembly, display: { definitions: { plate: { mesh } } }, binaries: new Map([["meshes/plate.bin", plateBuffer()]]), nodeIDsByDisplayAddress: ids };
}

/** A ray straight down onto (x, y). */
function rayDown(x: number, y: number): THREE.Raycaster {
  return new THREE.Raycaster(new THREE.Vector3(x, y, 5), new THREE.Vector3(0, 0, -1));
}

describe("occurrences", () => {
  test.each([
    ["11 numbers", new Array(11).fill(0)],
    ["a non-finite number", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, NaN]],
    ["no list", null],
  ])("an occurrence matrix of %s fails", (_name, values) => expect(() => occurrenceMatrix(values)).toThrow(MSG.matrix));

  test("the 3×4 rows are read row-major with the translation last", () => {
    const m = occurrenceMatrix([0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7]);
    expect(new THREE.Vector3(1, 0, 0).applyMatrix4(m).toArray()).toEqual([5, 7, 7]);
  });

  test("a definition that contains itself through a child fails; a missing node binding fails; nothing stays counted", () => {
    const counters = { geometries: 0, materials: 0 };
    const cyclic = view((a) => (a.definitions.plate.children = [{ definitionId: "asm", occurrenceId: "c", localMatrix3x4: place(0) }]));
    expect(() => buildCadDisplay(cyclic, counters)).toThrow(MSG.cycle);
    const unbound = view();
    unbound.nodeIDsByDisplayAddress.delete(displayAddressKey(["b"], "plate", 1, 2));
    expect(() => buildCadDisplay(unbound, counters)).toThrow(MSG.missingNode);
    expect(counters).toEqual({ geometries: 0, materials: 0 });
  });

  test("the assembly's bounds come from the bodies' local bounds through the occurrence matrices", () => {
    const box = assemblyBounds(view().assembly);
    expect([box.min.toArray(), box.max.toArray()]).toEqual([[0, 0, 0], [11, 1, 0]]);
  });
});

describe("display", () => {
  test("both occurrences share one geometry and one instanced batch; picks name bodies and faces", () => {
    const counters = { geometries: 0, materials: 0 };
    const display = buildCadDisplay(view(), counters);
    expect(display.instanced.records.map((r) => r.id)).toEqual(["a-body", "b-body"]);
    expect(display.instanced.batches).toHaveLength(1);
    expect(display.instanced.batches[0].mesh.count).toBe(2);
    expect(pickCadTarget(display, rayDown(10.25, 0.5))).toBe("b-body");
    expect(pickCadTarget(display, rayDown(0.25, 0.5), true)).toBe("a-f1");
    expect(pickCadTarget(display, rayDown(5, 0.5))).toBeNull();
    expect(counters.geometries).toBeGreaterThan(0);
    display.dispose();
    expect(counters).toEqual({ geometries: 0, materials: 0 });
  });

  test("a hit triangle in no face range names the body", () => {
    // Face 2 holds triangle 2 only; triangle 3 lies in no face range.
    const display = buildCadDisplay(view(), { geometries: 0, materials: 0 });
    expect(pickCadTarget(display, rayDown(0.6, 0.8), true)).toBe("a-body");
    expect(pickCadTarget(display, rayDown(0.9, 0.2), true)).toBe("a-f2");
  });

  test("hiding an assembly node hides every body below it; selection tints by instance attributes only", () => {
    const display = buildCadDisplay(view(), { geometries: 0, materials: 0 });
    const material = display.instanced.batches[0].mesh.material;
    display.state(null, new Set(["a"]), null);
    expect(display.instanced.byID.get("a-body")!.visible).toBe(false);
    expect(display.instanced.batches[0].mesh.count).toBe(1);
    expect(pickCadTarget(display, rayDown(0.25, 0.5))).toBeNull();
    display.state("root", new Set(), null);
    const { highlight } = display.instanced.batches[0];
    const style = highlightStyle("selected", "surface");
    expect([highlight.getX(0), highlight.getW(0)]).toEqual([Math.fround(style.color[0]), Math.fround(0.78)]);
    expect(display.instanced.batches[0].mesh.material).toBe(material);
  });

  test("hiding a face collapses its triangles, keeps the rest pickable, and draws the remaining faces' edges", () => {
    const display = buildCadDisplay(view(), { geometries: 0, materials: 0 });
    const edgesBefore = display.instanced.byID.get("a-body")!.edges!.getAttribute("position").count;
    display.state(null, new Set(["a-f1"]), null);
    expect(pickCadTarget(display, rayDown(0.25, 0.5), true)).toBeNull();
    expect(pickCadTarget(display, rayDown(0.9, 0.2), true)).toBe("a-f2");
    expect(pickCadTarget(display, rayDown(10.25, 0.5), true)).toBe("b-f1");
    const edgesAfter = display.instanced.byID.get("a-body")!.edges!.getAttribute("position").count;
    // Face 2 alone is a triangle: three boundary segments of two ends each.
    expect([edgesBefore > edgesAfter, edgesAfter]).toEqual([true, 6]);
    expect(display.bounds("a-f1").isEmpty()).toBe(true);
    display.state(null, new Set(), null);
    expect(pickCadTarget(display, rayDown(0.25, 0.5), true)).toBe("a-f1");
  });

  test("screen-size culling keeps a drawn body from 1.6 px and shows a new one from 2 px; selected bodies always draw", () => {
    const display = buildCadDisplay(view(), { geometries: 0, materials: 0 });
    const camera = new THREE.PerspectiveCamera(90, 1, 0.01, 1e6);
    const record = display.instanced.byID.get("a-body")!;
    // Projected radius = sphere radius × (height / 2 tan 45°) / distance; aim for 1.8 px.
    const distance = (record.sphere.radius * 500) / 1.8;
    camera.position.copy(record.sphere.center).add(new THREE.Vector3(0, 0, distance));
    camera.lookAt(record.sphere.center);
    display.instanced.update(camera, 1000);
    expect(record.drawn).toBe(true);
    record.drawn = false;
    display.instanced.update(camera, 1000);
    expect(record.drawn).toBe(false);
    display.state("a-body", new Set(), null);
    display.instanced.update(camera, 1000);
    expect(record.drawn).toBe(true);
  });

  test("pickAll lists every body along a ray once, nearest first", () => {
    const stacked = view((a) => (a.definitions.asm.children[1].localMatrix3x4 = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -2]));
    const display = buildCadDisplay(stacked, { geometries: 0, materials: 0 });
    expect(pickAllCadTargets(display, rayDown(0.25, 0.5))).toEqual(["a-body", "b-body"]);
  });

  test("a progressive display appends a definition once; a second append of it changes nothing", () => {
    const display = createProgressiveCadDisplay({ geometries: 0, materials: 0 });
    expect(display.append(view())).toBe(true);
    expect(display.append(view())).toBe(false);
    expect(display.instanced.byID.size).toBe(2);
    display.state("b", new Set(["a"]), null);
    expect(pickCadTarget(display, rayDown(0.25, 0.5))).toBeNull();
    expect(pickCadTarget(display, rayDown(10.25, 0.5))).toBe("b-body");
  });
});

describe("edges", () => {
  test("a face's boundary is the edges its triangles count once; the shared diagonal is inside", () => {
    // Face 1 (two triangles of the left half): a closed quad of four segments.
    expect(faceBoundarySegments(positions, indices, [{ firstTriangle: 0, triangleCount: 2 }]).length).toBe(4 * 6);
  });

  test("ends at equal positions are one end: a diagonal drawn through vertex copies (and -0) stays inside", () => {
    // The unit square's two triangles; the second uses copies of corners 0 and 2, corner 0 written with -0.
    const p = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -0, 0, 0, 1, 1, 0];
    const segments = faceBoundarySegments(p, [0, 1, 2, 4, 5, 3], [{ firstTriangle: 0, triangleCount: 2 }]);
    const ends = (i: number) => [...segments.slice(i, i + 3)].join() + "|" + [...segments.slice(i + 3, i + 6)].join();
    expect(segments.length).toBe(4 * 6);
    expect(Array.from({ length: 4 }, (_, k) => ends(6 * k))).toEqual(["0,0,0|1,0,0", "1,0,0|1,1,0", "1,1,0|0,1,0", "0,1,0|0,0,0"]);
    // Two faces sharing that edge each keep it; the union holds it once.
    expect(faceBoundarySegments(p, [0, 1, 2, 4, 5, 3], [{ firstTriangle: 0, triangleCount: 1 }, { firstTriangle: 1, triangleCount: 1 }]).length).toBe(5 * 6);
  });

  test("silhouettes: a flat plate's rim is boundary; an unchanged view reuses the last answer", () => {
    const edges = buildSilhouetteEdges(positions, [[0, 1, 2], [0, 2, 3], [1, 4, 5], [1, 5, 2]]);
    const data = edges.lineData();
    expect(Array.from(data.boundary).filter((b) => b === 1)).toHaveLength(6);
    const first = edges.segments([0.5, 0.5, 10]);
    expect(first.length).toBe(6 * 6);
    expect(edges.segments([0.7, 0.2, 8])).toBe(first);
  });
});

describe("handle transforms", () => {
  test("a rotation about a line through (1, 0, 0) along z turns (2, 0, 0) to (1, 1, 0)", () => {
    const p = new THREE.Vector3(2, 0, 0).applyMatrix4(rotationAboutAxis({ origin: [1, 0, 0], axis: [0, 0, 5], value: 90 }));
    expect(p.x).toBeCloseTo(1, 12);
    expect(p.y).toBeCloseTo(1, 12);
  });

  test("drag transforms are taken from the baseline: a move by the difference, a turn by the extra angle", () => {
    const move = dragTransform({ kind: "translate", origin: [0, 0, 0], value: [5, 1, 0], baseline: [2, 1, 0] });
    expect(new THREE.Vector3().applyMatrix4(move).toArray()).toEqual([3, 0, 0]);
    const turn = dragTransform({ kind: "rotate", origin: [0, 0, 0], axis: [0, 0, 1], value: 50, baseline: 20 });
    const p = new THREE.Vector3(1, 0, 0).applyMatrix4(turn);
    expect(Math.atan2(p.y, p.x) * (180 / Math.PI)).toBeCloseTo(30, 10);
    expect(dragTransform({ kind: "distance", origin: [0, 0, 0], value: 3 }).equals(new THREE.Matrix4())).toBe(true);
  });

  test("signed angles and unit snapping", () => {
    expect(signedAngleDegrees(new THREE.Vector3(1, 0, 0), new THREE.Vector3(0, 1, 0), new THREE.Vector3(0, 0, 1))).toBeCloseTo(90, 12);
    expect(signedAngleDegrees(new THREE.Vector3(1, 0, 0), new THREE.Vector3(0, 1, 0), new THREE.Vector3(0, 0, -1))).toBeCloseTo(-90, 12);
    const o = new THREE.Vector3(0.5, 0.5, 0.5);
    expect(snapToUnitGrid(new THREE.Vector3(2.4, 3.6, 9), o, "XY", new THREE.Quaternion()).toArray()).toEqual([2, 4, 0.5]);
    // The identity camera looks along −z: right is x, up is y.
    expect(snapToUnitGrid(new THREE.Vector3(2.4, 3.6, 9), o, "XYZ", new THREE.Quaternion()).toArray()).toEqual([2.5, 3.5, 0.5]);
  });
});
