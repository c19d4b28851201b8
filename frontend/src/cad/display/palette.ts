// The CAD viewers' shared look: palette, highlight styles, body materials by
// appearance, the light rig (scenes are Z-up) and the final-colour feedback
// blend. Colours are sRGB components 0..1 unless written as hex.
import * as THREE from "three";

export const BODY_BASE_COLOR = 0x4f7ca6;
export const EDGE_COLOR = 0x000000;
export const SCENE_BACKGROUND = 0xf3f4f5;
export const TRANSPARENT_CONTEXT = { color: 0xc7ccd1, opacity: 0.2 };
export const OCCLUDER_SURFACE = { color: 0x94a6b8, opacity: 0.14 };
export const SEE_THROUGH_MESH = {
  color: [0.72, 0.72, 0.72],
  opacity: 0.08,
  shownRegionOpacity: 0.22,
  edgeColor: [0.55, 0.55, 0.55],
  edgeOpacity: 0.35,
} as const;
export const OUTLINE_RIBBON = { coreColor: 0xffffff, coreOpacity: 1, coreWidth: 4, haloColor: 0xffffff, haloOpacity: 0.12, haloWidth: 6 } as const;

export type HighlightState = "selected" | "context-target" | "hover" | "occluder";
export type HighlightKind = "surface" | "line" | "point";

export interface HighlightStyle {
  color: [number, number, number];
  opacity: number;
  pointSize?: number;
  lineWidth?: number;
}

export function highlightStyle(state: HighlightState, kind: HighlightKind): HighlightStyle {
  if (state === "occluder") return { color: [0.58, 0.65, 0.72], opacity: 0.14 };
  if (state === "selected" || state === "context-target") {
    const style: HighlightStyle = { color: [0.08, 0.78, 1.0], opacity: kind === "surface" ? 0.78 : 0.96 };
    if (kind === "point") style.pointSize = 13;
    if (kind === "line") style.lineWidth = 4;
    return style;
  }
  const style: HighlightStyle = { color: [194 / 255, 210 / 255, 222 / 255], opacity: kind === "surface" ? 0.72 : 1.0 };
  if (kind === "point") style.pointSize = 16;
  if (kind === "line") style.lineWidth = 6;
  return style;
}

export const APPEARANCES: Record<string, { roughness: number; metalness: number }> = {
  default: { roughness: 0.48, metalness: 0 },
  copper: { roughness: 0.28, metalness: 0.78 },
  ferrite: { roughness: 0.78, metalness: 0.08 },
};
export const AIR_OPACITY = 0.08;

/** The surface material of a body: unlit and faint for "air", else physically based. */
export function bodyMaterial(color: THREE.ColorRepresentation, appearance?: string | null): THREE.Material {
  if (appearance === "air") {
    return new THREE.MeshBasicMaterial({ color, opacity: AIR_OPACITY, transparent: true, depthWrite: false, side: THREE.DoubleSide });
  }
  const preset = APPEARANCES[appearance ?? "default"] ?? APPEARANCES.default;
  return new THREE.MeshStandardMaterial({
    color,
    roughness: preset.roughness,
    metalness: preset.metalness,
    opacity: 1,
    transparent: false,
    depthWrite: true,
    side: THREE.DoubleSide,
    polygonOffset: true,
    polygonOffsetFactor: 1,
    polygonOffsetUnits: 1,
  });
}

export function addLightRig(scene: THREE.Scene): THREE.Light[] {
  const sky = new THREE.HemisphereLight(0xffffff, 0xd0d0d0, 4.8);
  sky.position.set(0, 0, 1);
  const key = new THREE.DirectionalLight(0xffffff, 2);
  key.position.set(1, 2, 3);
  const fill = new THREE.DirectionalLight(0xffffff, 1.4);
  fill.position.set(-2, -1, -1);
  scene.add(sky, key, fill);
  return [sky, key, fill];
}

const srgb = (rgb: readonly number[]) => new THREE.Color().setRGB(rgb[0], rgb[1], rgb[2], THREE.SRGBColorSpace);

/** Unlit overlay in a state's surface colour, drawn over the body surface. */
export function faceOverlayMaterial(state: HighlightState): THREE.MeshBasicMaterial {
  const style = highlightStyle(state, "surface");
  return new THREE.MeshBasicMaterial({
    color: srgb(style.color),
    opacity: style.opacity,
    transparent: true,
    depthWrite: false,
    side: THREE.DoubleSide,
    toneMapped: false,
    polygonOffset: true,
    polygonOffsetFactor: -2,
    polygonOffsetUnits: -2,
  });
}

/**
 * Blends a material's final colour towards `rgb` by `alpha` (0 leaves it as
 * it is). The shader change is installed once per material; later calls only
 * set the uniform kept in the material's user data.
 */
export function setSurfaceFeedback(material: THREE.Material, rgb: readonly number[], alpha: number): void {
  let uniform = material.userData.cadFeedback as { value: THREE.Vector4 } | undefined;
  if (!uniform) {
    uniform = { value: new THREE.Vector4() };
    material.userData.cadFeedback = uniform;
    const previous = material.onBeforeCompile;
    material.onBeforeCompile = (shader, renderer) => {
      previous.call(material, shader, renderer);
      shader.uniforms.cadFeedback = uniform!;
      shader.fragmentShader = shader.fragmentShader
        .replace("void main() {", "uniform vec4 cadFeedback;\nvoid main() {")
        .replace(/}\s*$/, "\tgl_FragColor.rgb = mix( gl_FragColor.rgb, cadFeedback.rgb, cadFeedback.a );\n}");
    };
    material.customProgramCacheKey = () => "cad-surface-display-feedback";
    material.needsUpdate = true;
  }
  uniform.value.set(rgb[0], rgb[1], rgb[2], alpha);
}
