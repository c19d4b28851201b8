// @vitest-environment node
// The renderer's data side on a small hand-made .vtp: parsed by the toolkit's
// XML reader in Node, no window.
import { describe, expect, test } from "vitest";
import { fieldsFromData, fieldsFromDocument, informativeFields } from "./fieldDescriptors";
import { arrayRange, cellCount, displayArray, edgeLines, outlineLines, parsePolyData, pointAverage, polygonPart, subsetLines } from "./polyDataOps";

// Four points of a unit square, one line cell (the bottom edge) and two
// triangles sharing the diagonal 0-2. Point 3 is used by one triangle,
// points 0 and 2 by both triangles and (0) the line.
const SQUARE = `<?xml version="1.0"?>
<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian">
<PolyData><Piece NumberOfPoints="5" NumberOfVerts="0" NumberOfLines="1" NumberOfStrips="0" NumberOfPolys="2">
<Points><DataArray type="Float32" NumberOfComponents="3" format="ascii">0 0 0 1 0 0 1 1 0 0 1 0 9 9 0</DataArray></Points>
<PointData>
  <DataArray type="Float64" Name="V" format="ascii">0 1 2 3 4</DataArray>
  <DataArray type="Float64" Name="allNaN" format="ascii">nan nan nan nan nan</DataArray>
</PointData>
<CellData>
  <DataArray type="Float64" Name="E" NumberOfComponents="3" format="ascii">0 0 0 3 4 0 0 5 12</DataArray>
  <DataArray type="Float64" Name="w" format="ascii">7 1 4</DataArray>
  <DataArray type="Int32" Name="domainID" format="ascii">-1 1 2</DataArray>
  <DataArray type="Int32" Name="facet_refs" format="ascii">0 5 5</DataArray>
  <DataArray type="Float64" Name="T" NumberOfComponents="2" format="ascii">1 2 3 4 5 6</DataArray>
  <DataArray type="Float64" Name="Mag_E" format="ascii">0 5 13</DataArray>
  <DataArray type="Float64" Name="Mag_H" format="ascii">1 1 1</DataArray>
</CellData>
<Lines><DataArray type="Int32" Name="connectivity" format="ascii">0 1</DataArray><DataArray type="Int32" Name="offsets" format="ascii">2</DataArray></Lines>
<Polys><DataArray type="Int32" Name="connectivity" format="ascii">0 1 2 0 2 3</DataArray><DataArray type="Int32" Name="offsets" format="ascii">3 6</DataArray></Polys>
</Piece></PolyData></VTKFile>`;

const load = () => parsePolyData(new TextEncoder().encode(SQUARE));

describe("field descriptors of a loaded data set", () => {
  test("point arrays, then cell arrays; vectors as Mag_ over their magnitudes; bookkeeping and unusable arrays left out", () => {
    expect(fieldsFromData(load())).toEqual([
      { name: "V", arrayName: "V", dataType: "scalar", components: 1, range: [0, 4], unit: "", description: "V", location: "point" },
      {
        name: "Mag_E",
        arrayName: "Mag_E",
        dataType: "vector",
        components: 3,
        range: [0, 13],
        // E = (0, 0, 0), (3, 4, 0), (0, 5, 12)
        componentRanges: [
          [0, 3],
          [0, 5],
          [0, 12],
        ],
        unit: "",
        description: "Mag_E",
        location: "cell",
      },
      { name: "w", arrayName: "w", dataType: "scalar", components: 1, range: [1, 7], unit: "", description: "w", location: "cell" },
      // a magnitude written by the solver (no vector "H" beside it) is a field; "Mag_E" beside "E" is the renderer's
      { name: "Mag_H", arrayName: "Mag_H", dataType: "scalar", components: 1, range: [1, 1], unit: "", description: "Mag_H", location: "cell" },
    ]);
  });

  test("a result document of version 2 names the fields; version 1.4 does not", () => {
    const doc = { version: "2.1", fields: [{ name: "E", dataType: "vector", components: 3, range: [0, 5000], unit: "V/m", location: "cell" }, { name: "" }] };
    expect(fieldsFromDocument(doc)).toEqual([{ name: "E", arrayName: "E", dataType: "vector", components: 3, range: [0, 5000], unit: "V/m", description: "E", location: "cell" }]);
    expect(fieldsFromDocument({ ...doc, version: "1.4" })).toBeNull();
    expect(fieldsFromDocument(null)).toBeNull();
    expect(informativeFields([{ ...fieldsFromDocument(doc)![0], range: [2, 1] }])).toEqual([]);
  });
});

describe("renderer data operations", () => {
  test("the display part keeps the polygons with cell arrays sliced to them", () => {
    const data = load();
    expect(cellCount(data.getLines())).toBe(1);
    const part = polygonPart(data);
    expect(cellCount(part.getPolys())).toBe(2);
    expect(part.getNumberOfCells()).toBe(2);
    expect([...part.getCellData().getArrayByName("w")!.getData()]).toEqual([1, 4]);
    expect([...part.getCellData().getArrayByName("E")!.getData()]).toEqual([3, 4, 0, 0, 5, 12]);
  });

  test("smooth cell scalars: a point's value is the mean of every cell that uses it; unused points keep 0", () => {
    const data = load();
    const values = data.getCellData().getArrayByName("w")!.getData();
    // point 0: line (7) and both triangles (1, 4); point 1: line, triangle 1; point 2: both triangles; point 3: triangle 2.
    expect([...pointAverage(data, values, 1)]).toEqual([4, 4, 2.5, 4, 0]);
  });

  test("displayed arrays: magnitudes, components and point averages are made once and found again", () => {
    const part = polygonPart(load());
    expect(displayArray(part, { arrayName: "Mag_E", association: "cell", component: -1 })).toEqual({ name: "Mag_E", association: "cell" });
    expect(arrayRange(part, "Mag_E", "cell")).toEqual([5, 13]);
    const y = displayArray(part, { arrayName: "Mag_E", association: "cell", component: 1 });
    expect(y).toEqual({ name: "__kor_display_cell_raw_1_E", association: "cell" });
    expect([...part.getCellData().getArrayByName(y!.name)!.getData()]).toEqual([4, 5]);
    const smooth = displayArray(part, { arrayName: "w", association: "cell", smoothCellScalars: true });
    expect(smooth).toEqual({ name: "w__point_average", association: "point" });
    const before = part.getPointData().getNumberOfArrays();
    displayArray(part, { arrayName: "w", association: "cell", smoothCellScalars: true });
    expect(part.getPointData().getNumberOfArrays()).toBe(before);
    expect(displayArray(part, { arrayName: "missing", association: "point" })).toBeNull();
    expect(displayArray(part, { arrayName: "T", association: "cell" })).toBeNull();
  });

  test("edge sets: every edge once, the boundary, the outline", () => {
    const data = load();
    const part = polygonPart(data);
    expect(cellCount(edgeLines(part, "all").getLines())).toBe(5);
    expect(cellCount(edgeLines(data, "all").getLines())).toBe(6); // the line cell's segment is added again
    expect(cellCount(edgeLines(part, "boundary").getLines())).toBe(4);
    expect(cellCount(outlineLines(part).getLines())).toBe(4);
  });

  test("a closed surface is outlined by the box of its own points, not of points only other cells use", () => {
    // A closed tetrahedron's four triangles, and a point (9, 9, 9) that none of them uses.
    const closed = SQUARE.replace('NumberOfLines="1"', 'NumberOfLines="0"')
      .replace('NumberOfPolys="2"', 'NumberOfPolys="4"')
      .replace(/<Points>.*<\/Points>/, '<Points><DataArray type="Float32" NumberOfComponents="3" format="ascii">0 0 0 1 0 0 0 1 0 0 0 1 9 9 9</DataArray></Points>')
      .replace(/<PointData>[\s\S]*<\/PointData>/, "")
      .replace(/<CellData>[\s\S]*<\/CellData>/, "")
      .replace(/<Lines>.*<\/Lines>/, "")
      .replace(/<Polys>.*<\/Polys>/, '<Polys><DataArray type="Int32" Name="connectivity" format="ascii">0 2 1 0 1 3 1 2 3 0 3 2</DataArray><DataArray type="Int32" Name="offsets" format="ascii">3 6 9 12</DataArray></Polys>');
    const outline = outlineLines(parsePolyData(new TextEncoder().encode(closed)));
    expect(cellCount(outline.getLines())).toBe(12);
    expect(outline.getBounds()).toEqual([0, 1, 0, 1, 0, 1]);
  });

  test("a data set of only line cells falls back to the bounding rectangle as outline", () => {
    const lines = SQUARE.replace('NumberOfPolys="2"', 'NumberOfPolys="0"').replace(/<Polys>.*<\/Polys>/, "").replace(/<CellData>[\s\S]*<\/CellData>/, "");
    const data = parsePolyData(new TextEncoder().encode(lines));
    const outline = outlineLines(polygonPart(data));
    expect(cellCount(outline.getLines())).toBe(4);
    expect(outline.getNumberOfPoints()).toBe(8);
  });

  test("a line subset keeps the vertices, the kept lines in order and their cell values", () => {
    // One vertex, then three lines: cell values 10 (the vertex), 11, 12, 13.
    const data = parsePolyData(
      new TextEncoder().encode(
        SQUARE.replace('NumberOfVerts="0" NumberOfLines="1"', 'NumberOfVerts="1" NumberOfLines="3"')
          .replace('NumberOfPolys="2"', 'NumberOfPolys="0"')
          .replace(/<Polys>.*<\/Polys>/, "")
          .replace(/<CellData>[\s\S]*<\/CellData>/, '<CellData><DataArray type="Int32" Name="edge_refs" format="ascii">10 11 12 13</DataArray></CellData>')
          .replace(/<Lines>.*<\/Lines>/, '<Verts><DataArray type="Int32" Name="connectivity" format="ascii">4</DataArray><DataArray type="Int32" Name="offsets" format="ascii">1</DataArray></Verts><Lines><DataArray type="Int32" Name="connectivity" format="ascii">0 1 1 2 2 3 0</DataArray><DataArray type="Int32" Name="offsets" format="ascii">2 4 7</DataArray></Lines>'),
      ),
    );
    const subset = subsetLines(data, [0, 2, 7]);
    expect(cellCount(subset.getVerts())).toBe(1);
    expect(Array.from(subset.getLines().getData())).toEqual([2, 0, 1, 3, 2, 3, 0]);
    expect(Array.from(subset.getCellData().getArrayByName("edge_refs")!.getData())).toEqual([10, 11, 13]);
    expect(cellCount(subsetLines(data, []).getLines())).toBe(0);
  });

  test("bytes that are not PolyData are refused", () => {
    expect(() => parsePolyData(new TextEncoder().encode("not xml at all"))).toThrow();
  });
});
