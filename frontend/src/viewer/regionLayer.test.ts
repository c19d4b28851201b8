// @vitest-environment node
// A derived value's region drawn from its own data set: the boundary support
// of a unit square (four line cells, facet references 1 to 4 for the sides
// y = 0, x = 1, y = 1, x = 0) and a two-domain strip, loaded from .vtp bytes
// into a renderer that records its actors.
import { describe, expect, test } from "vitest";
import type { RenderContext } from "./renderContext";
import { REGION_KEY, RegionLayer, regionHighlights } from "./regionLayer";

const vtp = (points: string, cellData: string, lines: [string, string] | null, polys: [string, string] | null, counts: { points: number; lines: number; polys: number }) => `<?xml version="1.0"?>
<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian">
<PolyData><Piece NumberOfPoints="${counts.points}" NumberOfVerts="0" NumberOfLines="${counts.lines}" NumberOfStrips="0" NumberOfPolys="${counts.polys}">
<Points><DataArray type="Float32" NumberOfComponents="3" format="ascii">${points}</DataArray></Points>
<CellData>${cellData}</CellData>
${lines ? `<Lines><DataArray type="Int32" Name="connectivity" format="ascii">${lines[0]}</DataArray><DataArray type="Int32" Name="offsets" format="ascii">${lines[1]}</DataArray></Lines>` : ""}
${polys ? `<Polys><DataArray type="Int32" Name="connectivity" format="ascii">${polys[0]}</DataArray><DataArray type="Int32" Name="offsets" format="ascii">${polys[1]}</DataArray></Polys>` : ""}
</Piece></PolyData></VTKFile>`;

const SQUARE_SIDES = vtp("0 0 0 1 0 0 1 1 0 0 1 0", '<DataArray type="Int32" Name="facet_refs" format="ascii">1 2 3 4</DataArray>', ["0 1 1 2 2 3 3 0", "2 4 6 8"], null, { points: 4, lines: 4, polys: 0 });

// Two unit squares side by side: domain 1 over x in [0, 1], domain 2 over x in [1, 2].
const STRIP = vtp("0 0 0 1 0 0 2 0 0 2 1 0 1 1 0 0 1 0", '<DataArray type="Int32" Name="domainID" format="ascii">1 2</DataArray>', null, ["0 1 4 5 1 2 3 4", "4 8"], { points: 6, lines: 0, polys: 2 });

type Actor = { getMapper(): { getInputData(): any }; getProperty(): { getColor(): number[]; getLineWidth(): number } };

function recordingContext() {
  const actors = new Set<Actor>();
  const camera = { onModified: () => ({ unsubscribe() {} }), getParallelProjection: () => false, getPosition: () => [0, 0, 5] };
  const ctx = { renderer: { addActor: (a: Actor) => actors.add(a), removeActor: (a: Actor) => actors.delete(a), getActiveCamera: () => camera }, requestRender() {} };
  return { ctx: ctx as unknown as RenderContext, actors };
}

/** The x and y extent of the points that an actor's lines or polygons use. */
function extent(actor: Actor): [number, number, number, number] {
  const data = actor.getMapper().getInputData();
  const points = data.getPoints().getData();
  const cells: number[] = [...(data.getLines()?.getData() ?? []), ...(data.getPolys()?.getData() ?? [])];
  const used: number[] = [];
  for (let at = 0; at < cells.length; at += cells[at] + 1) for (let k = 1; k <= cells[at]; k += 1) used.push(cells[at + k]);
  const xs = used.map((p) => points[3 * p]);
  const ys = used.map((p) => points[3 * p + 1]);
  return [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
}

const bytes = (text: string) => new TextEncoder().encode(text);

describe("a derived value's region layer", () => {
  test.each([
    { name: "one side: only its line", source: SQUARE_SIDES, region: { prefix: "bc" as const, ids: [2] }, cells: 1, extent: [1, 1, 0, 1] },
    { name: "two sides: both lines", source: SQUARE_SIDES, region: { prefix: "bc" as const, ids: [1, 2] }, cells: 2, extent: [0, 1, 0, 1] },
    { name: "every side of the support", source: SQUARE_SIDES, region: { prefix: "bc" as const, ids: null }, cells: 4, extent: [0, 1, 0, 1] },
    { name: "one domain: its polygon", source: STRIP, region: { prefix: "domain" as const, ids: [2] }, cells: 1, extent: [1, 2, 0, 1] },
  ])("$name", ({ source, region, cells, extent: expected }) => {
    const { ctx, actors } = recordingContext();
    const layer = new RegionLayer(ctx);
    expect(layer.show(bytes(source), region)).toBe(cells);
    expect(actors.size).toBeGreaterThan(0);
    // Every actor (body, rim, outline) lies on the region's cells alone.
    for (const actor of actors) expect(extent(actor)).toEqual(expected);
    layer.clear();
    expect(actors.size).toBe(0);
  });

  test("a region that names no group of the data draws nothing; a new region replaces the old; bad bytes keep the shown one", () => {
    const { ctx, actors } = recordingContext();
    const layer = new RegionLayer(ctx);
    expect(layer.show(bytes(SQUARE_SIDES), { prefix: "edge", ids: [2] })).toBe(0);
    expect(actors.size).toBe(0);
    layer.show(bytes(SQUARE_SIDES), { prefix: "bc", ids: [2] });
    layer.show(bytes(SQUARE_SIDES), { prefix: "bc", ids: [4] });
    for (const actor of actors) expect(extent(actor)).toEqual([0, 0, 0, 1]);
    const shown = new Set(actors);
    expect(() => layer.show(bytes("not a vtp"), { prefix: "bc", ids: [2] })).toThrow();
    expect(actors).toEqual(shown);
  });

  test("lines are drawn at the selected line width in front of a dark rim, polygons as an outlined surface", () => {
    expect(regionHighlights([5, 0, 1], 2)).toEqual([
      expect.objectContaining({ key: `${REGION_KEY}:lines`, cellIds: [0, 1], lineWidth: 4 }),
      expect.objectContaining({ key: `${REGION_KEY}:faces`, cellIds: [5], outline: true }),
    ]);
    expect(regionHighlights([], 0)).toEqual([]);
    const { ctx, actors } = recordingContext();
    new RegionLayer(ctx).show(bytes(SQUARE_SIDES), { prefix: "bc", ids: [2] });
    const widths = [...actors].map((a) => a.getProperty().getLineWidth()).sort();
    expect(widths).toEqual([4, 7]);
  });
});
