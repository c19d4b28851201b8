// @vitest-environment node
// The probe's series on hand-made frames: values in frame order, a failed
// frame as a gap, the magnitude of a vector, and an abort that stops the walk.
import { describe, expect, it } from "vitest";
import { parsePolyData } from "./polyDataOps";
import { probeValue, sampleSeries } from "./probeSeries";

/** One triangle with the cell field "T" = t and the cell vector "B" = (3t, 4t, 0). */
function frame(t: number) {
  const xml = `<?xml version="1.0"?><VTKFile type="PolyData" version="1.0" byte_order="LittleEndian"><PolyData>
<Piece NumberOfPoints="3" NumberOfVerts="0" NumberOfLines="0" NumberOfStrips="0" NumberOfPolys="1">
<Points><DataArray type="Float64" NumberOfComponents="3" format="ascii">0 0 0 1 0 0 0 1 0</DataArray></Points>
<CellData><DataArray type="Float64" Name="T" format="ascii">${t}</DataArray><DataArray type="Float64" Name="B" NumberOfComponents="3" format="ascii">${3 * t} ${4 * t} 0</DataArray></CellData>
<Polys><DataArray type="Int32" Name="connectivity" format="ascii">0 1 2</DataArray><DataArray type="Int32" Name="offsets" format="ascii">3</DataArray></Polys>
</Piece></PolyData></VTKFile>`;
  return parsePolyData(new TextEncoder().encode(xml));
}

const pin = (arrayName: string) => ({ cellId: 0, position: [0.2, 0.2, 0], arrayName });

describe("probe series", () => {
  it("samples every frame in order, a failed frame as a gap", async () => {
    const loaded: number[] = [];
    const values = await sampleSeries(
      4,
      pin("T"),
      async (i) => {
        loaded.push(i);
        if (i === 2) throw new Error("HTTP 503");
        return frame(10 * (i + 1));
      },
      new AbortController().signal,
    );
    expect(loaded).toEqual([0, 1, 2, 3]);
    expect(values).toEqual([10, 20, null, 40]);
  });

  it("takes a vector's magnitude; a field missing from a frame is a gap", async () => {
    expect(await sampleSeries(2, pin("B"), async (i) => frame(i + 1), new AbortController().signal)).toEqual([5, 10]);
    expect(await sampleSeries(1, pin("missing"), async () => frame(1), new AbortController().signal)).toEqual([null]);
    expect(probeValue({ values: [Number.NaN] })).toBeNull();
  });

  it("stops at an abort: no later frame is loaded and the walk rejects", async () => {
    const controller = new AbortController();
    const loaded: number[] = [];
    const walk = sampleSeries(
      5,
      pin("T"),
      async (i) => {
        loaded.push(i);
        if (i === 1) controller.abort();
        return frame(i);
      },
      controller.signal,
    );
    await expect(walk).rejects.toMatchObject({ name: "AbortError" });
    expect(loaded).toEqual([0, 1]);
  });
});
