// The picking suite's model: a flat unit square of 20 000 triangles in two
// materials (domainID 1: x in [0, 0.5], a fine 90 × 110 grid; domainID 2:
// x in [0.5, 1], a coarse 10 × 10 grid), each quad split into the triangles
// (p00, p10, p11) and (p00, p11, p01). Point scalar "Potential" = 3x + 2y + 1
// (linear, so interpolation inside a triangle is exact); cell vector
// "E_Field" = (-3, -2, domain).
import { writeFileSync } from "node:fs";

export const FINE = { nx: 90, ny: 110, x0: 0, x1: 0.5 };
export const COARSE = { nx: 10, ny: 10, x0: 0.5, x1: 1 };
export const FINE_CELLS = 2 * FINE.nx * FINE.ny;
export const potential = (x, y) => 3 * x + 2 * y + 1;

/** Cell id of the triangle holding (x, y) in the coarse block. */
export function coarseCellAt(x, y) {
  const w = (COARSE.x1 - COARSE.x0) / COARSE.nx;
  const h = 1 / COARSE.ny;
  const i = Math.floor((x - COARSE.x0) / w);
  const j = Math.floor(y / h);
  const u = (x - COARSE.x0) / w - i;
  const v = y / h - j;
  return FINE_CELLS + 2 * (j * COARSE.nx + i) + (v <= u ? 0 : 1);
}

/** Writes triangles as an ASCII VTK XML PolyData file with a point scalar and cell arrays ([name, components, type, values]). */
function writePolyData(path, { points, polys, pointScalar, cellArrays }) {
  const cells = cellArrays.map(([name, components, type, values]) => `        <DataArray type="${type}" Name="${name}" NumberOfComponents="${components}" format="ascii">${values.join(" ")}</DataArray>`).join("\n");
  const xml = `<?xml version="1.0"?>
<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian" header_type="UInt64">
  <PolyData>
    <Piece NumberOfPoints="${points.length / 3}" NumberOfVerts="0" NumberOfLines="0" NumberOfStrips="0" NumberOfPolys="${polys.length}">
      <PointData Scalars="${pointScalar[0]}">
        <DataArray type="Float64" Name="${pointScalar[0]}" NumberOfComponents="1" format="ascii">${pointScalar[1].join(" ")}</DataArray>
      </PointData>
      <CellData>
${cells}
      </CellData>
      <Points>
        <DataArray type="Float64" Name="Points" NumberOfComponents="3" format="ascii">${points.join(" ")}</DataArray>
      </Points>
      <Polys>
        <DataArray type="Int64" Name="connectivity" format="ascii">${polys.flat().join(" ")}</DataArray>
        <DataArray type="Int64" Name="offsets" format="ascii">${polys.map((_, k) => 3 * (k + 1)).join(" ")}</DataArray>
      </Polys>
    </Piece>
  </PolyData>
</VTKFile>
`;
  writeFileSync(path, xml);
}

export function writeFixtureMesh(path) {
  const points = [];
  const polys = [];
  const domains = [];
  const block = ({ nx, ny, x0, x1 }, domain) => {
    const base = points.length / 3;
    for (let j = 0; j <= ny; j += 1) for (let i = 0; i <= nx; i += 1) points.push(x0 + ((x1 - x0) * i) / nx, j / ny, 0);
    const at = (i, j) => base + j * (nx + 1) + i;
    for (let j = 0; j < ny; j += 1) {
      for (let i = 0; i < nx; i += 1) {
        polys.push([at(i, j), at(i + 1, j), at(i + 1, j + 1)], [at(i, j), at(i + 1, j + 1), at(i, j + 1)]);
        domains.push(domain, domain);
      }
    }
  };
  block(FINE, 1);
  block(COARSE, 2);
  const n = points.length / 3;
  const values = [];
  for (let p = 0; p < n; p += 1) values.push(potential(points[3 * p], points[3 * p + 1]));
  const field = domains.flatMap((d) => [-3, -2, d]);
  writePolyData(path, { points, polys, pointScalar: ["Potential", values], cellArrays: [["domainID", 1, "Int32", domains], ["E_Field", 3, "Float64", field]] });
  return { cells: polys.length, points: n };
}

// The depth suite's model: two parallel squares seen face on along z, each a
// 10 × 10 grid of quads split in two triangles. The front square
// (x, y in [0.25, 0.75], z = 0.5, domain 1, cells 0-199) lies over the
// back one (x, y in [0, 1], z = 0, domain 2, cells 200-399). Point scalar
// "Height" = 10 z: the front reads 5, the back 0.
export const LAYER = { n: 10, front: { x0: 0.25, x1: 0.75, z: 0.5 }, back: { x0: 0, x1: 1, z: 0 } };
export const LAYER_CELLS = 2 * LAYER.n * LAYER.n;

/** Cell id of the triangle over (x, y) in a layer (0 front, 1 back). */
export function layerCellAt(layer, x, y) {
  const { x0, x1 } = layer === 0 ? LAYER.front : LAYER.back;
  const h = (x1 - x0) / LAYER.n;
  const u = (x - x0) / h;
  const v = (y - x0) / h;
  const i = Math.floor(u);
  const j = Math.floor(v);
  return layer * LAYER_CELLS + 2 * (j * LAYER.n + i) + (v - j <= u - i ? 0 : 1);
}

export function writeTwoLayerMesh(path) {
  const points = [];
  const polys = [];
  const domains = [];
  const square = ({ x0, x1, z }, domain) => {
    const base = points.length / 3;
    const n = LAYER.n;
    for (let j = 0; j <= n; j += 1) for (let i = 0; i <= n; i += 1) points.push(x0 + ((x1 - x0) * i) / n, x0 + ((x1 - x0) * j) / n, z);
    const at = (i, j) => base + j * (n + 1) + i;
    for (let j = 0; j < n; j += 1) {
      for (let i = 0; i < n; i += 1) {
        polys.push([at(i, j), at(i + 1, j), at(i + 1, j + 1)], [at(i, j), at(i + 1, j + 1), at(i, j + 1)]);
        domains.push(domain, domain);
      }
    }
  };
  square(LAYER.front, 1);
  square(LAYER.back, 2);
  const heights = [];
  for (let p = 0; p < points.length / 3; p += 1) heights.push(10 * points[3 * p + 2]);
  writePolyData(path, { points, polys, pointScalar: ["Height", heights], cellArrays: [["domainID", 1, "Int32", domains]] });
  return { cells: polys.length };
}

/**
 * Two unit cubes of tetrahedra one above the other (the front one, region 1,
 * at z 2..3; the back one, region 2, at z 0..1) as ".prbmsh" text. Each
 * cube face is a boundary of its own: front x=0, x=1, y=0, y=1, z=2, z=3 are
 * 1..6, the back cube's faces 7..12 in the same order. Seen down the z axis
 * the front cube's top face (6) hides everything else.
 */
export const STACKED_TOP_FACE = 6;

// The six tetrahedra of a cube around its diagonal from corner (0,0,0) to (1,1,1), one per order of the axes; the same split in every cube of a grid keeps the mesh conforming.
const KUHN_ORDERS = [[0, 1, 2], [0, 2, 1], [1, 0, 2], [1, 2, 0], [2, 0, 1], [2, 1, 0]];
// A tetrahedron's faces by its corners, in the order of their references on an element line.
const TET_FACES = [[0, 1, 2], [0, 1, 3], [0, 2, 3], [1, 2, 3]];

/** The tetrahedra (node ids) of one cube, `at` giving the node of a corner ([0|1, 0|1, 0|1]). */
function cubeTets(at) {
  return KUHN_ORDERS.map((order) => {
    const corner = [0, 0, 0];
    const tet = [at(corner)];
    for (const axis of order) {
      corner[axis] = 1;
      tet.push(at(corner));
    }
    return tet;
  });
}

/** ".prbmsh" text of nodes ([x, y, z]) and tetrahedra ({ domain, tet, refs: a reference per face }); runnex reads an element line from its second column. */
function prbmshText(nodes, tets) {
  const elements = tets.map(({ domain, tet, refs }, i) => ` ${i} TETLIN ${domain} ${tet.join(" ")} ${refs.join(" ")} 0 0 0 0 0 0`);
  return `Version  {2}\nNode  {${nodes.length}}\n${nodes.map((p, i) => `${i} ${p.join(" ")}`).join("\n")}\n\nElement  {${elements.length}}\n${elements.join("\n")}\n`;
}

/** A tetrahedron's faces' references: `ref(axis, value)` for a face in the plane where that coordinate is that value, 0 otherwise. */
const faceRefs = (nodes, tet, ref) =>
  TET_FACES.map((f) => {
    const ps = f.map((i) => nodes[tet[i]]);
    for (let axis = 0; axis < 3; axis++) if (ps.every((p) => p[axis] === ps[0][axis])) return ref(axis, ps[0][axis]);
    return 0;
  });

export function stackedCubesPrbmsh() {
  const nodes = [];
  const tets = [];
  for (const [cube, z0] of [[0, 2], [1, 0]]) {
    const base = nodes.length;
    for (let k = 0; k < 8; k++) nodes.push([k & 1, (k >> 1) & 1, z0 + ((k >> 2) & 1)]);
    const at = (c) => base + c[0] + 2 * c[1] + 4 * c[2];
    for (const tet of cubeTets(at)) tets.push({ domain: cube + 1, tet, refs: faceRefs(nodes, tet, (axis, v) => 6 * cube + 2 * axis + (v === (axis === 2 ? z0 : 0) ? 1 : 2)) });
  }
  return prbmshText(nodes, tets);
}

/**
 * A 40 mm box holding a 10 mm box at its centre (x, y, z in [15, 25]) as
 * ".prbmsh" text: a 3 × 3 × 3 grid of cubes (planes at 0, 15, 25 and 40 on
 * each axis) of six tetrahedra each, the centre cube domain 2, the others
 * domain 1; the faces at z = 0 carry the reference 1, those at z = 40 the
 * reference 2.
 */
export function boxInBoxPrbmsh() {
  const planes = [0, 15, 25, 40];
  const nodes = [];
  for (let k = 0; k < 4; k++) for (let j = 0; j < 4; j++) for (let i = 0; i < 4; i++) nodes.push([planes[i], planes[j], planes[k]]);
  const tets = [];
  for (let k = 0; k < 3; k++)
    for (let j = 0; j < 3; j++)
      for (let i = 0; i < 3; i++) {
        const at = (c) => i + c[0] + 4 * (j + c[1]) + 16 * (k + c[2]);
        const domain = i === 1 && j === 1 && k === 1 ? 2 : 1;
        for (const tet of cubeTets(at)) tets.push({ domain, tet, refs: faceRefs(nodes, tet, (axis, v) => (axis === 2 && v === 0 ? 1 : axis === 2 && v === 40 ? 2 : 0)) });
      }
  return prbmshText(nodes, tets);
}

// The symmetry suite's half model: a slab x in [-0.2, 0], y and z in [0, 1]
// (cut at x = 0), its six faces n × n grids of triangles with points of
// their own, each running counter-clockwise seen from outside; point scalar
// "T" = 3y − 10x.
const HALF_SLAB = { x0: -0.2, x1: 0 };
const slabTemperature = (x, y) => 3 * y - 10 * x;

export function writeHalfSlab(path, n = 12) {
  const points = [];
  const polys = [];
  const face = (corner, u, v) => {
    const base = points.length / 3;
    for (let j = 0; j <= n; j += 1) for (let i = 0; i <= n; i += 1) points.push(...[0, 1, 2].map((k) => corner[k] + (u[k] * i) / n + (v[k] * j) / n));
    const at = (i, j) => base + j * (n + 1) + i;
    for (let j = 0; j < n; j += 1)
      for (let i = 0; i < n; i += 1) {
        polys.push([at(i, j), at(i + 1, j), at(i + 1, j + 1)]);
        polys.push([at(i, j), at(i + 1, j + 1), at(i, j + 1)]);
      }
  };
  const { x0, x1 } = HALF_SLAB;
  const w = x1 - x0;
  face([x0, 0, 0], [0, 0, 1], [0, 1, 0]);
  face([x1, 0, 0], [0, 1, 0], [0, 0, 1]);
  face([x0, 0, 0], [w, 0, 0], [0, 0, 1]);
  face([x0, 1, 0], [0, 0, 1], [w, 0, 0]);
  face([x0, 0, 0], [0, 1, 0], [w, 0, 0]);
  face([x0, 0, 1], [w, 0, 0], [0, 1, 0]);
  const t = [];
  for (let p = 0; p < points.length; p += 3) t.push(slabTemperature(points[p], points[p + 1]));
  writePolyData(path, { points, polys, pointScalar: ["T", t], cellArrays: [] });
}
