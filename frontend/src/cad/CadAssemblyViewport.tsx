// The CAD assembly viewport: the assembly view's parts drawn with three.js as
// their buffers arrive, selected, hidden, isolated and focused through the
// store's callbacks. The scene lives outside React (one renderer, one camera,
// one progressive display per view) and renders on demand; selection and
// hover only reach the display's state, never a rebuild.
import { useEffect, useRef, useState } from "react";
import * as THREE from "three";
import { interfaceLanguage } from "../i18n/interfaceLanguage";
import { localText, type LocalTextName } from "../i18n/localTexts";
import { useT } from "../i18n/useT";
import { AreaPickBox } from "../viewer/AreaPickBox";
import { areaPickManipulation, type AreaBox } from "../viewer/boxPick";
import { viewerText } from "../viewer/viewerTexts";
import { bindCameraInput, bindInput } from "../viewer/viewportInput";
import { appStore } from "../stores/appStore";
import { cadAreaPick } from "./areaPickTargets";
import { SteppedWheel, wheelPixels, type CameraState, type Vec3 } from "../viewer/cameraSteps";
import { loadBuffers, loadManifests, manifestsPublished } from "./assemblyResources";
import { createProgressiveCadDisplay, pickCadTarget, type Counters, type ProgressiveCadDisplay } from "./display/cadDisplay";
import { createCadIdPass, type CadIdPass } from "./display/pickIdPass";
import { createEntityOverlay, pickedEntityPositions, type CadEntityRef, type EntityOverlay } from "./display/entityOverlays";
import { setRibbonResolution } from "./display/hoverRibbon";
import { addLightRig, SCENE_BACKGROUND } from "./display/palette";
import { EditOrientationCube } from "./editor/EditOrientationCube";
import { previewObject, previewPiecesOf } from "./geometryPreview";
import { loadResource } from "../viewer/resourceLoader";

type Json = Record<string, any>;

const loadingNote = (name: LocalTextName<"cadAssembly">, count?: number): string => localText(interfaceLanguage(), "cadAssembly", name, { count });

// The loading notes, in the interface language when read.
export const TEXTS = {
  stillLoading: (count: number) => loadingNote("stillLoading", count),
  get partialFailure() { return loadingNote("partialFailure"); },
  get cancelled() { return loadingNote("cancelled"); },
};

const FOV = 38;
const DEFAULT_DIRECTION = new THREE.Vector3(1, 1, 0.75).normalize();
const PICK_PX = 8;
const AREA_PICK_FAILED = "[CadAreaPick] 区域选取失败:";

export interface CadViewportController {
  fit(): void;
  orient(direction: Vec3): void;
  /** Looks along `direction` (focal point to camera) with `viewUp`. */
  setView(direction: Vec3, viewUp: Vec3): void;
  /** Calls `listener` after each rendered frame; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
  getCamera(): CameraState;
  setCamera(camera: CameraState): void;
  capture(): string;
}

export interface Ledger extends Counters {
  requests: number;
  animationFrames: number;
}

export interface CadAssemblyViewportProps {
  projectId: string;
  /** The assembly view; without one the geometry preview is drawn. */
  view: Json | null;
  /** The geometry's preview (VTK PolyData with CAD entity ids), drawn when there is no assembly view. */
  geometryPreviewUrl?: string | null;
  selectedNodeID: string | null;
  hiddenNodeIDs: ReadonlySet<string>;
  focusRequest: { nodeID: string; serial?: number } | null;
  onSelectNode(id: string | null): void;
  /** A click on a node while a scope is edited: resolves to whether the pick was taken (else the node is selected). */
  onPickNode?(id: string): Promise<boolean>;
  /** While a scope is edited: an area pick (Ctrl or Cmd with a left drag) of the bodies or faces whose centres fall in the rectangle and that are drawn in front there, added or (with Shift) removed. */
  onAreaPick?(ids: string[], add: boolean): void;
  /** The faces the scope being edited holds, drawn as selected. */
  pickedFaceIDs?: ReadonlySet<string>;
  /** The curves and points the scope being edited holds, drawn as selected. */
  pickedEntities?: { curves: readonly CadEntityRef[]; points: readonly CadEntityRef[] };
  /** The filter a scope being edited asks for (faces for boundaries). */
  pickFilter?: "volume" | "face" | null;
  /** The status text of the pick session in progress (else the browsing hint shows). */
  pickHint?: string;
  onHideNode?(id: string): void;
  onIsolateNode?(id: string): void;
  onRestoreHidden?(): void;
  onLedgerChange?(ledger: Ledger): void;
  onController?(controller: CadViewportController | null): void;
}

interface Scene {
  renderer: THREE.WebGLRenderer;
  scene: THREE.Scene;
  camera: THREE.PerspectiveCamera;
  focal: THREE.Vector3;
  display: ProgressiveCadDisplay;
  /** The area pick's ID render pass. */
  idPass: CadIdPass;
  /** The bounds of what is drawn besides the display (the geometry preview). */
  extraBounds: THREE.Box3;
  counters: Ledger;
  render(): void;
  fit(box?: THREE.Box3): void;
  dispose(): void;
}

function readCamera(s: Scene): CameraState {
  const c = s.camera;
  return { position: c.position.toArray() as Vec3, focalPoint: s.focal.toArray() as Vec3, viewUp: c.up.toArray() as Vec3, parallelProjection: false, parallelScale: 1, viewAngle: c.fov };
}

function writeCamera(s: Scene, state: CameraState): void {
  const c = s.camera;
  c.position.fromArray(state.position);
  s.focal.fromArray(state.focalPoint);
  c.up.fromArray(state.viewUp);
  const distance = c.position.distanceTo(s.focal);
  c.near = Math.max(distance / 1000, 0.001);
  c.far = Math.max(distance * 100, 1000);
  c.lookAt(s.focal);
  c.updateProjectionMatrix();
  s.render();
}

function createScene(canvasHost: HTMLElement, onFrame: () => void): Scene {
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
  renderer.domElement.style.display = "block";
  canvasHost.appendChild(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(SCENE_BACKGROUND);
  addLightRig(scene);
  const camera = new THREE.PerspectiveCamera(FOV, 1, 0.01, 1e6);
  camera.up.set(0, 0, 1);
  camera.position.set(80, -100, 80);
  const focal = new THREE.Vector3();
  camera.lookAt(focal);
  const counters: Ledger = { geometries: 0, materials: 0, requests: 0, animationFrames: 0 };
  const display = createProgressiveCadDisplay(counters);
  scene.add(display.root);
  let frame = 0;
  const s: Scene = {
    renderer,
    scene,
    camera,
    focal,
    display,
    idPass: createCadIdPass(),
    extraBounds: new THREE.Box3(),
    counters,
    render() {
      if (frame) return;
      counters.animationFrames += 1;
      frame = requestAnimationFrame(() => {
        frame = 0;
        counters.animationFrames -= 1;
        const height = renderer.domElement.clientHeight || 1;
        // Ribbons made on hover learn the viewport's size here.
        setRibbonResolution(scene, renderer.domElement.clientWidth || 1, height);
        display.instanced.update(camera, height);
        renderer.render(scene, camera);
        onFrame();
      });
    },
    fit(box) {
      const bounds = box ?? display.bounds().clone().union(s.extraBounds);
      if (bounds.isEmpty()) return;
      const sphere = bounds.getBoundingSphere(new THREE.Sphere());
      const direction = camera.position.clone().sub(focal);
      const dir = direction.lengthSq() > 0 ? direction.normalize() : DEFAULT_DIRECTION.clone();
      const halfV = THREE.MathUtils.degToRad(camera.fov) / 2;
      const halfH = Math.atan(Math.tan(halfV) * camera.aspect);
      const distance = Math.max(1, (sphere.radius / Math.sin(Math.min(halfV, halfH))) * 1.15);
      focal.copy(sphere.center);
      camera.position.copy(sphere.center).addScaledVector(dir, distance);
      camera.near = Math.max(distance / 1000, 0.01);
      camera.far = Math.max(distance * 100, 1000);
      camera.lookAt(focal);
      camera.updateProjectionMatrix();
      s.render();
    },
    dispose() {
      if (frame) cancelAnimationFrame(frame);
      display.dispose();
      s.idPass.dispose();
      renderer.dispose();
      renderer.domElement.remove();
    },
  };
  return s;
}

function resize(s: Scene, host: HTMLElement): void {
  const width = Math.max(1, host.clientWidth);
  const height = Math.max(1, host.clientHeight);
  s.renderer.setSize(width, height, false);
  s.renderer.domElement.style.width = `${width}px`;
  s.renderer.domElement.style.height = `${height}px`;
  s.camera.aspect = width / height;
  s.camera.updateProjectionMatrix();
  setRibbonResolution(s.scene, width, height);
  s.render();
}

/** A ray through a client point, with line and point thresholds of 8 px at the target distance. */
function rayAt(s: Scene, x: number, y: number): THREE.Raycaster {
  const box = s.renderer.domElement.getBoundingClientRect();
  const raycaster = new THREE.Raycaster();
  raycaster.setFromCamera(new THREE.Vector2(((x - box.left) / box.width) * 2 - 1, -((y - box.top) / box.height) * 2 + 1), s.camera);
  const worldPx = (2 * s.camera.position.distanceTo(s.focal) * Math.tan(THREE.MathUtils.degToRad(s.camera.fov) / 2)) / Math.max(1, box.height);
  raycaster.params.Line = { threshold: PICK_PX * worldPx };
  raycaster.params.Points = { threshold: PICK_PX * worldPx };
  return raycaster;
}

interface MenuState {
  x: number;
  y: number;
  nodeID: string | null;
}

export default function CadAssemblyViewport(props: CadAssemblyViewportProps) {
  const t = useT();
  const host = useRef<HTMLDivElement>(null);
  const sceneRef = useRef<Scene | null>(null);
  const propsRef = useRef(props);
  // The loaded assembly manifest and its node ids, for the picked curves and points.
  const [manifest, setManifest] = useState<{ assembly: Json; nodeIDs: Map<string, string> } | null>(null);
  propsRef.current = props;
  const hoverRef = useRef<string | null>(null);
  // An Alt+wheel walk through the picks under the pointer: each pick with its body; the bodies in front are hidden.
  const walkRef = useRef<{ picks: { id: string; body: string }[]; index: number } | null>(null);
  const [status, setStatus] = useState<{ state: "loading" | "ready" | "failed"; shown: number; error: string | null }>({ state: "loading", shown: 0, error: null });
  const [filter, setFilter] = useState<"volume" | "face">("volume");
  const [walkText, setWalkText] = useState("");
  const [areaBox, setAreaBox] = useState<AreaBox | null>(null);
  const filterRef = useRef(filter);
  filterRef.current = filter;
  const [menu, setMenu] = useState<MenuState | null>(null);
  // The controller once the model has bounds, for the orientation cube.
  const [offeredController, setOfferedController] = useState<CadViewportController | null>(null);
  const { projectId, view } = props;
  const viewId = String(view?.view_id ?? "");
  const displayKey = `${view?.display_manifest ?? ""}|${view?.display_revision ?? ""}`;
  // Loading starts once the view's manifests are published, and again on a retry.
  const published = manifestsPublished(view);
  const previewUrl = viewId ? null : (props.geometryPreviewUrl ?? null);
  const [attempt, setAttempt] = useState(0);

  const applyState = () => {
    const s = sceneRef.current;
    if (!s) return;
    const p = propsRef.current;
    const walk = walkRef.current;
    let hidden = p.hiddenNodeIDs;
    if (walk) {
      const current = walk.picks[walk.index];
      const front = walk.picks.slice(0, walk.index).map((w) => w.body).filter((b) => b !== current.body);
      if (front.length) hidden = new Set([...p.hiddenNodeIDs, ...front]);
    }
    s.display.state(p.selectedNodeID, hidden, hoverRef.current, p.pickedFaceIDs);
    setWalkText(walk ? `${walk.index + 1}/${walk.picks.length}` : "");
    s.render();
  };

  // The scene: one per project and view.
  useEffect(() => {
    const element = host.current;
    if (!element) return;
    const report = () => propsRef.current.onLedgerChange?.({ ...s.counters });
    let drawn: (() => void) | null = null;
    const frameListeners = new Set<() => void>();
    const s = createScene(element, () => {
      drawn?.();
      for (const listener of frameListeners) listener();
    });
    sceneRef.current = s;
    resize(s, element);
    const observer = new ResizeObserver(() => resize(s, element));
    observer.observe(element);
    const controller: CadViewportController = {
      fit: () => s.fit(),
      orient: (direction) => {
        const distance = s.camera.position.distanceTo(s.focal);
        s.camera.position.copy(s.focal).addScaledVector(new THREE.Vector3(...direction).normalize(), distance);
        s.camera.lookAt(s.focal);
        s.render();
      },
      setView: (direction, viewUp) => {
        const distance = s.camera.position.distanceTo(s.focal);
        s.camera.position.copy(s.focal).addScaledVector(new THREE.Vector3(...direction).normalize(), distance);
        s.camera.up.set(...viewUp);
        s.camera.lookAt(s.focal);
        s.render();
      },
      subscribe: (listener) => {
        frameListeners.add(listener);
        return () => frameListeners.delete(listener);
      },
      getCamera: () => readCamera(s),
      setCamera: (state) => writeCamera(s, state),
      capture: () => {
        s.display.instanced.update(s.camera, s.renderer.domElement.clientHeight || 1);
        s.renderer.render(s.scene, s.camera);
        return s.renderer.domElement.toDataURL("image/png");
      },
    };
    let offered = false;
    const camera = bindCameraInput(s.renderer.domElement, { read: () => readCamera(s), write: (state) => writeCamera(s, state) });
    const pickAt = (x: number, y: number) => pickCadTarget(s.display, rayAt(s, x, y), filterRef.current === "face");
    const wheel = new SteppedWheel();
    const endWalk = () => {
      if (!walkRef.current) return false;
      walkRef.current = null;
      wheel.reset();
      applyState();
      return true;
    };
    /** Every visible pick under the pointer, nearest first, each once, with the body it lies on. */
    const picksAt = (x: number, y: number) => {
      const faces = filterRef.current === "face";
      const out: { id: string; body: string }[] = [];
      for (const hit of s.display.instanced.pickAll(rayAt(s, x, y))) {
        const body = hit.instance.id;
        if (propsRef.current.hiddenNodeIDs.has(body)) continue;
        const id = faces ? (pickAllFace(body, hit.hit.faceIndex) ?? body) : body;
        if (!out.some((o) => o.id === id)) out.push({ id, body });
      }
      return out;
    };
    const pickAllFace = (body: string, triangle: number | null | undefined) => {
      if (typeof triangle !== "number") return null;
      const face = (s.display.facesByBody.get(body) ?? []).find((f) => triangle >= f.firstTriangle && triangle < f.firstTriangle + f.triangleCount);
      return face?.id ?? null;
    };
    const canvas = s.renderer.domElement;
    const local = (event: { clientX: number; clientY: number }) => {
      const box = canvas.getBoundingClientRect();
      return { x: event.clientX - box.left, y: event.clientY - box.top };
    };
    const clickAt = (event: PointerEvent) => {
      if (event.button !== 0) return;
      const walked = walkRef.current ? walkRef.current.picks[walkRef.current.index].id : null;
      if (walked) endWalk();
      const picked = walked ?? pickAt(event.clientX, event.clientY);
      const pick = propsRef.current.onPickNode;
      if (picked && pick) void pick(picked).then((taken) => !taken && propsRef.current.onSelectNode(picked));
      else propsRef.current.onSelectNode(picked);
    };
    const selection = bindInput(canvas, {
      manipulation: areaPickManipulation({
        local,
        enabled: () => !!propsRef.current.onAreaPick,
        draw: setAreaBox,
        click: (event) => clickAt(event),
        pick: (rect, add) => {
          const height = canvas.clientHeight || 1;
          // The batches as drawn for this camera.
          s.display.instanced.update(s.camera, height);
          let ids: string[] = [];
          try {
            ids = cadAreaPick(s.display, { pass: s.idPass, renderer: s.renderer, camera: s.camera, width: canvas.clientWidth || 1, height }, rect, filterRef.current === "face", propsRef.current.hiddenNodeIDs);
          } catch (error) {
            console.error(AREA_PICK_FAILED, error);
          }
          if (ids.length) propsRef.current.onAreaPick?.(ids, add);
        },
      }),
      selection: {
        wheel(event) {
          if (!event.altKey) return false;
          const steps = wheel.push(wheelPixels(event, s.renderer.domElement.clientHeight || 1));
          if (!walkRef.current) {
            // The first notch starts the walk on the nearest pick.
            const picks = picksAt(event.clientX, event.clientY);
            if (picks.length === 0) return true;
            walkRef.current = { picks, index: 0 };
          } else walkRef.current.index = Math.min(walkRef.current.picks.length - 1, Math.max(0, walkRef.current.index + steps));
          const walk = walkRef.current;
          hoverRef.current = walk.picks[walk.index].id;
          applyState();
          return true;
        },
        move(event) {
          if (walkRef.current) return;
          const id = pickAt(event.clientX, event.clientY);
          if (id === hoverRef.current) return;
          hoverRef.current = id;
          applyState();
        },
        click: clickAt,
        leave() {
          endWalk();
          if (hoverRef.current === null) return;
          hoverRef.current = null;
          applyState();
        },
        key(event) {
          if (event.key === "Escape") {
            if (!endWalk()) propsRef.current.onSelectNode(null);
          } else if (event.key === "Home") s.fit();
          else if (event.key === "f" || event.key === "F") {
            const id = hoverRef.current ?? propsRef.current.selectedNodeID;
            if (id) s.fit(s.display.bounds(id));
          }
        },
      },
    });
    const onContextMenu = (event: MouseEvent) => {
      event.preventDefault();
      const box = element.getBoundingClientRect();
      setMenu({ x: event.clientX - box.left, y: event.clientY - box.top, nodeID: pickAt(event.clientX, event.clientY) });
    };
    s.renderer.domElement.addEventListener("contextmenu", onContextMenu);

    const abort = new AbortController();
    const loaded = new Set<string>();
    let preview: ReturnType<typeof previewObject> | null = null;
    if (!viewId) {
      if (previewUrl) {
        loadResource({ kind: "project_mesh", url: previewUrl, geometryPreview: true }, abort.signal, projectId)
          .then((resource) => {
            if (abort.signal.aborted) return;
            if (!resource) throw new Error("Geometry preview is empty");
            preview = previewObject(previewPiecesOf(resource.data));
            s.scene.add(preview.object);
            s.extraBounds.setFromObject(preview.object);
            offered = true;
            s.fit();
            propsRef.current.onController?.(controller);
            setOfferedController(controller);
            setStatus({ state: "ready", shown: 1, error: null });
          })
          .catch((error) => {
            if (abort.signal.aborted) return;
            setStatus((st) => ({ ...st, state: "failed", error: error instanceof Error ? error.message : String(error) }));
          });
      }
      return cleanUp;
    }
    if (!published) return cleanUp;
    // The parts after the first wait for the frame that draws it (at most 100 ms), so that it is
    // on screen before the rest is built.
    let firstDrawn: Promise<void> | null = null;
    const load = async () => {
      const current = propsRef.current.view as Json;
      const manifests = await loadManifests(projectId, current, abort.signal);
      const buffers = loadBuffers(
        projectId,
        current,
        manifests.display,
        loaded,
        abort.signal,
        async (definitionId, uri, buffer) => {
          await new Promise((r) => setTimeout(r, 0));
          if (firstDrawn) await firstDrawn;
          if (abort.signal.aborted) return;
          firstDrawn ??= new Promise<void>((resolve) => {
            drawn = resolve;
            setTimeout(resolve, 100);
          });
          loaded.add(definitionId);
          const part = { definitions: { [definitionId]: manifests.display.definitions[definitionId] } };
          // The appended part takes the display's current state itself: the parts shown before are not touched.
          s.display.append({ assembly: manifests.assembly, display: { ...manifests.display, ...part }, binaries: new Map([[uri, buffer]]), nodeIDsByDisplayAddress: manifests.nodeIDs });
          s.render();
          setStatus((st) => ({ ...st, shown: s.display.instanced.byID.size }));
          if (!offered && !s.display.bounds().isEmpty()) {
            offered = true;
            s.fit();
            propsRef.current.onController?.(controller);
            setOfferedController(controller);
          }
          report();
        },
        (inFlight) => {
          s.counters.requests = inFlight;
          report();
        },
      );
      if (!abort.signal.aborted) setManifest({ assembly: manifests.assembly, nodeIDs: manifests.nodeIDs });
      await buffers;
    };
    load()
      .then(() => !abort.signal.aborted && setStatus((st) => ({ ...st, state: "ready" })))
      .catch((error) => {
        if (abort.signal.aborted) return;
        setStatus((st) => ({ ...st, state: "failed", error: error instanceof Error ? error.message : String(error) }));
      });
    return cleanUp;
    function cleanUp() {
      abort.abort();
      observer.disconnect();
      camera.dispose();
      selection.dispose();
      s.renderer.domElement.removeEventListener("contextmenu", onContextMenu);
      propsRef.current.onController?.(null);
      setOfferedController(null);
      frameListeners.clear();
      preview?.dispose();
      s.dispose();
      sceneRef.current = null;
      setManifest(null);
      report();
      setStatus({ state: "loading", shown: 0, error: null });
    }
  }, [projectId, viewId, displayKey, published, previewUrl, attempt]);

  // A scope being edited chooses the filter its entities are picked with.
  useEffect(() => {
    if (props.pickFilter) setFilter(props.pickFilter);
  }, [props.pickFilter]);

  // Picked curves and points: one overlay, rebuilt when they or the manifest change.
  useEffect(() => {
    const s = sceneRef.current;
    const picked = props.pickedEntities;
    if (!s || !manifest || !picked || (picked.curves.length === 0 && picked.points.length === 0)) return;
    const size = s.renderer.getSize(new THREE.Vector2());
    const overlay: EntityOverlay = createEntityOverlay(pickedEntityPositions(manifest.assembly, manifest.nodeIDs, picked.curves, picked.points), size.x, size.y);
    s.scene.add(overlay.object);
    s.render();
    return () => {
      overlay.dispose();
      sceneRef.current?.render();
    };
  }, [manifest, props.pickedEntities]);

  // Selection and hiding reach the display's state only.
  useEffect(applyState, [props.selectedNodeID, props.hiddenNodeIDs, props.pickedFaceIDs]);

  useEffect(() => {
    const s = sceneRef.current;
    if (!s || !props.focusRequest) return;
    s.fit(s.display.bounds(props.focusRequest.nodeID));
  }, [props.focusRequest?.nodeID, props.focusRequest?.serial]);

  useEffect(() => {
    setMenu(null);
    if (walkRef.current) {
      walkRef.current = null;
      applyState();
    }
  }, [props.hiddenNodeIDs, props.focusRequest, filter]);

  const displayState = view?.state?.display;
  const viewMessage = typeof view?.message === "string" && view.message ? view.message : null;
  const hasFaces = (sceneRef.current?.display.faceTargets.size ?? 0) > 0;
  let note: string | null = null;
  if (status.error) note = status.error;
  else if (displayState === "failed") note = viewMessage ?? TEXTS.partialFailure;
  else if (displayState === "cancelled") note = viewMessage ?? TEXTS.cancelled;
  else if (displayState === "processing" && status.shown > 0) note = TEXTS.stillLoading(status.shown);
  const node = (id: string | null) => (id ? view?.nodes?.[id] : null);
  const menuNode = node(menu?.nodeID ?? null);
  const isFace = menuNode?.kind === "cad_face";
  const menuAction = (run: () => void) => () => {
    setMenu(null);
    run();
  };
  return (
    <div className="relative h-full w-full" data-testid="cad-assembly-viewport" data-state={status.state} data-shown={status.shown} data-walk={walkText}>
      <div ref={host} className="absolute inset-0" />
      <div className="absolute right-3 top-3 flex gap-1 rounded bg-surface/90 p-1 text-xs shadow-panel" role="toolbar">
        {(["volume", "face"] as const).map((f) => (
          <button
            key={f}
            type="button"
            className={`rounded px-2 py-1 ${filter === f ? "bg-primary text-white" : "text-ink-dim"}`}
            aria-pressed={filter === f}
            disabled={(f === "face" && !hasFaces) || (!!props.pickFilter && props.pickFilter !== f)}
            onClick={() => setFilter(f)}
            data-testid={`cad-filter-${f}`}
          >
            {t(f === "face" ? "cae.modeLabel.face" : "cae.modeLabel.volume")}
          </button>
        ))}
      </div>
      {status.state === "loading" && status.shown === 0 && !status.error && (
        <div className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm text-ink-dim">{t("projectDetail.authored.topology.assemblyLoading")}</div>
      )}
      {note && (
        <div className={`absolute bottom-10 left-1/2 -translate-x-1/2 rounded bg-surface/90 px-3 py-1 text-xs ${status.error ? "text-danger" : "text-ink-dim"}`} role={status.error ? "alert" : "status"} data-testid="cad-viewport-note">
          {note}
          {status.error && (
            <button type="button" className="ml-2 rounded border border-line px-2 py-0.5 text-ink hover:bg-primary/10" onClick={() => setAttempt((n) => n + 1)} data-testid="cad-viewport-retry">
              {t("common.retry")}
            </button>
          )}
        </div>
      )}
      {offeredController && <EditOrientationCube controller={offeredController} testId="cad-viewport-orientation" className="right-3 top-14" />}
      <AreaPickBox box={areaBox} />
      <div className="pointer-events-none absolute bottom-2 left-3 text-xs text-ink-dim" data-testid="cad-viewport-status">
        {props.pickHint ?? t("viewport.context.browseHint")}
        {props.onAreaPick && <span className="text-ink-faint">{` · ${viewerText(appStore.ui.language, "areaPick")}`}</span>}
      </div>
      {menu && (
        <div className="kor-card absolute z-20 min-w-[160px] p-1 text-sm shadow-panel" style={{ left: menu.x, top: menu.y }} role="menu" data-testid="cad-context-menu">
          <div className="px-2 py-1 text-xs text-ink-dim">{menuNode?.name || t("cae.contextMenu.viewport")}</div>
          {menu.nodeID && (
            <>
              <MenuItem label={t(isFace ? "cae.contextMenu.focusFace" : "cae.contextMenu.focusTarget")} onClick={menuAction(() => sceneRef.current?.fit(sceneRef.current.display.bounds(menu.nodeID!)))} />
              {props.onHideNode && <MenuItem label={t(isFace ? "cae.entity.hideFace" : "cae.entity.hide")} onClick={menuAction(() => props.onHideNode!(menu.nodeID!))} />}
              {!isFace && props.onIsolateNode && <MenuItem label={t("cae.contextMenu.isolateTarget")} onClick={menuAction(() => props.onIsolateNode!(menu.nodeID!))} />}
            </>
          )}
          <MenuItem label={t("cae.contextMenu.fitView")} onClick={menuAction(() => sceneRef.current?.fit())} />
          {props.onRestoreHidden && <MenuItem label={t("cae.entity.restoreAll")} onClick={menuAction(() => props.onRestoreHidden!())} />}
          <MenuItem
            label={t("cae.contextMenu.exportImage")}
            onClick={menuAction(() => {
              const s = sceneRef.current;
              if (!s) return;
              s.renderer.render(s.scene, s.camera);
              const link = document.createElement("a");
              link.href = s.renderer.domElement.toDataURL("image/png");
              link.download = "kor-render.png";
              link.click();
            })}
          />
        </div>
      )}
    </div>
  );
}

function MenuItem({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" role="menuitem" className="block w-full rounded px-2 py-1 text-left hover:bg-primary/10" onClick={onClick}>
      {label}
    </button>
  );
}

