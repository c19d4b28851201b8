// The display tests' tessellated plate: a unit square in z = 0 of one body
// with two faces (the left half of two triangles, one triangle of the right
// half; the fourth triangle is in no face), the faces sharing vertices 1 and 2.
export const positions = [0, 0, 0, 0.5, 0, 0, 0.5, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0];
export const indices = [0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2];

/** The positions as float32 followed by the indices as uint32. */
export function plateBuffer(): ArrayBuffer {
  const buffer = new ArrayBuffer(4 * positions.length + 4 * indices.length);
  new Float32Array(buffer, 0, positions.length).set(positions);
  new Uint32Array(buffer, 4 * positions.length, indices.length).set(indices);
  return buffer;
}

/** The plate's mesh entry of a display manifest, its buffer at "meshes/plate.bin". */
export const mesh = {
  uri: "meshes/plate.bin",
  positions: { byteOffset: 0, count: positions.length },
  indices: { byteOffset: 4 * positions.length, count: indices.length },
  bodyRanges: [{ bodyId: 1, firstTriangle: 0, triangleCount: 4 }],
  faceRanges: [
    { bodyId: 1, faceId: 1, firstTriangle: 0, triangleCount: 2 },
    { bodyId: 1, faceId: 2, firstTriangle: 2, triangleCount: 1 },
  ],
};
