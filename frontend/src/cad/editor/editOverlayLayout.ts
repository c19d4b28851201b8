// Where the canvas's HTML overlays go, in screen pixels: the grid caption, the
// axis labels, the handle's value label and axis buttons, and the selection
// toolbar above the selected body.
import * as THREE from "three";
import type { Vec3 } from "../../viewer/cameraSteps";
import type { SelectionRef } from "./CadEditorStore";
import { dt, DT } from "./drawTexts";
import { AXES, BUTTON_COLORS, handlePlanes, translateTip, UNIT, type BodyView, type FrameInfo, type HandleState, type Json } from "./editViewParts";
import { gridCaption, handleLabel, handleName } from "./editViewRules";

export interface OverlayView {
  scene: Json;
  flags: { axes?: boolean; grid?: boolean };
  planar: boolean;
  frameInfo: FrameInfo;
  handle: HandleState | null;
  bodies: readonly BodyView[];
  chosenAxis: number | null;
  eye: THREE.Vector3;
  viewDirection: THREE.Vector3;
  size(): { width: number; height: number };
  project(p: THREE.Vector3): { x: number; y: number; behind: boolean };
}

export function overlayLayout(view: OverlayView): Json {
  const { scene: sc, flags, planar, frameInfo, handle: h, bodies, chosenAxis, eye, viewDirection, size, project } = view;
  const next: Json = { caption: null, label: null, axisButtons: [], toolbar: null, axisLabels: [] };
  if (flags.grid !== false) next.caption = gridCaption(frameInfo.spacing);
  if (flags.axes !== false) {
    for (let a = 0; a < (planar ? 2 : 3); ++a) {
      const p = project(new THREE.Vector3(...UNIT[a]).multiplyScalar(1.08 * frameInfo.axisLength));
      if (!p.behind) next.axisLabels.push({ text: AXES[a], x: p.x, y: p.y, color: BUTTON_COLORS[a] });
    }
    const o = project(new THREE.Vector3());
    if (!o.behind) next.axisLabels.push({ text: "(0, 0, 0)", x: o.x, y: o.y + 16, color: "#52657a", wide: true });
  }
  if (h) {
    const { m, value, origin, s } = h;
    const { width, height } = size();
    let anchor = project(origin);
    if (m.kind === "translate") {
      const base = (m.baseline as number[]) ?? [0, 0, 0];
      const tip = translateTip(origin, value as number[], base);
      anchor = project(tip);
      const mid = project(origin.clone().add(tip).multiplyScalar(0.5));
      const moved = (value as number[]).some((v, i) => v !== base[i]);
      anchor = moved ? { x: mid.x, y: mid.y + 0.55 * 54 * 1.35, behind: mid.behind } : { x: anchor.x, y: anchor.y + 45, behind: anchor.behind };
      const tp = project(tip);
      next.tip = tp;
      next.planes = handlePlanes(tip, s, planar, eye).map(({ part, corners }) => {
        const c = project(corners.reduce((sum, q) => sum.add(q), new THREE.Vector3()).multiplyScalar(0.25));
        return `${part}:${Math.round(c.x)},${Math.round(c.y)}`;
      });
      next.axisButtons = [0, 1, 2]
        .filter((a) => !(planar && a === 2))
        .map((a) => {
          const dir = new THREE.Vector3(...UNIT[a]);
          const end = project(tip.clone().addScaledVector(dir, 90 * s));
          const along = viewDirection.dot(dir);
          return { axis: a, x: end.x + (end.x - tp.x) * 0.25, y: end.y + (end.y - tp.y) * 0.25, hidden: Math.abs(along) > 0.99 || end.behind, name: DT.moveAlong(AXES[a]) };
        });
    } else if (m.kind === "rotate") {
      const p = project(origin);
      anchor = { x: Math.min(width - 48, Math.max(48, p.x + 90 + 54)), y: Math.min(height - 22, Math.max(22, p.y)), behind: p.behind };
      const rowY = Math.min(height - 18, p.y + 143);
      next.axisButtons = (planar ? [2] : [0, 1, 2]).map((a, i, all) => ({ axis: a, x: p.x + (i - (all.length - 1) / 2) * 30, y: rowY, hidden: false, name: DT.rotateAbout(AXES[a]), rotation: true }));
    } else {
      const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
      const L = Math.max(54 * s, Math.abs(Number(value)));
      anchor = project(origin.clone().addScaledVector(axis, 1.3 * (Number(value) >= 0 ? L : -L)));
    }
    next.label = { x: anchor.x, y: anchor.y, hidden: anchor.behind, text: handleLabel({ kind: m.kind, value, label: m.label }, chosenAxis), name: handleName(m), enabled: m.enabled !== false, kind: m.kind, axis: m.axis };
  }
  const sel: SelectionRef | null = sc.selection ?? null;
  if (sel && (sc.contextActions ?? []).length > 0 && !sc.manipulation) {
    const body = bodies.find((b) => b.id === sel.bodyId);
    if (body) {
      const box = body.box.clone().applyMatrix4(body.group.matrixWorld);
      const point = sel.point ? new THREE.Vector3(...(sel.point as Vec3)) : box.getCenter(new THREE.Vector3());
      const p = project(point);
      let top = Infinity;
      for (let c = 0; c < 8; ++c) top = Math.min(top, project(new THREE.Vector3(c & 1 ? box.max.x : box.min.x, c & 2 ? box.max.y : box.min.y, c & 4 ? box.max.z : box.min.z)).y);
      const { width, height } = size();
      const modelBody = (sc.model?.bodies ?? []).find((b: Json) => String(b.id) === sel.bodyId);
      next.toolbar = { x: Math.min(width - 90, Math.max(90, p.x)), y: Math.min(height - 82, Math.max(48, top - 84)), hidden: p.behind, title: typeof modelBody?.name === "string" && modelBody.name.trim() ? modelBody.name.trim() : dt("selectedObject"), actions: sc.contextActions };
    }
  }
  return next;
}
