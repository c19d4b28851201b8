// The running operation's handle in three.js: the move arrows and plane
// squares, the rotate rings with the swept arc, or the distance arrow with
// its extrusion preview. Redrawn whole on every frame from the handle state.
import * as THREE from "three";
import type { Vec3 } from "../../viewer/cameraSteps";
import { flat } from "./editBodies";
import { disposeObject, FREE_MOVE, handlePlanes, RING_COLORS, translateTip, UNIT, type Drag, type HandleState } from "./editViewParts";

/** What the handle's look depends on besides its state: the view, the hovered part and the running drag. */
export interface HandleLook {
  planar: boolean;
  eye: THREE.Vector3;
  hoverHandle: number | null;
  drag: Drag | null;
}

/** Draws the handle into `handleRoot` and the moved outline or extrusion preview into `overlayRoot`. */
export function drawHandle(handleRoot: THREE.Group, overlayRoot: THREE.Group, h: HandleState | null, look: HandleLook): void {
  disposeObject(handleRoot);
  handleRoot.clear();
  if (!h) return;
  const { planar, eye, hoverHandle, drag } = look;
  const { m, value, origin, s } = h;
  const enabled = m.enabled !== false;
  const fade = enabled ? 1 : 0.4;
  if (m.kind === "translate") {
    const base = (m.baseline as number[]) ?? [0, 0, 0];
    const tip = translateTip(origin, value as number[], base);
    const L = 90 * s;
    for (let a = 0; a < 3; ++a) {
      if (planar && a === 2) continue;
      const dir = new THREE.Vector3(...UNIT[a]);
      const hot = hoverHandle === a || drag?.axis === a;
      const color = hot ? 0xffd24a : RING_COLORS[a];
      const g = new THREE.BufferGeometry().setFromPoints([tip, tip.clone().addScaledVector(dir, L)]);
      handleRoot.add(new THREE.Line(g, new THREE.LineBasicMaterial({ color, linewidth: 2, transparent: true, opacity: fade, depthTest: false })));
      const shaft = new THREE.Mesh(new THREE.CylinderGeometry(0.025 * L, 0.025 * L, L, 8), new THREE.MeshBasicMaterial({ color, transparent: true, opacity: fade, depthTest: false }));
      shaft.position.copy(tip.clone().addScaledVector(dir, L / 2));
      shaft.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), dir);
      handleRoot.add(shaft);
      const cone = new THREE.Mesh(new THREE.ConeGeometry(0.08 * L, 0.22 * L, 16), new THREE.MeshBasicMaterial({ color, transparent: true, opacity: fade, depthTest: false }));
      cone.position.copy(tip.clone().addScaledVector(dir, L));
      cone.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), dir);
      handleRoot.add(cone);
    }
    for (const { part, normal, corners } of handlePlanes(tip, s, planar, eye)) {
      const hot = hoverHandle === part || drag?.axis === part;
      const g = new THREE.BufferGeometry().setFromPoints(corners);
      g.setIndex([0, 1, 2, 0, 2, 3]);
      handleRoot.add(new THREE.Mesh(g, new THREE.MeshBasicMaterial({ color: hot ? 0xffd24a : RING_COLORS[normal], transparent: true, opacity: (hot ? 0.7 : 0.4) * fade, side: THREE.DoubleSide, depthTest: false, depthWrite: false })));
      handleRoot.add(new THREE.LineLoop(new THREE.BufferGeometry().setFromPoints(corners), new THREE.LineBasicMaterial({ color: hot ? 0xffd24a : RING_COLORS[normal], transparent: true, opacity: fade, depthTest: false })));
    }
    const free = hoverHandle === FREE_MOVE || drag?.axis === FREE_MOVE;
    const centre = new THREE.Mesh(new THREE.SphereGeometry(0.07 * L, 12, 8), new THREE.MeshBasicMaterial({ color: free ? 0xffd24a : 0xdce5ed, depthTest: false }));
    centre.position.copy(tip);
    handleRoot.add(centre);
    const moved = (value as number[]).some((v, i) => v !== base[i]);
    if (moved) {
      handleRoot.add(new THREE.Line(new THREE.BufferGeometry().setFromPoints([origin, tip]), new THREE.LineBasicMaterial({ color: 0x607a91, depthTest: false })));
      for (const line of m.outline ?? []) {
        const pts = (line as number[][]).map((p) => new THREE.Vector3(...(p as Vec3)));
        if (pts.length < 2) continue;
        const ghost = new THREE.Line(new THREE.BufferGeometry().setFromPoints(pts), new THREE.LineBasicMaterial({ color: 0x8799aa, transparent: true, opacity: 0.32 }));
        overlayRoot.add(ghost);
      }
    }
  } else if (m.kind === "rotate") {
    const R = 90 * s;
    const principal = UNIT.findIndex((u) => Math.abs(new THREE.Vector3(...u).dot(new THREE.Vector3(...(m.axis as Vec3)).normalize())) > 0.9999);
    const rings = planar ? [2] : [0, 1, 2];
    for (const a of rings) {
      const active = principal === a;
      const ring = new THREE.Mesh(new THREE.TorusGeometry(R, 0.045 * R, 8, 64), new THREE.MeshBasicMaterial({ color: hoverHandle === a ? 0x647585 : RING_COLORS[a], transparent: true, opacity: (active ? 1 : 0.55) * fade, depthTest: false }));
      ring.position.copy(origin);
      ring.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), new THREE.Vector3(...UNIT[a]));
      handleRoot.add(ring);
      if (active) {
        const angle = Math.max(-2 * Math.PI, Math.min(2 * Math.PI, (Number(value) * Math.PI) / 180));
        if (Math.abs(angle) > 1e-6) {
          const arc = new THREE.Mesh(new THREE.TorusGeometry(R, 0.09 * R, 8, 64, Math.abs(angle)), new THREE.MeshBasicMaterial({ color: new THREE.Color(RING_COLORS[a]).lerp(new THREE.Color(0xffffff), 0.42), depthTest: false }));
          arc.position.copy(origin);
          arc.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), new THREE.Vector3(...UNIT[a]));
          if (angle < 0) arc.rotateZ(angle);
          handleRoot.add(arc);
        }
      }
    }
    if (principal < 0) {
      const ring = new THREE.Mesh(new THREE.TorusGeometry(R, 0.045 * R, 8, 64), new THREE.MeshBasicMaterial({ color: 0x20bdb5, depthTest: false }));
      ring.position.copy(origin);
      ring.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), new THREE.Vector3(...(m.axis as Vec3)).normalize());
      handleRoot.add(ring);
    }
    const centre = new THREE.Mesh(new THREE.SphereGeometry(0.105 * R, 12, 8), new THREE.MeshBasicMaterial({ color: 0xdce5ed, depthTest: false }));
    centre.position.copy(origin);
    handleRoot.add(centre);
  } else {
    const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
    const L = Math.max(54 * s, Math.abs(Number(value)));
    const end = origin.clone().addScaledVector(axis, Number(value) >= 0 ? L : -L);
    const color = hoverHandle !== null || drag ? 0xffd24a : 0x20bdb5;
    handleRoot.add(new THREE.Line(new THREE.BufferGeometry().setFromPoints([origin, end]), new THREE.LineBasicMaterial({ color, depthTest: false })));
    const cone = new THREE.Mesh(new THREE.ConeGeometry(0.12 * 54 * s, 0.28 * 54 * s, 16), new THREE.MeshBasicMaterial({ color, transparent: true, opacity: fade, depthTest: false }));
    cone.position.copy(end);
    cone.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), Number(value) >= 0 ? axis : axis.clone().negate());
    handleRoot.add(cone);
    if (m.showPreview) {
      const shift = axis.clone().multiplyScalar(Number(value));
      if (m.face) {
        const g = new THREE.BufferGeometry();
        g.setAttribute("position", new THREE.Float32BufferAttribute(flat(m.face.positions), 3));
        g.setIndex(Array.from(m.face.indices ?? []));
        const mesh = new THREE.Mesh(g, new THREE.MeshBasicMaterial({ color: 0x20bdb5, transparent: true, opacity: 0.35, side: THREE.DoubleSide, depthWrite: false }));
        mesh.position.copy(shift);
        overlayRoot.add(mesh);
      } else if (Array.isArray(m.outline?.[0]) && m.outline[0].length >= 3) {
        const pts = (m.outline[0] as number[][]).map((p) => new THREE.Vector3(...(p as Vec3)));
        const top = pts.map((p) => p.clone().add(shift));
        const wall: number[] = [];
        for (let i = 0; i < pts.length; ++i) {
          const a = pts[i];
          const b = pts[(i + 1) % pts.length];
          const c = top[(i + 1) % pts.length];
          const d = top[i];
          wall.push(...a.toArray(), ...b.toArray(), ...c.toArray(), ...a.toArray(), ...c.toArray(), ...d.toArray());
        }
        const g = new THREE.BufferGeometry();
        g.setAttribute("position", new THREE.Float32BufferAttribute(wall, 3));
        overlayRoot.add(new THREE.Mesh(g, new THREE.MeshBasicMaterial({ color: 0x20bdb5, transparent: true, opacity: 0.18, side: THREE.DoubleSide, depthWrite: false })));
        const lines = new THREE.Group();
        lines.add(new THREE.LineLoop(new THREE.BufferGeometry().setFromPoints(pts), new THREE.LineBasicMaterial({ color: 0x20bdb5 })));
        lines.add(new THREE.LineLoop(new THREE.BufferGeometry().setFromPoints(top), new THREE.LineBasicMaterial({ color: 0x20bdb5 })));
        const step = pts.length <= 12 ? 1 : 8;
        const links: THREE.Vector3[] = [];
        for (let i = 0; i < pts.length; i += step) links.push(pts[i], top[i]);
        lines.add(new THREE.LineSegments(new THREE.BufferGeometry().setFromPoints(links), new THREE.LineBasicMaterial({ color: 0x20bdb5 })));
        overlayRoot.add(lines);
      }
    }
  }
}
