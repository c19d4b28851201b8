// The geometry editor's canvas in three.js: draws the edit scene of the editor
// store (the working model, operand ghosts, selection, the reference frame and
// grid, the running operation's handle) and turns pointer and key input into
// edit events. It never changes the model: a drag moves the followed body on
// screen and reports values; the store decides. The React view mounts it once
// per projection and passes its refs and state setters.
import * as THREE from "three";
import { SteppedWheel, type CameraState, type Vec3 } from "../../viewer/cameraSteps";
import { addLightRig, SCENE_BACKGROUND } from "../display/palette";
import { edgeCircle } from "../featureHandles";
import { buildEditBodies, flat, mixTint, surfaceHits, type EditModelDisplay } from "./editBodies";
import { addEditMarkers } from "./editMarkers";
import type { SelectionRef } from "./CadEditorStore";
import { drawHandle } from "./editHandleDraw";
import { overlayLayout } from "./editOverlayLayout";
import { bindEditInput, type PointerState } from "./editViewInput";
import { aboutPivot, fitDistance, ORBIT_CENTRE_MS, orthoZoom, referenceFrame } from "./editViewRules";
import {
  buildGhost,
  buildReferenceFrame,
  disposeObject,
  FOV,
  handlePlanes,
  handleTransform,
  HOVER_TINT,
  ROLE_TINT,
  SELECTED_TINT,
  showFrameParts,
  type BodyView,
  type EditViewController,
  type EditViewLink,
  type HandleState,
  type Json,
} from "./editViewParts";

/** Mounts the canvas into `element`; returns the unmount. */
export function mountEditView(element: HTMLDivElement, link: EditViewLink): () => void {
  const { propsRef, api, controllerRef, dragRef, liveValue, chosenAxis, setOverlay, setWalkText } = link;
  const planar = propsRef.current.planar;
  const renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
  renderer.autoClear = false;
  renderer.domElement.style.display = "block";
  element.appendChild(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(SCENE_BACKGROUND);
  addLightRig(scene);
  const handleScene = new THREE.Scene();
  addLightRig(handleScene);
  const perspective = new THREE.PerspectiveCamera(FOV, 1, 0.01, 1e6);
  perspective.up.set(0, 0, 1);
  perspective.position.set(80, -100, 80);
  const ortho = new THREE.OrthographicCamera(-1, 1, 1, -1, 0.01, 1e6);
  ortho.up.set(0, 1, 0);
  ortho.position.set(0, 0, 100);
  const camera: THREE.PerspectiveCamera | THREE.OrthographicCamera = planar ? ortho : perspective;
  const focal = new THREE.Vector3();
  camera.lookAt(focal);
  // The rotation-centre marker, shown at the orbit centre for a while after each fit or orbit; the
  // circle-centre marker, a crosshair on the hovered circular edge's centre while circles are picked.
  const { centre: centreMarker, circle: circleMarker } = addEditMarkers(element);
  let centreAt: THREE.Vector3 | null = null;
  let centreTimer: ReturnType<typeof setTimeout> | undefined;
  const showCentre = (at: THREE.Vector3) => {
    centreAt = at.clone();
    clearTimeout(centreTimer);
    centreTimer = setTimeout(() => {
      centreAt = null;
      centreMarker.classList.add("hidden");
    }, ORBIT_CENTRE_MS);
  };
  const pointer: PointerState = { pivot: null, hover: null, walk: null, walkKey: "", hoverHandle: null };
  const bodiesRoot = new THREE.Group();
  const frameRoot = new THREE.Group();
  const overlayRoot = new THREE.Group();
  scene.add(bodiesRoot, frameRoot, overlayRoot);
  const handleRoot = new THREE.Group();
  handleScene.add(handleRoot);
  let bodies: BodyView[] = [];
  // The model's bodies in the instanced display; ghosts are meshes of their own.
  let model: EditModelDisplay | null = null;
  const ghostMeshes = () => bodies.filter((b) => b.mesh && b.group.visible).map((b) => b.mesh!);
  let modelBox = new THREE.Box3();
  let built = false;
  let builtKey = "";
  const wheel = new SteppedWheel();
  let frame = 0;
  let frameInfo = referenceFrame(null);
  const listeners = new Set<() => void>();

  const size = () => ({ width: Math.max(1, element.clientWidth), height: Math.max(1, element.clientHeight) });
  const aspect = () => size().width / size().height;

  const readCamera = (): CameraState => ({
    position: camera.position.toArray() as Vec3,
    focalPoint: focal.toArray() as Vec3,
    viewUp: camera.up.toArray() as Vec3,
    parallelProjection: planar,
    parallelScale: planar ? 1 / ortho.zoom : 1,
    viewAngle: FOV,
  });
  const writeCamera = (state: CameraState) => {
    if (!planar && pointer.pivot) state = aboutPivot(readCamera(), state, pointer.pivot.toArray() as Vec3);
    if (planar) {
      focal.set(state.focalPoint[0], state.focalPoint[1], 0);
      camera.position.set(focal.x, focal.y, 100);
      camera.up.set(0, 1, 0);
      ortho.zoom = 1 / Math.min(1e5, Math.max(1e-3, state.parallelScale || 1));
    } else {
      camera.position.fromArray(state.position);
      focal.fromArray(state.focalPoint);
      camera.up.fromArray(state.viewUp);
      const distance = camera.position.distanceTo(focal);
      perspective.near = Math.max(distance / 1000, 1e-4);
      perspective.far = Math.max(distance * 100, 10);
    }
    camera.lookAt(focal);
    camera.updateProjectionMatrix();
    render();
  };

  /** World height of one pixel at a point's view depth. */
  const pixelWorld = (p: THREE.Vector3) => {
    const h = size().height;
    if (planar) return 2 / ortho.zoom / h;
    const depth = Math.max(1e-6, p.clone().sub(camera.position).dot(camera.getWorldDirection(new THREE.Vector3())));
    return (2 * depth * Math.tan((FOV * Math.PI) / 360)) / h;
  };
  const project = (p: THREE.Vector3) => {
    const v = p.clone().project(camera);
    const { width, height } = size();
    return { x: ((v.x + 1) / 2) * width, y: ((1 - v.y) / 2) * height, behind: v.z > 1 };
  };

  const resize = () => {
    const { width, height } = size();
    renderer.setSize(width, height, false);
    renderer.domElement.style.width = `${width}px`;
    renderer.domElement.style.height = `${height}px`;
    perspective.aspect = width / height;
    perspective.updateProjectionMatrix();
    ortho.left = -aspect();
    ortho.right = aspect();
    ortho.updateProjectionMatrix();
    render();
  };

  const fitBox = (box: THREE.Box3) => {
    if (box.isEmpty()) {
      if (bodies.some((b) => !b.ghost)) return;
      box = new THREE.Box3(new THREE.Vector3(-10, -10, 0), new THREE.Vector3(20, 20, 20));
    }
    if (planar) {
      const c = box.getCenter(new THREE.Vector3());
      focal.set(c.x, c.y, 0);
      camera.position.set(c.x, c.y, 100);
      ortho.zoom = orthoZoom(box.max.x - box.min.x, box.max.y - box.min.y, aspect());
    } else {
      const sphere = box.getBoundingSphere(new THREE.Sphere());
      const direction = camera.position.clone().sub(focal);
      const dir = direction.lengthSq() > 0 ? direction.normalize() : new THREE.Vector3(80, -100, 80).normalize();
      const distance = fitDistance(sphere.radius, FOV, aspect());
      focal.copy(sphere.center);
      camera.position.copy(sphere.center).addScaledVector(dir, distance);
      perspective.near = distance / 1000;
      perspective.far = distance * 100;
    }
    camera.lookAt(focal);
    camera.updateProjectionMatrix();
    showCentre(focal);
    render();
  };
  const boxOf = (reference?: SelectionRef | null) => {
    const box = new THREE.Box3();
    for (const b of bodies) {
      if (!b.group.visible || (reference && b.id !== reference.bodyId)) continue;
      box.union(b.box.clone().applyMatrix4(b.group.matrixWorld));
    }
    const m = propsRef.current.scene.manipulation;
    if (!reference && m?.kind === "distance" && Array.isArray(m.outline)) {
      for (const line of m.outline) for (const p of line) box.expandByPoint(new THREE.Vector3(...(p as Vec3)));
    }
    return box;
  };

  // --- reference frame -----------------------------------------------------------
  const buildFrame = () => {
    frameInfo = buildReferenceFrame(frameRoot, modelBox);
    applyFrameFlags();
  };
  const frameFlags = () => propsRef.current.referenceDisplay ?? propsRef.current.scene.referenceFrame ?? { axes: true, grid: true };
  const applyFrameFlags = () => showFrameParts(frameRoot, frameFlags());

  // --- model ------------------------------------------------------------------------
  const rebuild = () => {
    const sc = propsRef.current.scene;
    for (const b of bodies) if (b.ghost) disposeObject(b.group);
    model?.dispose();
    bodiesRoot.clear();
    bodies = [];
    const roles = new Map<string, string>((sc.bodyRoles ?? []).map((r: Json) => [String(r.bodyId), String(r.role)]));
    model = buildEditBodies(sc.model);
    bodiesRoot.add(model.instanced.root);
    // The bodies of each instanced mesh, for the browser tests.
    element.dataset.instances = model.instanced.batches.map((b) => b.records.length).join(" ");
    for (const body of model.bodies) {
      bodies.push({ ...body, mesh: null, material: null, ghost: false });
      bodiesRoot.add(body.group);
    }
    const modelIds = new Set(model.bodies.map((b) => b.id));
    for (const body of sc.inputModel?.bodies ?? []) {
      if (modelIds.has(String(body.id))) continue;
      const role = roles.get(String(body.id));
      const view = buildGhost(body, role ?? "other");
      if (sc.selectedEdges) view.edges.forEach((e) => (e.visible = false));
      bodies.push(view);
      bodiesRoot.add(view.group);
    }
    bodiesRoot.updateMatrixWorld(true);
    modelBox = new THREE.Box3();
    for (const b of bodies) if (!b.ghost) modelBox.union(b.box.clone().applyMatrix4(b.placement));
    buildFrame();
    pointer.hover = null;
    pointer.walk = null;
    if (!built) {
      built = true;
      fitBox(boxOf());
      const initial = propsRef.current.initialCamera;
      if (initial && (!planar || (initial.parallelProjection && Math.abs(initial.position[2] - initial.focalPoint[2]) > 0.99 * Math.hypot(...initial.position.map((p, i) => p - initial.focalPoint[i]))))) writeCamera(initial);
    } else if (bodies.length === 0 && sc.manipulation?.kind === "distance") fitBox(boxOf());
    refresh();
  };

  // --- selection display and the handle --------------------------------------------
  const refresh = () => {
    const sc = propsRef.current.scene;
    const hidden: ReadonlySet<string> = sc.hiddenBodies ?? new Set();
    const roles = new Map<string, string>((sc.bodyRoles ?? []).map((r: Json) => [String(r.bodyId), String(r.role)]));
    const regionBodies = new Set((sc.regionMembers ?? []).filter((m: Json) => m.kind === "body").map((m: Json) => String(m.bodyId)));
    const sel: SelectionRef | null = sc.selection ?? null;
    const selectedEdges = new Set<string>((sc.selectedEdges?.ids ?? []).map((x: unknown) => `${sc.selectedEdges.bodyId}:${x}`));
    const m = sc.manipulation;
    const transform = m && m.bodyId && !dragRef.current ? handleTransform({ ...m, value: liveValue.current ?? m.value }) : m && m.bodyId ? handleTransform({ ...m, value: dragRef.current!.value }) : null;
    disposeObject(overlayRoot);
    overlayRoot.clear();
    const key = JSON.stringify([sc.key, sc.filter, [...hidden].sort()]);
    if (pointer.walk && key !== pointer.walkKey) pointer.walk = null;
    const current = pointer.walk ? pointer.walk.picks[pointer.walk.index] : null;
    setWalkText(pointer.walk ? `${pointer.walk.index + 1}/${pointer.walk.picks.length}` : "");
    const occluders = new Set(pointer.walk ? pointer.walk.picks.slice(0, pointer.walk.index).map((p) => p.bodyId).filter((id) => id !== current!.bodyId) : []);
    // The instanced display: hidden bodies, the walk's occluders, then each body's tint and the moved body's transform.
    const instanced = model?.instanced;
    instanced?.state(new Set(bodies.filter((b) => !b.ghost && hidden.has(b.id)).map((b) => b.id)), null, null);
    instanced?.setOccluders([...occluders]);
    for (const b of bodies) {
      b.group.visible = !hidden.has(b.id);
      if (b.ghost) continue;
      const occluding = occluders.has(b.id);
      for (const e of b.edges) e.visible = !occluding;
      const moved = transform && m.bodyId === b.id ? transform : null;
      instanced?.transform(b.id, moved);
      b.group.matrix.copy(moved ? moved.clone().multiply(b.placement) : b.placement);
      b.group.matrixWorldNeedsUpdate = true;
      if (occluding) continue;
      const record = instanced?.byID.get(b.id);
      const role = roles.get(b.id);
      let tint = { color: [1, 1, 1] as [number, number, number], opacity: 0 };
      if (role && role !== "result") tint = mixTint(tint, ROLE_TINT[role] ?? 0x50ffdc, 0.45);
      if (regionBodies.has(b.id)) tint = mixTint(tint, SELECTED_TINT, 0.55);
      if (sel && sel.bodyId === b.id && sel.kind === "body") tint = mixTint(tint, SELECTED_TINT, 0.16);
      else if (pointer.hover && pointer.hover.bodyId === b.id && pointer.hover.kind === "body") tint = mixTint(tint, HOVER_TINT, 0.3);
      if (record) {
        record.tint.setRGB(...tint.color);
        record.tintOpacity = tint.opacity;
      }
      for (const e of b.edges) {
        const key = `${b.id}:${e.userData.edgeId}`;
        const mat = e.material as THREE.LineBasicMaterial;
        const selected = selectedEdges.has(key) || (sel?.kind === "edge" && sel.bodyId === b.id && String(sel.entityId) === String(e.userData.edgeId));
        const hovered = pointer.hover?.kind === "edge" && pointer.hover.bodyId === b.id && String(pointer.hover.entityId) === String(e.userData.edgeId);
        mat.color.set(selected ? SELECTED_TINT : hovered ? HOVER_TINT : 0x000000);
        mat.depthTest = !selected;
        e.renderOrder = selected ? 5 : 0;
      }
      // Face overlays: selected or region faces, the hovered face.
      const faceRefs: { id: string | number; hoverOnly: boolean }[] = [];
      for (const r of [sel, ...(sc.regionMembers ?? [])]) if (r && r.kind === "face" && String(r.bodyId) === b.id) faceRefs.push({ id: r.entityId, hoverOnly: false });
      if (pointer.hover?.kind === "face" && pointer.hover.bodyId === b.id && !faceRefs.some((f) => String(f.id) === String(pointer.hover!.entityId))) faceRefs.push({ id: pointer.hover.entityId!, hoverOnly: true });
      for (const f of faceRefs) {
        const face = b.faces.find((x) => String(x.id) === String(f.id));
        if (!face) continue;
        const g = new THREE.BufferGeometry();
        g.setAttribute("position", new THREE.Float32BufferAttribute(flat(face.positions), 3));
        g.setIndex(Array.from(face.indices ?? []));
        const overlay = new THREE.Mesh(g, new THREE.MeshBasicMaterial({ color: f.hoverOnly ? HOVER_TINT : SELECTED_TINT, transparent: true, opacity: f.hoverOnly ? 0.35 : 0.55, side: THREE.DoubleSide, depthWrite: false, polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -2 }));
        overlay.matrixAutoUpdate = false;
        overlay.matrix.copy(b.group.matrix);
        overlayRoot.add(overlay);
      }
    }
    instanced?.invalidate();
    bodiesRoot.updateMatrixWorld(true);
    applyFrameFlags();
    buildHandle();
    render();
  };

  const handleState = (): HandleState | null => {
    const m = propsRef.current.scene.manipulation;
    if (!m) return null;
    const value = dragRef.current?.value ?? liveValue.current ?? m.value;
    const origin = new THREE.Vector3(...(m.origin as Vec3));
    const s = pixelWorld(origin);
    return { m, value, origin, s };
  };

  const translatePlanes = (tip: THREE.Vector3, s: number) => handlePlanes(tip, s, planar, camera.position);

  const buildHandle = () => drawHandle(handleRoot, overlayRoot, handleState(), { planar, eye: camera.position, hoverHandle: pointer.hoverHandle, drag: dragRef.current });

  /** Where the handle label, the toolbar and the axis buttons go (screen pixels). */
  const placeOverlays = () =>
    setOverlay(
      overlayLayout({
        scene: propsRef.current.scene,
        flags: frameFlags(),
        planar,
        frameInfo,
        handle: handleState(),
        bodies,
        chosenAxis: chosenAxis.current,
        eye: camera.position,
        viewDirection: camera.getWorldDirection(new THREE.Vector3()),
        size,
        project,
      }),
    );

  const render = () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      buildHandle();
      model?.instanced.update(camera, size().height);
      renderer.clear();
      renderer.render(scene, camera);
      renderer.clearDepth();
      renderer.render(handleScene, camera);
      placeOverlays();
      if (centreAt) {
        const at = centreAt.clone().project(camera);
        const { width, height } = size();
        centreMarker.style.left = `${((at.x + 1) / 2) * width}px`;
        centreMarker.style.top = `${((1 - at.y) / 2) * height}px`;
        centreMarker.classList.toggle("hidden", at.z > 1);
      }
      const sc = propsRef.current.scene;
      const circle = sc.circlePick && pointer.hover?.kind === "edge" ? edgeCircle(sc.model, pointer.hover.bodyId, pointer.hover.entityId) : null;
      const at = circle ? new THREE.Vector3(...(circle.center as Vec3)).project(camera) : null;
      if (at && at.z <= 1) {
        const { width, height } = size();
        circleMarker.style.left = `${((at.x + 1) / 2) * width}px`;
        circleMarker.style.top = `${((1 - at.y) / 2) * height}px`;
      }
      circleMarker.classList.toggle("hidden", !at || at.z > 1);
      circleMarker.dataset.center = circle ? circle.center.map((v) => Number(v.toFixed(6))).join(",") : "";
      for (const listener of listeners) listener();
    });
  };

  // --- picking --------------------------------------------------------------------
  const rayAt = (x: number, y: number) => {
    const box = renderer.domElement.getBoundingClientRect();
    const raycaster = new THREE.Raycaster();
    raycaster.setFromCamera(new THREE.Vector2(((x - box.left) / box.width) * 2 - 1, -((y - box.top) / box.height) * 2 + 1), camera);
    const distance = planar ? 100 : camera.position.distanceTo(focal);
    raycaster.params.Line = { threshold: planar ? Math.max((2 / ortho.zoom) * 0.006, 1e-5) : Math.max(distance * 0.003, 1e-5) };
    return raycaster;
  };
  const pickAt = (x: number, y: number, kind: "body" | "face" | "edge"): SelectionRef | null => {
    const sc = propsRef.current.scene;
    const raycaster = rayAt(x, y);
    const visible = bodies.filter((b) => b.group.visible);
    if (kind === "edge") {
      const hits = raycaster.intersectObjects(visible.flatMap((b) => b.edges.filter((e) => e.visible)), false);
      const surface = surfaceHits(model, [], raycaster, false)[0]?.hit;
      const hit = hits.find((h) => !surface || h.distance <= surface.distance * 1.02 + 1e-6);
      if (!hit) return null;
      return { sceneKey: sc.key, bodyId: String(hit.object.userData.bodyId), kind: "edge", entityId: hit.object.userData.edgeId, point: hit.point.toArray() };
    }
    const found = surfaceHits(model, ghostMeshes(), raycaster, false)[0];
    return found ? surfaceRef(found, kind) : null;
  };
  /** Every pick under the pointer, nearest first, each once. */
  const pickAllAt = (x: number, y: number, kind: "body" | "face" | "edge"): SelectionRef[] => {
    const sc = propsRef.current.scene;
    const raycaster = rayAt(x, y);
    const visible = bodies.filter((b) => b.group.visible);
    const refs =
      kind === "edge"
        ? raycaster.intersectObjects(visible.flatMap((b) => b.edges), false).map((hit): SelectionRef => ({ sceneKey: sc.key, bodyId: String(hit.object.userData.bodyId), kind, entityId: hit.object.userData.edgeId, point: hit.point.toArray() }))
        : surfaceHits(model, ghostMeshes(), raycaster, true).map((found) => surfaceRef(found, kind));
    const out: SelectionRef[] = [];
    for (const ref of refs) if (!out.some((o) => sameRef(o, ref))) out.push(ref);
    return out;
  };
  /** The pick reference of a surface hit: the body, with the face of the hit triangle for faces. */
  const surfaceRef = (found: { bodyId: string; hit: THREE.Intersection }, kind: "body" | "face" | "edge"): SelectionRef => {
    const body = bodies.find((b) => b.id === found.bodyId);
    const ref: SelectionRef = { sceneKey: propsRef.current.scene.key, bodyId: found.bodyId, kind, point: found.hit.point.toArray() };
    if (kind === "face" && body && typeof found.hit.faceIndex === "number") ref.entityId = body.faceOfTriangle[found.hit.faceIndex];
    return ref;
  };
  const endWalk = () => {
    if (!pointer.walk) return false;
    pointer.walk = null;
    wheel.reset();
    refresh();
    return true;
  };
  const enabled = () => propsRef.current.scene.selectionInput?.enabled !== false;
  const sameRef = (a: SelectionRef | null, b: SelectionRef | null) => (a?.bodyId ?? null) === (b?.bodyId ?? null) && a?.kind === b?.kind && String(a?.entityId ?? "") === String(b?.entityId ?? "");

  const unbindInput = bindEditInput(
    { renderer, camera, focal, planar, pointer, wheel, model: () => model, size, project, pixelWorld, rayAt, translatePlanes, handleState, pickAt, pickAllAt, sameRef, enabled, endWalk, refresh, render, fitBox, boxOf, readCamera, writeCamera, showCentre },
    link,
  );

  const controller: EditViewController = {
    fit: (reference) => fitBox(boxOf(reference ?? null)),
    orient: (direction) => {
      if (planar) return;
      const distance = camera.position.distanceTo(focal);
      camera.position.copy(focal).addScaledVector(new THREE.Vector3(...direction).normalize(), distance);
      camera.lookAt(focal);
      render();
    },
    getCamera: readCamera,
    setCamera: writeCamera,
    focus: (reference) => fitBox(boxOf(reference)),
    setView: (direction, viewUp) => {
      if (planar) return;
      const distance = camera.position.distanceTo(focal);
      camera.position.copy(focal).addScaledVector(new THREE.Vector3(...direction).normalize(), distance);
      camera.up.set(...viewUp);
      camera.lookAt(focal);
      render();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    capture: () => {
      renderer.clear();
      renderer.render(scene, camera);
      renderer.clearDepth();
      renderer.render(handleScene, camera);
      return renderer.domElement.toDataURL("image/png");
    },
  };
  controllerRef.current = controller;
  (controller as Json).rotationCentre = (point: number[] | null) => {
    const target = point ? new THREE.Vector3(...(point as Vec3)) : new THREE.Vector3();
    const offset = camera.position.clone().sub(focal);
    focal.copy(target);
    camera.position.copy(target).add(offset);
    camera.lookAt(focal);
    render();
  };
  api.current = {
    rebuild,
    refresh,
    frame: render,
  };
  const observer = new ResizeObserver(resize);
  observer.observe(element);
  resize();
  rebuild();
  builtKey = "";
  void builtKey;
  propsRef.current.onController?.(controller);
  return () => {
    if (frame) cancelAnimationFrame(frame);
    clearTimeout(centreTimer);
    centreMarker.remove();
    circleMarker.remove();
    observer.disconnect();
    unbindInput();
    propsRef.current.onController?.(null);
    for (const b of bodies) if (b.ghost) disposeObject(b.group);
    model?.dispose();
    disposeObject(frameRoot);
    disposeObject(overlayRoot);
    disposeObject(handleRoot);
    renderer.dispose();
    renderer.domElement.remove();
    api.current = null;
    controllerRef.current = null;
  };
}
