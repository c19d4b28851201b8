// The geometry editor canvas's input: the handle's hit test and drags with the
// typed entry they open, the camera and selection bindings (hover, Alt+wheel
// walk through stacked picks, click, fit keys) and the context menu. It reads
// the canvas through EditCanvas and writes only the pointer state and events.
import * as THREE from "three";
import { bindCameraInput, bindInput } from "../../viewer/viewportInput";
import { wheelPixels, type CameraState, type SteppedWheel, type Vec3 } from "../../viewer/cameraSteps";
import { checkPick, type PickScene } from "../featureRules";
import { surfaceHits, type EditModelDisplay } from "./editBodies";
import type { SelectionRef } from "./CadEditorStore";
import { freeDragValue, insideConvex, movedAxis, planeDragValue, snapAngle, snapLength } from "./editViewRules";
import { FREE_MOVE, translateTip, UNIT, type Drag, type EditViewLink, type HandleState } from "./editViewParts";

type Pick = "body" | "face" | "edge";

/** What the pointer is over and doing, shared by the input and the drawing. */
export interface PointerState {
  /** The orbit pivot: the nearest surface point under the press that starts a rotate drag. */
  pivot: THREE.Vector3 | null;
  hover: SelectionRef | null;
  /** An Alt+wheel walk through every pick under the pointer; the bodies in front become see-through occluders. */
  walk: { picks: SelectionRef[]; index: number } | null;
  walkKey: string;
  hoverHandle: number | null;
}

/** The canvas as its input reads it. */
export interface EditCanvas {
  renderer: THREE.WebGLRenderer;
  camera: THREE.PerspectiveCamera | THREE.OrthographicCamera;
  focal: THREE.Vector3;
  planar: boolean;
  pointer: PointerState;
  wheel: SteppedWheel;
  model(): EditModelDisplay | null;
  size(): { width: number; height: number };
  project(p: THREE.Vector3): { x: number; y: number; behind: boolean };
  pixelWorld(p: THREE.Vector3): number;
  rayAt(x: number, y: number): THREE.Raycaster;
  translatePlanes(tip: THREE.Vector3, s: number): { part: number; normal: number; corners: THREE.Vector3[] }[];
  handleState(): HandleState | null;
  pickAt(x: number, y: number, kind: Pick): SelectionRef | null;
  pickAllAt(x: number, y: number, kind: Pick): SelectionRef[];
  sameRef(a: SelectionRef | null, b: SelectionRef | null): boolean;
  enabled(): boolean;
  endWalk(): boolean;
  refresh(): void;
  render(): void;
  fitBox(box: THREE.Box3): void;
  boxOf(reference?: SelectionRef | null): THREE.Box3;
  readCamera(): CameraState;
  writeCamera(state: CameraState): void;
  showCentre(at: THREE.Vector3): void;
}

/** Binds the canvas's input; returns the unbinding. */
export function bindEditInput(canvas: EditCanvas, link: EditViewLink): () => void {
  const { renderer, camera, focal, planar, pointer, wheel, model, size, project, pixelWorld, rayAt, translatePlanes, handleState, pickAt, pickAllAt, sameRef, enabled, endWalk, refresh, render, fitBox, boxOf, readCamera, writeCamera, showCentre } = canvas;
  const { propsRef, dragRef, liveValue, chosenAxis, setEntry, setMenu, setWarning } = link;
  // --- handle hit test and drags -----------------------------------------------------
  const local = (event: { clientX: number; clientY: number }) => {
    const box = renderer.domElement.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  };
  const segmentDistance = (p: { x: number; y: number }, a: { x: number; y: number }, b: { x: number; y: number }) => {
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const l2 = dx * dx + dy * dy;
    const t = l2 > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2)) : 0;
    return Math.hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
  };
  /** The handle part under a pointer: an axis index (translate, rotate) or 0 (distance), else null. */
  const hitHandle = (event: { clientX: number; clientY: number }): number | null => {
    const h = handleState();
    if (!h || h.m.enabled === false) return null;
    const p = local(event);
    const { m, value, origin, s } = h;
    if (m.kind === "translate") {
      const tip = translateTip(origin, value as number[], (m.baseline as number[]) ?? [0, 0, 0]);
      const a0 = project(tip);
      // The centre sphere moves freely in the view plane.
      if (Math.hypot(p.x - a0.x, p.y - a0.y) <= 8) return FREE_MOVE;
      let best: number | null = null;
      let bestD = 10;
      for (let a = 0; a < 3; ++a) {
        if (planar && a === 2) continue;
        const d = segmentDistance(p, a0, project(tip.clone().addScaledVector(new THREE.Vector3(...UNIT[a]), 90 * s)));
        if (d < bestD) {
          bestD = d;
          best = a;
        }
      }
      if (best !== null) return best;
      return translatePlanes(tip, s).find(({ corners }) => insideConvex(p, corners.map(project)))?.part ?? null;
    }
    if (m.kind === "rotate") {
      const R = 90 * s;
      let best: number | null = null;
      let bestD = 10;
      for (const a of planar ? [2] : [0, 1, 2]) {
        const n = new THREE.Vector3(...UNIT[a]);
        const u = new THREE.Vector3(...UNIT[(a + 1) % 3]);
        const v = n.clone().cross(u);
        for (let k = 0; k < 128; ++k) {
          const t = (2 * Math.PI * k) / 128;
          const q = project(origin.clone().addScaledVector(u, R * Math.cos(t)).addScaledVector(v, R * Math.sin(t)));
          const d = Math.hypot(q.x - p.x, q.y - p.y);
          if (d < bestD) {
            bestD = d;
            best = a;
          }
        }
      }
      return best;
    }
    const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
    const L = Math.max(54 * s, Math.abs(Number(value)));
    const end = origin.clone().addScaledVector(axis, Number(value) >= 0 ? L : -L);
    return segmentDistance(p, project(origin), project(end)) <= 10 ? 0 : null;
  };

  const emit = (phase: "begin" | "update" | "end" | "cancel", value: number | number[]) => {
    const m = propsRef.current.scene.manipulation;
    if (!m) return;
    propsRef.current.onEvent({ kind: "manipulation", id: m.id, sceneKey: m.sceneKey, phase, value });
  };

  /** Millimetres per pixel along a world direction at a point, and that direction on screen. */
  const screenAxis = (origin: THREE.Vector3, dir: THREE.Vector3) => {
    const a = project(origin);
    const unit = 100 * pixelWorld(origin);
    const b = project(origin.clone().addScaledVector(dir, unit));
    let dx = b.x - a.x;
    let dy = b.y - a.y;
    let len = Math.hypot(dx, dy);
    if (len < 4) {
      dx = 0;
      dy = -1;
      len = 1;
      return { dx, dy, mmPerPx: pixelWorld(origin) };
    }
    return { dx: dx / len, dy: dy / len, mmPerPx: unit / len };
  };

  const startDrag = (event: { clientX: number; clientY: number }, axis: number | null, fromLabel: boolean): boolean => {
    const h = handleState();
    if (!h || h.m.enabled === false) return false;
    const p = local(event);
    let plane: Drag["plane"] = null;
    if (h.m.kind === "translate" && axis !== null && axis >= 3) {
      const tip = translateTip(h.origin, h.value as number[], (h.m.baseline as number[]) ?? [0, 0, 0]);
      const normal = axis === FREE_MOVE ? camera.getWorldDirection(new THREE.Vector3()) : new THREE.Vector3(...UNIT[axis - 3]);
      const onPlane = new THREE.Plane().setFromNormalAndCoplanarPoint(normal, tip);
      const from = rayAt(event.clientX, event.clientY).ray.intersectPlane(onPlane, new THREE.Vector3());
      if (!from) return false;
      plane = { plane: onPlane, from };
    }
    dragRef.current = { kind: h.m.kind, axis, start: p, last: p, startValue: h.value, value: h.value, raw: h.m.kind === "translate" ? 0 : Number(h.value), begun: false, fromLabel, plane };
    return true;
  };
  const moveDrag = (event: PointerEvent) => {
    const drag = dragRef.current;
    const h = handleState();
    if (!drag || !h) return;
    const p = local(event);
    if (!drag.begun) {
      if (Math.hypot(p.x - drag.start.x, p.y - drag.start.y) <= 4) return;
      drag.begun = true;
      emit("begin", drag.startValue);
    }
    const { m, origin } = h;
    if (drag.kind === "translate" && drag.plane && drag.axis !== null) {
      // A plane square: the pointer's travel on the plane, in both of its axes.
      const box = renderer.domElement.getBoundingClientRect();
      const to = rayAt(p.x + box.left, p.y + box.top).ray.intersectPlane(drag.plane.plane, new THREE.Vector3());
      if (to && drag.axis === FREE_MOVE) {
        const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0).normalize();
        const up = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1).normalize();
        const value = freeDragValue(drag.startValue as number[], drag.plane.from.toArray(), to.toArray(), right.toArray(), up.toArray(), event.shiftKey);
        // A planar model moves in its plane only.
        drag.value = planar ? [value[0], value[1], (drag.startValue as number[])[2]] : value;
      } else if (to) drag.value = planeDragValue(drag.startValue as number[], drag.plane.from.toArray(), to.toArray(), drag.axis - 3, event.shiftKey);
      chosenAxis.current = null;
    } else if (drag.kind === "translate") {
      const axis = drag.axis ?? 0;
      const dir = new THREE.Vector3(...UNIT[axis]);
      const sa = screenAxis(origin, dir);
      const mm = ((p.x - drag.start.x) * sa.dx + (p.y - drag.start.y) * sa.dy) * sa.mmPerPx;
      const v = [...(drag.startValue as number[])];
      v[axis] = snapLength(v[axis] + mm, event.shiftKey);
      drag.value = v;
      chosenAxis.current = axis;
    } else if (drag.kind === "rotate") {
      const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
      const plane = new THREE.Plane().setFromNormalAndCoplanarPoint(axis, origin);
      const box = renderer.domElement.getBoundingClientRect();
      const onPlane = (q: { x: number; y: number }) => {
        const ray = rayAt(q.x + box.left, q.y + box.top).ray;
        if (Math.abs(ray.direction.dot(axis)) < 0.15) return null;
        const hit = ray.intersectPlane(plane, new THREE.Vector3());
        return hit ? hit.sub(origin) : null;
      };
      const v0 = drag.fromLabel ? null : onPlane(drag.last);
      const v1 = drag.fromLabel ? null : onPlane(p);
      if (v0 && v1 && v0.lengthSq() > 0 && v1.lengthSq() > 0) drag.raw += (Math.atan2(axis.dot(v0.clone().cross(v1)), v0.dot(v1)) * 180) / Math.PI;
      else drag.raw += (p.x - drag.last.x) * 0.5;
      drag.value = snapAngle(drag.raw, event.shiftKey);
    } else {
      const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
      const sa = screenAxis(origin, axis);
      const mm = ((p.x - drag.start.x) * sa.dx + (p.y - drag.start.y) * sa.dy) * sa.mmPerPx;
      drag.value = snapLength(Number(drag.startValue) + mm, event.shiftKey);
    }
    drag.last = p;
    emit("update", drag.value);
    refresh();
  };
  const endDrag = () => {
    const drag = dragRef.current;
    dragRef.current = null;
    if (!drag) return;
    if (drag.begun) {
      liveValue.current = drag.value;
      emit("end", drag.value);
    } else if (drag.fromLabel) openEntry();
    refresh();
  };
  const cancelDrag = () => {
    const drag = dragRef.current;
    dragRef.current = null;
    if (drag?.begun) emit("cancel", drag.startValue);
    refresh();
  };

  const openEntry = () => {
    const h = handleState();
    if (!h) return;
    if (h.m.kind === "translate" && movedAxis(h.value as number[], chosenAxis.current) === null) return;
    const axis = h.m.kind === "translate" ? movedAxis(h.value as number[], chosenAxis.current)! : null;
    const current = axis !== null ? (h.value as number[])[axis] : Number(h.value);
    setEntry({ text: String(Number(current.toFixed(4))), invalid: false });
  };

  // --- input bindings --------------------------------------------------------------------
  const cameraBinding = bindCameraInput(
    renderer.domElement,
    { read: readCamera, write: writeCamera },
    {
      rotationEnabled: () => !planar,
      onRotate: () => showCentre(pointer.pivot ?? focal),
      onEnd: () => (pointer.pivot = null),
    },
  );
  const input = bindInput(renderer.domElement, {
    manipulation: {
      begin(event) {
        const hit = hitHandle(event);
        if (hit === null) return false;
        const m = propsRef.current.scene.manipulation;
        if (m?.kind === "rotate") {
          const principal = UNIT.findIndex((u) => Math.abs(new THREE.Vector3(...u).dot(new THREE.Vector3(...(m.axis as Vec3)).normalize())) > 0.9999);
          if (hit !== principal) {
            propsRef.current.onEvent({ kind: "rotation-axis", id: m.id, sceneKey: m.sceneKey, axis: UNIT[hit] });
            return false;
          }
        }
        return startDrag(event, m?.kind === "translate" ? hit : null, false);
      },
      move: moveDrag,
      end: endDrag,
      cancel: cancelDrag,
      active: () => dragRef.current !== null,
      hover(event) {
        const hit = hitHandle(event);
        renderer.domElement.style.cursor = hit !== null ? "grab" : "";
        if (hit !== pointer.hoverHandle) {
          pointer.hoverHandle = hit;
          render();
        }
        return hit !== null;
      },
      key(event) {
        if (event.key === "Escape" && dragRef.current) {
          cancelDrag();
          return true;
        }
        return false;
      },
    },
    selection: {
      start(event) {
        if (planar || event.button !== 0 || event.shiftKey) return void (pointer.pivot = null);
        const hit = surfaceHits(model(), [], rayAt(event.clientX, event.clientY), false)[0]?.hit;
        pointer.pivot = hit ? hit.point.clone() : null;
      },
      wheel(event) {
        if (!event.altKey || !enabled()) return false;
        const sc = propsRef.current.scene;
        const steps = wheel.push(wheelPixels(event, size().height));
        if (!pointer.walk) {
          const picks = pickAllAt(event.clientX, event.clientY, sc.filter ?? "body").filter((p) => !checkPick(sc as PickScene, p));
          if (picks.length === 0) return true;
          pointer.walk = { picks, index: 0 };
          pointer.walkKey = JSON.stringify([sc.key, sc.filter, [...(sc.hiddenBodies ?? [])].sort()]);
        } else pointer.walk.index = Math.min(pointer.walk.picks.length - 1, Math.max(0, pointer.walk.index + steps));
        pointer.hover = pointer.walk.picks[pointer.walk.index];
        refresh();
        return true;
      },
      move(event) {
        if (!enabled() || pointer.walk) return;
        const sc = propsRef.current.scene;
        const candidate = pickAt(event.clientX, event.clientY, sc.filter ?? "body");
        let next = candidate;
        const reason = candidate ? checkPick(sc as PickScene, candidate) : null;
        if (reason) next = null;
        setWarning(reason);
        if (sameRef(next, pointer.hover)) return;
        pointer.hover = next;
        refresh();
      },
      click(event) {
        if (event.button === 2) return;
        if (!enabled()) return;
        const sc = propsRef.current.scene;
        const walked = pointer.walk ? pointer.walk.picks[pointer.walk.index] : null;
        if (walked) endWalk();
        propsRef.current.onEvent({ kind: "selection", reference: walked ?? pickAt(event.clientX, event.clientY, sc.filter ?? "body") });
      },
      leave() {
        if (pointer.walk) pointer.walk = null;
        if (!pointer.hover) return;
        pointer.hover = null;
        setWarning(null);
        refresh();
      },
      clear() {
        if (!pointer.hover) return;
        pointer.hover = null;
        refresh();
      },
      key(event) {
        if (event.key === "Escape") {
          if (!endWalk()) propsRef.current.onEvent({ kind: "dismiss" });
        }
        else if (event.key === "Home") fitBox(boxOf());
        else if (event.key === "f" || event.key === "F") fitBox(boxOf(pointer.hover ?? propsRef.current.scene.selection ?? null));
      },
    },
  });
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    const p = local(event);
    setMenu({ x: p.x, y: p.y, reference: pickAt(event.clientX, event.clientY, "body") });
  };
  renderer.domElement.addEventListener("contextmenu", onContextMenu);
  return () => {
    cameraBinding.dispose();
    input.dispose();
    renderer.domElement.removeEventListener("contextmenu", onContextMenu);
  };
}
