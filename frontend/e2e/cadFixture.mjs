// A small CAD assembly view as the backend's CAD assembly routes publish it:
// one part (a 10 mm cube tessellated into 300 triangles, six faces) placed
// twice, 14 mm above and below the origin, under a document root; its node
// table, assembly and display manifests and mesh buffer. And a STEP box made
// by gmsh for the tests that import one.

import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

/** Boxes ({x, y, z, dx, dy, dz} each; one unit box by default) written as STEP by gmsh's OpenCASCADE kernel into `dir`; its bytes. */
export function stepBox(dir, boxes = [[0, 0, 0, 1, 1, 1]]) {
  const geo = join(dir, "box.geo");
  const step = join(dir, "box.step");
  writeFileSync(geo, ['SetFactory("OpenCASCADE");', ...boxes.map((b, i) => `Box(${i + 1}) = {${b.join(", ")}};`), ""].join("\n"));
  execFileSync("/usr/bin/gmsh", [geo, "-0", "-o", step], { stdio: "ignore" });
  return readFileSync(step);
}

const N = 5; // quads per face edge: 6 faces × 2 N² = 300 triangles
const HALF = 5;
export const OFFSET = 14;

const FACES = [
  // [normal axis, sign]
  [0, 1], [0, -1], [1, 1], [1, -1], [2, 1], [2, -1],
];

function cube() {
  const positions = [];
  const normals = [];
  const indices = [];
  const faceRanges = [];
  for (const [f, [axis, sign]] of FACES.entries()) {
    const first = indices.length / 3;
    const base = positions.length / 3;
    const u = (axis + 1) % 3;
    const v = (axis + 2) % 3;
    for (let i = 0; i <= N; i++) {
      for (let j = 0; j <= N; j++) {
        const p = [0, 0, 0];
        p[axis] = sign * HALF;
        p[u] = -HALF + (2 * HALF * i) / N;
        p[v] = -HALF + (2 * HALF * j) / N;
        positions.push(...p);
        const n = [0, 0, 0];
        n[axis] = sign;
        normals.push(...n);
      }
    }
    for (let i = 0; i < N; i++) {
      for (let j = 0; j < N; j++) {
        const a = base + i * (N + 1) + j;
        const b = a + N + 1;
        // Counter-clockwise seen from outside.
        if (sign > 0) indices.push(a, b, b + 1, a, b + 1, a + 1);
        else indices.push(a, b + 1, b, a, a + 1, b + 1);
      }
    }
    faceRanges.push({ bodyId: 1, faceId: f + 1, firstTriangle: first, triangleCount: indices.length / 3 - first });
  }
  return { positions, normals, indices, faceRanges };
}

/** The fixture for a project, geometry item "g1" of generation "gen-1". */
export function cadFixture(projectId) {
  const { positions, normals, indices, faceRanges } = cube();
  const vertexCount = positions.length / 3;
  const buffer = Buffer.alloc(4 * positions.length + 4 * normals.length + 4 * indices.length + 3 * vertexCount);
  let at = 0;
  for (const x of positions) at = buffer.writeFloatLE(x, at);
  for (const x of normals) at = buffer.writeFloatLE(x, at);
  for (const x of indices) at = buffer.writeUInt32LE(x, at);
  for (let i = 0; i < vertexCount; i++) at = buffer.writeUInt8(128, buffer.writeUInt8(128, buffer.writeUInt8(128, at)));
  const triangles = indices.length / 3;
  const mesh = {
    uri: "meshes/part.bin",
    byteLength: buffer.length,
    positions: { byteOffset: 0, count: positions.length },
    normals: { byteOffset: 4 * positions.length, count: normals.length },
    indices: { byteOffset: 8 * positions.length, count: indices.length },
    colors: { byteOffset: 8 * positions.length + 4 * indices.length, count: 3 * vertexCount },
    vertexCount,
    triangleCount: triangles,
    bodyRanges: [{ bodyId: 1, firstTriangle: 0, triangleCount: triangles }],
    faceRanges,
  };
  const source = { projectId, geometryItemId: "g1", generationId: "gen-1", sourceSha256: "fixture-sha" };
  const place = (z) => [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, z];
  const assembly = {
    format: "ombrelix-cad-assembly-v1",
    assemblyArtifactId: "art-1",
    source,
    rootDefinitionId: "asm",
    definitions: {
      asm: { children: [{ definitionId: "part", occurrenceId: "o1", localMatrix3x4: place(OFFSET) }, { definitionId: "part", occurrenceId: "o2", localMatrix3x4: place(-OFFSET) }], bodies: [] },
      part: { children: [], bodies: [{ bodyId: 1, localBounds: [-HALF, -HALF, -HALF, HALF, HALF, HALF] }] },
    },
  };
  const display = { format: "ombrelix-cad-display-v2", assemblyArtifactId: "art-1", source: { generationId: "gen-1", sourceSha256: "fixture-sha" }, definitions: { part: { mesh } } };
  const nodes = {
    root: { id: "root", kind: "document", name: "cores", parent_id: null, children: ["upper", "lower"], display_ref: { occurrence_path: [], definition_id: "asm", body_id: null, face_id: null }, capabilities: {} },
  };
  for (const [occurrence, part, label] of [["o1", "upper", "Upper core"], ["o2", "lower", "Lower core"]]) {
    const body = `${part}-body`;
    nodes[part] = { id: part, kind: "part_instance", name: label, parent_id: "root", children: [body], display_ref: { occurrence_path: [occurrence], definition_id: "part", body_id: null, face_id: null }, capabilities: {} };
    nodes[body] = {
      id: body,
      kind: "body_instance",
      name: "Body 1",
      parent_id: part,
      children: faceRanges.map((f) => `${body}-f${f.faceId}`),
      display_ref: { occurrence_path: [occurrence], definition_id: "part", body_id: 1, face_id: null },
      capabilities: { material_domain: true },
    };
    for (const f of faceRanges) {
      nodes[`${body}-f${f.faceId}`] = { id: `${body}-f${f.faceId}`, kind: "cad_face", name: `Face ${f.faceId}`, parent_id: body, children: [], display_ref: { occurrence_path: [occurrence], definition_id: "part", body_id: 1, face_id: f.faceId }, capabilities: {} };
    }
  }
  const view = {
    view_id: "view-fixture",
    task_id: "",
    state: { assembly: "ready", display: "ready", topology_links: "ready" },
    geometry: { project_id: projectId, geometry_item_id: "g1", generation_id: "gen-1", simulation_id: "" },
    source_sha256: "fixture-sha",
    resources: ["cad_assembly.json", "cad_display.json", "meshes/part.bin"],
    display_manifest: "cad_display.json",
    nodes,
    root_node_ids: ["root"],
    message: "",
  };
  const library = { version: 1, active_id: "g1", items: [{ id: "g1", name: "cores", original_name: "cores.step", source_name: "cores.step", generation: "gen-1", status: "ready", files: [] }] };
  return { view, assembly, display, buffer, library, triangles };
}
