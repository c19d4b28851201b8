// @vitest-environment node
// Picks by mode with hidden entities on a hand-made data set (the toolkit's
// reader in Node, no window), and screen hits on wire data.
import { describe, expect, it, vi } from "vitest";
import { parsePolyData } from "./polyDataOps";
import type { RenderContext } from "./renderContext";
import { screenHits } from "./screenHits";
import type { RayHit } from "./surfaceRaycaster";
import { ViewportPicking, type PickMode } from "./viewportPicking";

// One line cell (points 0-1), then two triangles: cell 1 = (0, 1, 2) in
// volume 1, cell 2 = (1, 3, 2) in volume 2.
const MESH = `<?xml version="1.0"?>
<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian">
<PolyData><Piece NumberOfPoints="4" NumberOfVerts="0" NumberOfLines="1" NumberOfStrips="0" NumberOfPolys="2">
<Points><DataArray type="Float64" NumberOfComponents="3" format="ascii">0 0 0 1 0 0 0 1 0 1 1 0</DataArray></Points>
<CellData><DataArray type="Int32" Name="volume_cell_id" format="ascii">0 1 2</DataArray></CellData>
<Lines><DataArray type="Int32" Name="connectivity" format="ascii">0 1</DataArray><DataArray type="Int32" Name="offsets" format="ascii">2</DataArray></Lines>
<Polys><DataArray type="Int32" Name="connectivity" format="ascii">0 1 2 1 3 2</DataArray><DataArray type="Int32" Name="offsets" format="ascii">3 6</DataArray></Polys>
</Piece></PolyData></VTKFile>`;

const picking = () => {
  const p = new ViewportPicking({} as RenderContext);
  p.attach(parsePolyData(new TextEncoder().encode(MESH)));
  return p;
};
const hit = (cellId: number, position: [number, number, number]): RayHit => ({ cellId, position, normal: [0, 0, 1], distance: 1 });

describe("picks by mode", () => {
  it.each([
    { mode: "face", cell: 1, at: [0.2, 0.2, 0], expected: { faceId: 1, volumeId: 1 } },
    { mode: "point", cell: 1, at: [0.9, 0.05, 0], expected: { pointId: 1, position: [1, 0, 0] } },
    { mode: "edge", cell: 2, at: [0.6, 0.45, 0], expected: { pointIds: [1, 2] } },
    { mode: "edge", cell: 2, at: [0.98, 0.5, 0], expected: { pointIds: [1, 3] } },
    { mode: "volume", cell: 2, at: [0.8, 0.8, 0], expected: { volumeId: 2, faceIds: [2] } },
  ] as const)("$mode pick of cell $cell at $at", ({ mode, cell, at, expected }) => {
    expect(picking().pickResult(hit(cell, [...at]), mode as PickMode)).toMatchObject({ mode, ...expected });
  });

  it.each([
    { name: "a face of a hidden volume, though the face is not hidden", hidden: { volumes: new Set([1]) }, mode: "face" },
    { name: "a hidden face", hidden: { faces: new Set([1]) }, mode: "point" },
    { name: "a hidden point", hidden: { points: new Set([1]) }, mode: "point" },
    { name: "a hidden edge", hidden: { edges: new Set(["0:1"]) }, mode: "edge" },
    { name: "a hidden volume", hidden: { volumes: new Set([1]) }, mode: "volume" },
  ] as const)("gives nothing for $name", ({ hidden, mode }) => {
    const p = picking();
    const h = hit(1, [0.9, 0.02, 0]);
    expect(p.pickResult(h, mode)).not.toBeNull();
    p.setHiddenEntities(hidden);
    expect(p.pickResult(h, mode)).toBeNull();
    expect(p.pickResult(hit(2, [0.9, 0.5, 0]), "face")).not.toBeNull();
  });

  it("hidden cells leave picks", () => {
    const p = picking();
    p.setHiddenCells(new Set([2]));
    expect(p.pickResult(hit(2, [0.9, 0.5, 0]), "face")).toBeNull();
    expect(p.cellPoints(0)).toEqual([0, 1]);
  });
});

describe("screen hits on wire data", () => {
  // A line cell along x at y = 0 and a vertex cell at (0.5, 1); 100 device px per unit, depth from z.
  const points = [
    [0, 0, 0],
    [1, 0, 0],
    [0.5, 1, 0],
    [0.5, 0, 3],
  ];
  const input = (pointer: { x: number; y: number }, cells = [[2], [0, 1]]) => ({
    cells,
    vertCount: 1,
    point: (id: number) => points[id],
    project: (w: readonly number[]) => ({ x: 100 * w[0], y: 100 * w[1], z: 0.5 + w[2] / 4 }),
    origin: [0.5, 0, 10],
    pointer,
    tolerance: 5,
  });
  it.each([
    { name: "4 device px from a line hits it", pointer: { x: 30, y: 4 }, cells: [1] },
    { name: "6 px misses", pointer: { x: 30, y: 6 }, cells: [] },
    { name: "a vertex within the tolerance", pointer: { x: 53, y: 97 }, cells: [0] },
    { name: "beyond the line's end by 4 px", pointer: { x: 104, y: 0 }, cells: [1] },
  ])("$name", ({ pointer, cells }) => {
    expect(screenHits(input(pointer)).map((h) => h.cellId)).toEqual(cells);
  });

  it("the hit lies on the segment in world coordinates; points out of the depth range are not hit", () => {
    const [line] = screenHits(input({ x: 30, y: 4 }));
    expect(line.position).toEqual([0.3, 0, 0]);
    expect(line.distance).toBeCloseTo(Math.hypot(0.2, 0, 10), 12);
    // Point 3 lies at depth 1.25, beyond the far plane.
    expect(screenHits(input({ x: 50, y: 0 }, [[3]]))).toEqual([]);
  });
});

describe("area picks through the hardware selector", () => {
  // A 200 x 100 CSS pixel canvas drawn at twice the pixel density; the selector answers with `selected`.
  const selecting = (selected: () => number[]) => {
    const select = vi.fn((_x0: number, _y0: number, _x1: number, _y1: number) => selected());
    const ctx = { canvas: { width: 400, height: 200, clientWidth: 200 }, selectCellsInArea: select } as unknown as RenderContext;
    const p = new ViewportPicking(ctx);
    p.attach(parsePolyData(new TextEncoder().encode(MESH)));
    return { p, select };
  };

  it("asks for the rectangle in device pixels from the bottom left and drops hidden cells and faces", () => {
    const { p, select } = selecting(() => [0, 1, 2]);
    p.setHiddenCells(new Set([0]));
    p.setHiddenEntities({ volumes: new Set([2]) });
    expect(p.pickCellsInArea(10, 20, 60, 80)).toEqual([1]);
    expect(select).toHaveBeenCalledWith(20, 159, 120, 39);
  });

  it("a selector failure is logged and picks nothing", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { p } = selecting(() => {
      throw new Error("no context");
    });
    expect(p.pickCellsInArea(0, 0, 10, 10)).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[HardwareSelectorStrategy] 区域选取失败:", expect.any(Error));
    warn.mockRestore();
  });
});
