// The hover outline: the silhouette and boundary edges of a triangle range
// drawn as two screen-space fat-line layers (a faint halo under a white
// core). Which edge is a silhouette is decided per frame in the vertex stage
// from the two face normals of each segment and the view vector.
import * as THREE from "three";
import { LineMaterial } from "three/examples/jsm/lines/LineMaterial.js";
import { LineSegments2 } from "three/examples/jsm/lines/LineSegments2.js";
import { LineSegmentsGeometry } from "three/examples/jsm/lines/LineSegmentsGeometry.js";
import { buildSilhouetteEdges } from "./edges";
import { OUTLINE_RIBBON } from "./palette";

const VERTEX_TEST = `
	vec3 cadMid = ( modelViewMatrix * vec4( 0.5 * ( instanceStart + instanceEnd ), 1.0 ) ).xyz;
	vec3 cadView = projectionMatrix[ 2 ][ 3 ] == - 1.0 ? - cadMid : vec3( 0.0, 0.0, 1.0 );
	vec3 cadA = normalMatrix * cadNormalA;
	vec3 cadB = normalMatrix * cadNormalB;
	vCadKeep = ( cadBoundary > 0.5 || dot( cadA, cadView ) * dot( cadB, cadView ) <= 0.0 ) ? 1.0 : 0.0;
`;

function ribbonMaterial(width: number, opacity: number, core: boolean): LineMaterial {
  const material = new LineMaterial({ color: OUTLINE_RIBBON.coreColor, linewidth: width, transparent: true, opacity, depthTest: false, depthWrite: false, toneMapped: false, worldUnits: false });
  material.alphaToCoverage = core;
  material.onBeforeCompile = (shader) => {
    shader.vertexShader = shader.vertexShader
      .replace("void main() {", "attribute vec3 cadNormalA;\nattribute vec3 cadNormalB;\nattribute float cadBoundary;\nvarying float vCadKeep;\nvoid main() {" + VERTEX_TEST);
    shader.fragmentShader = shader.fragmentShader.replace("void main() {", "varying float vCadKeep;\nvoid main() {\n\tif ( vCadKeep < 0.5 ) discard;");
  };
  material.customProgramCacheKey = () => "cad-projected-hover-ribbon";
  return material;
}

/** Indices of the triangles of a range as polygons. */
function rangePolygons(geometry: THREE.BufferGeometry, first: number, count: number): number[][] {
  const index = geometry.index;
  const total = index ? index.count / 3 : geometry.getAttribute("position").count / 3;
  const end = Math.min(total, first + count);
  const polygons: number[][] = [];
  for (let t = first; t < end; ++t) polygons.push(index ? [index.getX(3 * t), index.getX(3 * t + 1), index.getX(3 * t + 2)] : [3 * t, 3 * t + 1, 3 * t + 2]);
  return polygons;
}

export interface HoverRibbon {
  object: THREE.Group;
  dispose: () => void;
}

export function createHoverRibbon(geometry: THREE.BufferGeometry, firstTriangle = 0, triangleCount = Infinity): HoverRibbon {
  const position = geometry.getAttribute("position");
  const edges = buildSilhouetteEdges(position.array as ArrayLike<number>, rangePolygons(geometry, firstTriangle, triangleCount));
  const data = edges.lineData();
  const lines = new LineSegmentsGeometry();
  lines.setPositions(data.positions);
  lines.setAttribute("cadNormalA", new THREE.InstancedBufferAttribute(data.normalA, 3));
  lines.setAttribute("cadNormalB", new THREE.InstancedBufferAttribute(data.normalB, 3));
  lines.setAttribute("cadBoundary", new THREE.InstancedBufferAttribute(data.boundary, 1));
  const group = new THREE.Group();
  const materials = [ribbonMaterial(OUTLINE_RIBBON.haloWidth, OUTLINE_RIBBON.haloOpacity, false), ribbonMaterial(OUTLINE_RIBBON.coreWidth, OUTLINE_RIBBON.coreOpacity, true)];
  materials.forEach((material, i) => {
    const line = new LineSegments2(lines, material);
    line.renderOrder = 100 + i;
    line.frustumCulled = false;
    line.raycast = () => {};
    group.add(line);
  });
  group.raycast = () => {};
  group.matrixAutoUpdate = false;
  return {
    object: group,
    dispose: () => {
      group.removeFromParent();
      lines.dispose();
      for (const m of materials) m.dispose();
    },
  };
}

/** Keeps the fat lines' resolution in step with the viewport (pixels). */
export function setRibbonResolution(root: THREE.Object3D, width: number, height: number): void {
  root.traverse((o) => {
    const material = (o as LineSegments2).material as LineMaterial | undefined;
    if (material && (material as LineMaterial).isLineMaterial) material.resolution.set(width, height);
  });
}
