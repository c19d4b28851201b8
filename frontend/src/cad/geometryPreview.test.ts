import vtkCellArray from "@kitware/vtk.js/Common/Core/CellArray";
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import { describe, expect, test } from "vitest";
import { polyDataPieces, PREVIEW_MSG, previewObject, previewPieces, type PreviewCells } from "./geometryPreview";

// A unit square (face 7) with its bottom edge as a curve (curve 3) and a corner point (point 1).
const square: PreviewCells = {
  points: [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0],
  verts: [1, 0],
  lines: [2, 0, 1],
  polys: [4, 0, 1, 2, 3],
  entityIds: [1, 3, 7],
};

describe("the geometry preview", () => {
  test("vertices, lines and polygons become points, curves and fan-triangulated faces with their entity ids", () => {
    const pieces = previewPieces(square);
    expect(pieces.points).toEqual([{ entityId: 1, position: [0, 0, 0] }]);
    expect(pieces.curves).toEqual([{ entityId: 3, polyline: [0, 0, 0, 1, 0, 0] }]);
    expect([...pieces.faces.indices]).toEqual([0, 1, 2, 0, 2, 3]);
    expect([...pieces.faces.triangleEntityIds]).toEqual([7, 7]);
    // The body spans the square, the curve drawn as one segment.
    const body = previewObject(pieces);
    const lines = body.object.children[1] as unknown as { geometry: { getAttribute(n: string): { count: number } } };
    expect(lines.geometry.getAttribute("position").count).toBe(2);
    body.dispose();
  });

  test.each([
    ["without the entity id array", { ...square, entityIds: null }, PREVIEW_MSG.noEntityIds],
    ["with curves and points but no faces", { ...square, polys: [], entityIds: [1, 3] }, PREVIEW_MSG.noSurfaces],
  ])("a preview %s is refused", (_name, cells, message) => {
    expect(() => previewPieces(cells)).toThrow(message);
  });

  test("parsed data gives the same pieces, the ids read from the cell array CellEntityIds", () => {
    const data = vtkPolyData.newInstance();
    data.getPoints().setData(Float32Array.from(square.points as number[]), 3);
    data.setVerts(vtkCellArray.newInstance({ values: Uint32Array.from(square.verts as number[]) }));
    data.setLines(vtkCellArray.newInstance({ values: Uint32Array.from(square.lines as number[]) }));
    data.setPolys(vtkCellArray.newInstance({ values: Uint32Array.from(square.polys as number[]) }));
    expect(() => polyDataPieces(data)).toThrow(PREVIEW_MSG.noEntityIds);
    data.getCellData().addArray(vtkDataArray.newInstance({ name: "CellEntityIds", values: Int32Array.from([1, 3, 7]) }));
    const pieces = polyDataPieces(data);
    expect(pieces.curves[0].entityId).toBe(3);
    expect([...pieces.faces.triangleEntityIds]).toEqual([7, 7]);
  });
});
