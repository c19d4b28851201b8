// The viewport's picking and view tools over the render context: pick
// candidates under the pointer with their hover, depth stack and context
// menu (bound to the canvas's shared input layer), the highlights of the
// selection, the probe and its card, the tool rail with the selection
// filters, the status bar, the orientation cube and the display panel
// (representation, opacity, edges, outline, hidden mesh regions).
import { autorun } from "mobx";
import { observer } from "mobx-react-lite";
import { useEffect, useMemo, useRef, useState } from "react";
import { tr, useT } from "../i18n/useT";
import { appStore } from "../stores/appStore";
import { Icon, IconButton, Switch } from "../kit/controls";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import type { ViewportPick } from "../stores/viewportInteraction";
import { rayPlanePoint } from "../authoring/seedSketch";
import { CUBE_FACE_TRANSFORMS, cubeMatrix, cubeTargetName, cubeViewUp, faceDirection, faceTowardsViewer, FACE_NAMES, orbit, viewChangeDuration, viewOrientation, viewTransition, type OrbitStep, type Vec3, type ViewOrientation } from "./cameraSteps";
import { annotationCounts, CATEGORY_LABEL_KEYS, filterAnnotations, TONE_COLORS, categoryTone, type Annotation, type AnnotationCategory } from "./annotationBadges";
import { AnnotationLayer } from "./AnnotationLayer";
import { CandidateMenu, type MenuCallbacks } from "./CandidateMenu";
import { anchorPoint } from "./badgeLayout";
import { conditionAnnotations } from "./conditionAnnotations";
import { loadMarkerMeshes, markerUrls, type MarkerMesh, type MarkerRole } from "./markerMeshes";
import { CandidatePicker } from "./candidatePicker";
import { cellQueries } from "./cellQueries";
import { buildGroupIndex, highlightStyle, levelKind, type GroupIndex, type HighlightSpec, type MeshBinding } from "./meshGroups";
import { frameBounds, groupCells, meshHiddenCells, regionGroupKeys, regionGroups, regionHoverSpec, seeThroughSpec } from "./meshRegionView";
import { buildCandidates, candidateLabel, hitBudget, pickSessionHint, pickingAllowed, type Candidate, type CandidateContext, type CellQueries, type PickTool, type SceneKind, type SelectionFilter } from "./pickCandidates";
import { cellCount, cellTable, polygonPart, type PolyData } from "./polyDataOps";
import type { RenderContext } from "./renderContext";
import { VtkHighlightDrawer } from "./highlightActors";
import { HighlightManager } from "./highlightManager";
import { ModelDisplayGroup, ThresholdSection } from "./ResultDisplayControls";
import { SymmetryControls } from "./SymmetryControls";
import { resultControlRecord } from "./resultControls";
import { CurveChart } from "../kit/charts/Charts";
import { useProbeSeries } from "./probeSeries";
import { bindInput } from "./viewportInput";
import { AreaPickBox } from "./AreaPickBox";
import { areaPickManipulation, groupCentres, groupsInRect, visibleGroups, type AreaBox, type ScreenPoint, type ScreenRect, type Vec3 as WorldPoint } from "./boxPick";
import { highlightFacts, highlightSpecs } from "./storeHighlights";
import { sampleFieldAtFace, ViewportPicking } from "./viewportPicking";
import { viewerText } from "./viewerTexts";
import { shownGeneration } from "./viewportScene";
import type { ViewportHandle } from "./viewportHandle";

/** The display settings toggle's top in the viewport (below the orientation cube and the control region's button) and its size. */
const DISPLAY_TOGGLE_TOP = 184;
const DISPLAY_TOGGLE_SIZE = 28;
/** Where the right-hand column under the display settings toggle may start: the legend keeps below it. */
export const BELOW_DISPLAY_TOGGLE = DISPLAY_TOGGLE_TOP + DISPLAY_TOGGLE_SIZE + 8;

/** The 4-significant-digit form of coordinates ("-" for non-finite). */
export const formatCoordinate = (x: number) => (Number.isFinite(x) ? String(Number(x.toPrecision(4))) : "-");

interface PickingParts {
  ctx: RenderContext;
  picking: ViewportPicking;
  highlights: HighlightManager;
  drawer: VtkHighlightDrawer;
  index: GroupIndex;
  queries: CellQueries;
  is3d: boolean;
}

function pickingParts(ctx: RenderContext, data: PolyData): PickingParts {
  const picking = new ViewportPicking(ctx);
  picking.attach(data);
  const offset = cellCount(data.getVerts()) + cellCount(data.getLines());
  const part = polygonPart(data);
  const drawer = new VtkHighlightDrawer(ctx, () => ({ data, part, offset }));
  const highlights = new HighlightManager(drawer);
  const table = cellTable(data);
  const index = buildGroupIndex(table);
  const queries = cellQueries({ data: table, index, geometry: { cellPoints: (c) => picking.cellPoints(c), point: (id) => picking.point(id) } });
  const bounds = data.getBounds();
  const is3d = bounds[5] - bounds[4] > 1e-9 * Math.max(bounds[1] - bounds[0], bounds[3] - bounds[2], 1e-30);
  return { ctx, picking, highlights, drawer, index, queries, is3d };
}

const centresOfParts = new WeakMap<PickingParts, Map<string, WorldPoint>>();

/** The centres of the drawn region groups, computed at the first area pick of a data set. */
function regionCentres(parts: PickingParts): Map<string, WorldPoint> {
  let centres = centresOfParts.get(parts);
  if (!centres) {
    const regionKey = (key: string) => /^(domain|bc|edge|point):/.test(key);
    centres = groupCentres(parts.index.groups, (c) => parts.picking.cellPoints(c), (id) => parts.picking.point(id) as unknown as WorldPoint, regionKey);
    centresOfParts.set(parts, centres);
  }
  return centres;
}

/** The regions an area pick takes: centre inside the rectangle and a cell of them visible there, not behind the surface. */
function regionsInArea(parts: PickingParts, rect: ScreenRect): string[] {
  const inside = groupsInRect(regionCentres(parts), (w) => projectToCanvas(parts.ctx, w), rect);
  if (inside.length === 0) return [];
  return visibleGroups(inside, parts.index.groups, new Set(parts.picking.pickCellsInArea(rect.left, rect.top, rect.right, rect.bottom)));
}

/** A world point in the container's CSS pixels; null behind the camera or outside the depth range. */
function projectToCanvas(ctx: RenderContext, world: WorldPoint): ScreenPoint | null {
  const canvas = ctx.canvas;
  if (!canvas) return null;
  const ratio = canvas.width / Math.max(1, canvas.clientWidth || canvas.width);
  const d = ctx.view.worldToDisplay(world[0], world[1], world[2], ctx.renderer) as number[];
  if (!(d[2] >= 0 && d[2] <= 1)) return null;
  return { x: d[0] / ratio, y: (canvas.height - d[1]) / ratio };
}

/** The mesh region that hiding a candidate hides: its domain, boundary, point or edge reference, else its cell. */
export function candidateGroup(candidate: Candidate, queries: CellQueries): string | null {
  const target = candidate.target;
  if (target.kind === "calculation-region") return `${{ top_domains: "domain", boundaries: "bc", edges: "edge" }[target.scopeKind]}:${target.id}`;
  if (target.kind !== "mesh-element" && target.kind !== "result-sample" && target.kind !== "postprocess-position") return null;
  if (target.kind === "mesh-element") {
    if (target.domainId !== null) return `domain:${target.domainId}`;
    if (target.pointRef != null) return `point:${target.pointRef}`;
    if (target.edgeRef != null) return `edge:${target.edgeRef}`;
    if (target.facetRef !== null) return `bc:${target.facetRef}`;
  }
  const domain = queries.domainId(candidate.hit.cellId);
  return Number.isFinite(domain.value) && domain.value >= 0 ? `domain:${domain.value}` : `cell:${candidate.hit.cellId}`;
}

/** The status bar's action hint while a pick session is active, by its target's kind. */
function pickOf(candidate: Candidate, queries: CellQueries): ViewportPick {
  const { hit } = candidate;
  const domain = queries.domainId(hit.cellId);
  return {
    cellId: hit.cellId,
    position: hit.position,
    normal: hit.normal,
    distance: hit.distance,
    domainId: Number.isFinite(domain.value) && domain.value >= 0 ? domain.value : null,
    key: candidate.key,
    cellIds: candidate.highlight?.cellIds ?? [hit.cellId],
    shape: candidate.highlight?.shape ?? "surface",
    group: candidateGroup(candidate, queries),
  };
}

function previewSpec(key: string, cells: readonly number[], role: "selected" | "hover" | "occluder", shape: "surface" | "line" | "point" = "surface", outline = false): HighlightSpec {
  return { key, kind: "face", cellIds: cells, ...highlightStyle(role, shape), outline };
}

/** The cells in front of the stack's current candidate (their highlights and occluders). */
function occluderCellsOf(candidates: readonly Candidate[]): number[] {
  const cells = new Set<number>();
  for (const c of candidates) {
    for (const cell of c.highlight?.cellIds ?? []) cells.add(cell);
    for (const cell of c.occluderCellIds) cells.add(cell);
  }
  return [...cells];
}

/** Whether the drawn scene is the mesh of the region list (its marks apply to it). */
const showsListMesh = (store: ProjectDetailStore, scene: SceneKind) => scene === "mesh" && !!store.meshRegionSourceKey && shownGeneration(store)?.id === store.meshRegionSourceKey;

/** A mark of the region list on the drawn mesh, else null. */
const drawnMark = <T extends { sourceKey: string }>(store: ProjectDetailStore, scene: SceneKind, mark: T | null): T | null => (mark && showsListMesh(store, scene) && mark.sourceKey === store.meshRegionSourceKey ? mark : null);

/** The hidden cells: on the region list's mesh its hidden regions and isolation, else the hidden groups. */
function hiddenCellsOf(store: ProjectDetailStore, scene: SceneKind, index: GroupIndex): Set<number> {
  if (!showsListMesh(store, scene)) return groupCells(store.viewport.viewportInteraction.hiddenGroups, index);
  const isolation = drawnMark(store, scene, store.viewport.meshRegionIsolation);
  const binding = (store.mesh.meshBindingStatus?.binding ?? null) as MeshBinding | null;
  return meshHiddenCells(store.effectiveHiddenMeshGroups, index, isolation ? regionGroups(binding, isolation.level, isolation.tags) : null);
}

/** The drawn cells of regions of a level, less the hidden ones. */
function markCells(store: ProjectDetailStore, index: GroupIndex, hidden: ReadonlySet<number>, level: string, tags: readonly number[]): number[] {
  const binding = (store.mesh.meshBindingStatus?.binding ?? null) as MeshBinding | null;
  return [...groupCells(regionGroups(binding, level, tags), index)].filter((c) => !hidden.has(c));
}

/** The last framing request of the region list the viewport carried out (its serials only grow). */
let framedSerial = 0;

/**
 * The tool of a derived-value pick: the region tool over the ids of the
 * job's result set for the session's scope kind, or the position tool for a
 * point; none otherwise.
 */
function derivationPickTool(store: ProjectDetailStore): PickTool | null {
  const session = store.viewport.derivedValueRegionPickSession;
  if (session) {
    const set = store.jobs.jobViews.get(session.jobId)?.active_result_set;
    const kind = session.scopeKind === "edges" ? "edge" : "boundary";
    const ids =
      session.scopeKind === "top_domains" ? (set?.domain_ids ?? []) : (set?.supports ?? []).filter((s: { kind?: string }) => s?.kind === kind).flatMap((s: { ids?: number[] }) => s.ids ?? []);
    return { kind: "region", scopeKind: session.scopeKind as PickTool["scopeKind"], availableIds: ids.map(Number), ready: true };
  }
  const seed = store.viewport.derivedViewSeedSketchSession;
  if (seed) return { kind: "position", purpose: seed.phase === "size" ? "seed-size" : "seed-center" };
  return store.viewport.derivedValuePointPickTarget ? { kind: "position", purpose: "point" } : null;
}

/** The pointer on the plane of a seed sketch in its size phase (the sketch's centre and normal), or null. */
function seedPlanePoint(store: ProjectDetailStore, picking: ViewportPicking, point: { x: number; y: number }): Vec3 | null {
  const session = store.viewport.derivedViewSeedSketchSession;
  if (session?.phase !== "size") return null;
  const ray = picking.rayAt(point.x, point.y);
  return ray ? rayPlanePoint(ray.origin, ray.direction, session.geometry.center, session.geometry.normal) : null;
}

/**
 * A click of a derived-view or derived-value pick: a calculation region
 * toggles in the session, a seed sketch takes its centre from a hit on the
 * model and its size from the pointer on its plane, a point is captured.
 * Whether it was one.
 */
function derivationPick(
  store: ProjectDetailStore,
  candidate: Candidate | null,
  notice: (tone: "success" | "warning" | "danger", message: string) => void,
  t: ReturnType<typeof useT>,
  onPlane: () => Vec3 | null,
): boolean {
  if (store.viewport.derivedValueRegionPickSession) {
    if (candidate?.target.kind !== "calculation-region") notice("warning", t("projectDetail.derivedValue.regionPickEmpty"));
    else {
      store.viewport.acceptDerivedValueRegionPick([candidate.target.id]);
      notice("success", t("projectDetail.derivedValue.regionSelectionUpdated"));
    }
    return true;
  }
  const seed = store.viewport.derivedViewSeedSketchSession;
  if (seed?.phase === "size") {
    const p = onPlane();
    if (p) {
      store.viewport.completeDerivedViewSeedPick(p);
      notice("success", t("projectDetail.properties.seedSurfaceDrawn"));
    }
    return true;
  }
  if (seed) {
    if (candidate) {
      store.viewport.acceptDerivedViewSeedCenter([...candidate.hit.position] as Vec3, (candidate.hit.normal ? [...candidate.hit.normal] : seed.geometry.normal) as Vec3);
      notice("success", t("projectDetail.properties.seedCenterPicked"));
    }
    return true;
  }
  if (store.viewport.derivedValuePointPickTarget) {
    if (candidate) {
      store.viewport.acceptDerivedValuePointPick([...candidate.hit.position] as [number, number, number]);
      notice("success", t("projectDetail.derivedValue.pointPicked"));
    }
    return true;
  }
  return false;
}

/** In 2-D the face filter selects whole regions, shown as the region filter. */
const planarFilter = (filter: SelectionFilter): SelectionFilter => (filter === "edge" ? "edge" : "volume");

export interface ViewportToolsProps {
  store: ProjectDetailStore;
  handle: ViewportHandle;
  canProbe: boolean;
  /** Scene kind of the shown source. */
  scene: SceneKind;
  /** Width covered on the left by a docked panel (CSS pixels). */
  leftInset?: number;
  menu: MenuCallbacks;
  /** Condition badges: shown in this scene (mesh context with a conditions task), and the selected item's category. */
  annotations?: { visible: boolean; currentCategory: string | null };
}

/** The pale green of a hovered badge's cells. */
const ANNOTATION_HOVER: HighlightSpec = { key: "annotation-hover", kind: "face", cellIds: [], color: [0.69, 0.88, 0.71], opacity: 0.65, outline: true };

/**
 * The condition marker meshes while badges are shown (null while loading or
 * after a failure, which is reported as the viewport's notice).
 */
function useMarkerMeshes(store: ProjectDetailStore, active: boolean, notice: MenuCallbacks["notice"]): Map<MarkerRole, MarkerMesh> | null {
  const urls = active ? markerUrls(store) : [];
  const key = urls.map((u) => u.url).join(" ");
  const [markers, setMarkers] = useState<{ key: string; meshes: Map<MarkerRole, MarkerMesh> } | null>(null);
  useEffect(() => {
    if (!active) return;
    const controller = new AbortController();
    loadMarkerMeshes(urls, controller.signal, store.projectId).then(
      (meshes) => !controller.signal.aborted && setMarkers({ key, meshes }),
      (error: unknown) => {
        if (controller.signal.aborted || (error instanceof Error && error.name === "AbortError")) return;
        setMarkers(null);
        notice("danger", `${tr("cae.loadFailed")}: ${error instanceof Error ? error.message : String(error)}`);
      },
    );
    return () => controller.abort();
  }, [active, key]); // eslint-disable-line react-hooks/exhaustive-deps
  return active && markers?.key === key ? markers.meshes : null;
}

export const ViewportTools = observer(function ViewportTools({ store, handle, canProbe, scene, leftInset = 0, menu, annotations: badges }: ViewportToolsProps) {
  const t = useT();
  const interaction = store.viewport.viewportInteraction;
  const display = store.resultDisplay;
  const ctx = handle.adapter?.ctx ?? null;
  const [parts, setParts] = useState<PickingParts | null>(null);
  const planar = parts ? !parts.is3d : false;
  const filter = planar ? planarFilter(interaction.selectionFilter) : interaction.selectionFilter;
  // What the picker reads at each query: the latest scene, tool and filter.
  const contextRef = useRef<CandidateContext>({ scene, tool: { kind: "inspect" }, filter, planar, cad: null, hidden: {} });
  contextRef.current = { scene, tool: derivationPickTool(store) ?? { kind: interaction.tool }, filter, planar, cad: store.cadTopology, hidden: {} };

  // A processed data set drawn in place of the base (a volume threshold) is what picks refer to.
  const [pickDataVersion, setPickDataVersion] = useState(0);
  const [areaBox, setAreaBox] = useState<AreaBox | null>(null);
  useEffect(() => ctx?.onPickDataChange(() => setPickDataVersion((v) => v + 1)), [ctx]);

  // A new data set gets a new index (its worker starts here) and a clean state.
  useEffect(() => {
    interaction.reset();
    const data = ctx?.pickData;
    if (!ctx || !data || !display.hasData) {
      setParts(null);
      return;
    }
    const next = pickingParts(ctx, data);
    setParts(next);
    return () => {
      next.highlights.clear();
      next.drawer.dispose();
      next.picking.detach();
      ctx.setHiddenCells(new Set());
      ctx.setPreviewCells(new Set());
    };
  }, [ctx, handle.dataVersion, pickDataVersion, display.hasData, interaction]);

  const picker = useMemo(() => {
    if (!parts || !ctx) return null;
    const size = () => {
      const box = ctx.container.getBoundingClientRect();
      return { width: box.width, height: box.height };
    };
    return new CandidatePicker({
      query: (p, limit) => buildCandidates(parts.picking.raycastAt(p.x, p.y, hitBudget(limit)), parts.queries, contextRef.current, limit),
      allowed: () => pickingAllowed(contextRef.current.scene, contextRef.current.tool),
      viewportSize: size,
      activate: (candidate, _options, point) => {
        // The symmetry plane's pick takes the clicked face (a point on it and its normal) before anything else.
        if (display.symmetryPhase === "picking") {
          if (candidate?.hit.normal) display.pickSymmetryPlane([...candidate.hit.position], [...candidate.hit.normal]);
          return;
        }
        // A derived-view or derived-value pick comes before the probe and the selection.
        if (derivationPick(store, candidate, menu.notice, t, () => seedPlanePoint(store, parts.picking, point))) return;
        if (interaction.tool === "probe") {
          if (!candidate) return interaction.pinProbe(null);
          const field = display.selectedField;
          const data = ctx.pickData;
          const pick = pickOf(candidate, parts.queries);
          const sample = field && data ? sampleFieldAtFace(data, field.arrayName, pick.cellId, pick.position) : null;
          const stack = picker?.stack;
          interaction.pinProbe({ ...pick, arrayName: field?.arrayName ?? null, unit: field?.unit ?? "", sample, anchor: point, depth: stack ? { index: stack.index, total: stack.candidates.length } : null });
        } else {
          const pick = candidate ? pickOf(candidate, parts.queries) : null;
          // In a pick session a click toggles the region in the scope being edited.
          if (!store.handleViewportPick(pick)) interaction.select(pick);
        }
      },
      escape: () => {
        if (display.symmetryPhase) display.cancelSymmetry();
        else if (store.viewport.derivedViewSeedPickActive) store.viewport.cancelDerivedViewSeedPick();
        else interaction.select(null);
      },
      resetCamera: () => handle.resetCamera(),
      focusCells: (cells) => focusOnCells(ctx, parts.picking, cells),
    });
  }, [parts, ctx]); // eslint-disable-line react-hooks/exhaustive-deps

  // The condition badges of the study, on the marker meshes of their levels (else the drawn mesh).
  const binding = (store.mesh.meshBindingStatus?.binding ?? null) as MeshBinding | null;
  const badgesShown = !!parts && scene === "mesh" && !!badges?.visible;
  const markers = useMarkerMeshes(store, badgesShown, menu.notice);
  const badgeSet = useMemo(() => {
    if (!parts || !badgesShown || !markers) return { annotations: [], anchors: new Map<string, readonly number[] | null>(), drawnCells: new Map<string, number[]>() };
    const drawn = { index: parts.index, cellPoints: (c: number) => parts.picking.cellPoints(c), point: (id: number) => parts.picking.point(id) };
    const { annotations, meshOf } = conditionAnnotations({
      params: store.authoring.params,
      meshes: { drawn, boundary: markers.get("boundary"), edge: markers.get("edge"), point: markers.get("point") },
      context: { binding },
      selectedItemId: store.record.selectedItemId,
      categoryLabel: t,
    });
    const anchors = new Map(annotations.map((a) => [a.key, anchorPoint({ cells: a.anchorCellIds ?? a.cellIds, ...meshOf.get(a.key)! })] as const));
    // Hovering a badge highlights its cells where they are the drawn mesh's.
    const drawnCells = new Map(annotations.filter((a) => meshOf.get(a.key) === drawn).map((a) => [a.key, a.cellIds]));
    return { annotations, anchors, drawnCells };
  }, [parts, badgesShown, markers, store.authoring.params, store.record.selectedItemId, binding, t]);
  const allAnnotations = badgeSet.annotations;
  const shownAnnotations = useMemo(() => filterAnnotations(allAnnotations, interaction.annotationFilter, badges?.currentCategory ?? null), [allAnnotations, interaction.annotationFilter, badges?.currentCategory]);
  const annotationCells = useRef(new Map<string, number[]>());
  annotationCells.current = badgeSet.drawnCells;

  // Hover, stack and menu start over when the data, scene, tool, filter or hidden regions change.
  const hiddenKey = showsListMesh(store, scene) ? [...store.effectiveHiddenMeshGroups].join(",") : interaction.hiddenGroups.join(",");
  useEffect(() => {
    picker?.setIdentity([handle.dataVersion, pickDataVersion, scene, interaction.tool, filter, hiddenKey].join("|"));
  });

  // Hidden and isolated regions leave the drawn surface and the picks.
  useEffect(() => {
    if (!parts) return;
    return autorun(() => {
      const cells = hiddenCellsOf(store, scene, parts.index);
      parts.picking.setHiddenCells(cells);
      parts.ctx.setHiddenCells(cells);
    });
  }, [parts, store, scene]);

  // The region list learns which regions the drawn mesh holds, and its locate requests frame them.
  useEffect(() => {
    const sourceKey = shownGeneration(store)?.id;
    if (!parts || scene !== "mesh" || !sourceKey) return;
    store.viewport.setMeshRegionPreviewGroups({ sourceKey, groups: regionGroupKeys(parts.index) });
    const stop = autorun(() => {
      const focus = drawnMark(store, scene, store.viewport.meshRegionFocus);
      const data = parts.ctx.polydata;
      if (!focus || focus.serial <= framedSerial || !data) return;
      framedSerial = focus.serial;
      const bounds = frameBounds(markCells(store, parts.index, hiddenCellsOf(store, scene, parts.index), focus.level, focus.tags), parts.picking, data.getBounds() as number[]);
      if (bounds) parts.ctx.fitBounds(bounds);
    });
    return () => {
      stop();
      store.viewport.setMeshRegionPreviewGroups(null);
    };
  }, [parts, store, scene]);

  // The selection's and the probe's highlights; the hover, the stack's current candidate and the ghost of its occluders.
  useEffect(() => {
    if (!parts || !picker) return;
    const stopSelected = autorun(() => {
      const selected = interaction.selected;
      const probe = interaction.probe;
      const hidden = hiddenCellsOf(store, scene, parts.index);
      const context = store.meshPickContext;
      // The see-through view shows the list's selection alone over the faint mesh.
      if (context && drawnMark(store, scene, store.viewport.meshRegionTransparentView)) {
        const dimension = highlightFacts(store).dimension;
        parts.highlights.applyHighlights([seeThroughSpec(markCells(store, parts.index, hidden, context.level, context.selected), dimension, context.level)]);
        return;
      }
      const facts = highlightFacts(store);
      // A collection preview of the selected item on the drawn project mesh.
      const preview = drawnMark(store, scene, store.viewport.meshNamedRegionPreview);
      if (preview && preview.owner === store.record.selectedItemId && !store.viewport.geometryPreviewPreferred) {
        facts.namedRegionPreview = { id: preview.regionId, cellIds: markCells(store, parts.index, hidden, preview.level, preview.tags), entityKind: levelKind(facts.dimension, preview.level) };
      }
      const specs: HighlightSpec[] = highlightSpecs(facts, parts.index, hidden, scene === "mesh");
      if (selected) specs.push(previewSpec(`selected:${selected.key ?? selected.cellId}`, selected.cellIds ?? [selected.cellId], "selected", selected.shape, true));
      if (probe) specs.push({ ...previewSpec(`probe:${probe.cellId}`, [probe.cellId], "selected", "surface", true), opacity: 0 });
      const badge = interaction.hoveredAnnotation;
      const badgeCells = badge ? annotationCells.current.get(badge) : undefined;
      if (badgeCells) specs.push({ ...ANNOTATION_HOVER, key: `annotation-hover:${badge}`, cellIds: badgeCells.filter((c) => !hidden.has(c)) });
      parts.highlights.applyHighlights(specs);
    });
    const stopPreview = autorun(() => {
      const stack = picker.stack;
      const current = stack && stack.index >= 0 ? stack.candidates[stack.index] : null;
      const shown = current ?? (stack ? null : picker.hovered);
      const h = shown?.highlight;
      // Rows hovered in the region list come before the candidate under the pointer.
      const rows = drawnMark(store, scene, store.viewport.meshRegionHover);
      const rowCells = rows ? markCells(store, parts.index, hiddenCellsOf(store, scene, parts.index), rows.level, rows.tags) : [];
      if (rowCells.length > 0) parts.highlights.setHover(regionHoverSpec(rowCells, highlightFacts(store).dimension, rows!.level));
      else parts.highlights.setHover(h && h.cellIds.length > 0 ? previewSpec("viewport-candidate", h.cellIds, "hover", h.shape) : null);
      const ghost = stack && stack.occluders.length > 0 ? occluderCellsOf(stack.occluders) : [];
      parts.highlights.setGhost(ghost.length > 0 ? previewSpec("viewport-occluders", ghost, "occluder") : null);
      parts.ctx.setPreviewCells(new Set(ghost));
    });
    return () => {
      stopSelected();
      stopPreview();
    };
  }, [parts, picker, interaction, store, scene]);

  // The picker as the selection handlers of the canvas's shared input layer; the wheel zooms towards the surface under the cursor.
  useEffect(() => {
    const element = ctx?.container;
    if (!element || !parts || !picker) return;
    const local = (event: { clientX: number; clientY: number }) => {
      const box = element.getBoundingClientRect();
      return { x: event.clientX - box.left, y: event.clientY - box.top };
    };
    // An area pick: Ctrl (or Cmd) and a left drag draw a rectangle over the mesh in a pick session; Shift with it removes.
    const click = (event: PointerEvent) => picker.click({ ...local(event), button: event.button, shiftKey: event.shiftKey, ctrlKey: event.ctrlKey, metaKey: event.metaKey });
    const binding = bindInput(element, {
      manipulation: areaPickManipulation({
        local,
        enabled: () => contextRef.current.scene === "mesh" && !!store.viewport.viewportPickSession?.active && !!store.meshPickContext,
        draw: setAreaBox,
        click,
        pick: (rect, add) => store.applyMeshAreaPick(regionsInArea(parts, rect), add),
      }),
      selection: {
        start: () => picker.press(),
        move: (event) => {
          const point = local(event);
          picker.move(point);
          // Drawing a seed's size: the shape follows the pointer on its plane.
          const onPlane = seedPlanePoint(store, parts.picking, point);
          if (onPlane) store.viewport.previewDerivedViewSeedSize(onPlane);
        },
        click,
        wheel: (event) => picker.wheel(local(event), { deltaY: event.deltaY, deltaMode: event.deltaMode, altKey: event.altKey }),
        key: (event) => {
          const focused = element.contains(element.ownerDocument.activeElement);
          if (picker.key({ key: event.key, shiftKey: event.shiftKey, focused })) event.preventDefault();
        },
        leave: () => picker.leave(),
        clear: () => picker.leave(),
      },
    });
    ctx.setZoomPoint((x, y) => parts.picking.raycastAt(x, y, 1)[0]?.position ?? null);
    return () => {
      ctx.setZoomPoint(null);
      binding.dispose();
    };
  }, [ctx, parts, picker]);

  if (!ctx || !display.hasData || scene === "empty") return null;
  const stack = picker?.stack ?? null;
  const active = picker?.active ?? null;
  const resultScene = scene === "result" || scene === "postprocess";
  const modelScene = scene === "mesh" || scene === "geometry";
  const positionTool = interaction.tool === "probe";
  const seedPhase = store.viewport.derivedViewSeedSketchSession?.phase ?? null;
  const session = store.viewport.viewportPickSession;
  const pickHint = pickSessionHint(session, t, appStore.ui.language);
  const status = seedPhase
    ? t(seedPhase === "size" ? "cae.viewport.clickToSeedSurfaceSize" : "cae.viewport.clickToSeedSurfaceCenter")
    : active
    ? candidateLabel(active, t)
    : interaction.tool === "probe"
      ? t("viewport.context.probeHint")
      : pickHint
        ? pickHint
        : resultScene
          ? t("cae.viewport.ready")
          : t("viewport.context.browseHint");
  const language = appStore.ui.language;
  const shortcuts =
    (resultScene && !positionTool ? `Home ${t("cae.contextMenu.fitView")}` : `Alt+Wheel ${t("cae.viewport.cycleDepth")} · F ${t("cae.viewport.focusShortcut")} · Home ${t("cae.contextMenu.fitView")}`) +
    (scene === "mesh" && session?.active && store.meshPickContext ? ` · ${viewerText(language, "areaPick")}` : "");
  const filters: { filter: SelectionFilter; label: string; icon: string }[] = planar
    ? [
        { filter: "volume", label: viewerText(language, "regionFilter"), icon: "category" },
        { filter: "edge", label: viewerText(language, "boundaryLineFilter"), icon: "timeline" },
      ]
    : [
        { filter: "face", label: t("cae.entity.kind.face"), icon: "square" },
        { filter: "volume", label: t("cae.entity.kind.volume"), icon: "deployed_code" },
        { filter: "edge", label: t("cae.entity.kind.curve"), icon: "timeline" },
        { filter: "point", label: t("cae.entity.kind.point"), icon: "fiber_manual_record" },
      ];
  const showRail = canProbe || modelScene;
  const groupLabel = (group: string | null | undefined) => group ?? "";
  return (
    <>
      {showRail && (
        <div
          className="pointer-events-auto absolute top-1/2 flex -translate-y-1/2 flex-col gap-1 rounded-kor border border-line bg-surface p-1 shadow-panel"
          style={{ left: Math.max(12, leftInset) }}
          role="toolbar"
          aria-label={planar && modelScene ? viewerText(language, "planarTools") : t("cae.viewport.tools")}
          data-region="tool-rail"
        >
          {canProbe && (
            <IconButton icon="my_location" label={t("cae.contextMenu.openProbe")} active={interaction.tool === "probe"} aria-pressed={interaction.tool === "probe"} data-testid="tool-probe" onClick={() => interaction.setTool(interaction.tool === "probe" ? "inspect" : "probe")} />
          )}
          {modelScene &&
            filters.map((f) => (
              <IconButton
                key={f.filter}
                icon={f.icon}
                label={f.label}
                active={interaction.tool === "inspect" && filter === f.filter}
                aria-pressed={interaction.tool === "inspect" && filter === f.filter}
                data-filter={f.filter}
                onClick={() => interaction.setSelectionFilter(f.filter)}
              />
            ))}
        </div>
      )}
      <div
        className="pointer-events-none absolute bottom-2 flex items-center gap-2 rounded-kor bg-surface/90 px-2 py-1 text-xs text-ink-dim"
        style={{ left: Math.max(12, leftInset) }}
        data-testid="viewport-status"
        data-selected-cell={interaction.selected?.cellId ?? ""}
        data-selected-group={groupLabel(interaction.selected?.group)}
        data-hovered-cell={active?.hit.cellId ?? ""}
        data-active-key={active?.key ?? ""}
        data-depth={stack ? `${stack.index + 1}/${stack.candidates.length}` : ""}
      >
        <span className={`inline-block h-2 w-2 rounded-full ${stack ? "bg-cyan-500" : "bg-primary"}`} data-testid="viewport-status-dot" />
        <span data-testid="viewport-status-text">{status}</span>
        {stack && (
          <span className="rounded-kor bg-inset px-1 font-mono text-ink" data-testid="viewport-depth-badge">
            {`${stack.index + 1}/${stack.candidates.length}`}
          </span>
        )}
        <span className="text-ink-faint">{shortcuts}</span>
      </div>
      <AreaPickBox box={areaBox} />
      {interaction.tool === "probe" && <ProbeCard store={store} />}
      <OrientationCube ctx={ctx} onReset={handle.resetCamera} />
      <DisplayPanel store={store} is3d={parts?.is3d ?? false} result={scene === "result"} explosion={scene === "mesh"} annotations={badgesShown ? { all: allAnnotations, currentCategory: badges?.currentCategory ?? null } : null} />
      {parts && shownAnnotations.length > 0 && (
        <AnnotationLayer
          ctx={ctx}
          annotations={shownAnnotations}
          anchors={badgeSet.anchors}
          leftInset={leftInset}
          onHover={(a) => interaction.setHoveredAnnotation(a?.key ?? null)}
          onActivate={(a) => void store.selectItem(a.targetItemId)}
          labels={{ boundEntities: t("cae.annotation.boundEntities"), more: t("cae.annotation.more") }}
        />
      )}
      {picker?.menu && parts && (
        <CandidateMenu
          model={picker.menu}
          stackSize={stack?.candidates.length ?? 0}
          scene={scene}
          is3d={parts.is3d}
          canProbe={canProbe}
          store={store}
          groupOf={(c) => candidateGroup(c, parts.queries)}
          onFocus={(cells) => focusOnCells(ctx, parts.picking, cells)}
          onClose={picker.closeMenu}
          callbacks={menu}
        />
      )}
    </>
  );
});

/** Fits the camera to cells: centred on them, each axis at least 5 % of the data's diagonal (F and "Focus target"). */
export function focusOnCells(ctx: RenderContext, picking: ViewportPicking, cells: readonly number[]): void {
  const data = ctx.polydata;
  const bounds = data ? frameBounds(cells, picking, data.getBounds() as number[]) : null;
  if (bounds) ctx.fitBounds(bounds);
}

// --- probe card ---------------------------------------------------------------------

const CARD = { width: 256, height: 176 };

const ProbeCard = observer(function ProbeCard({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const probe = store.viewport.viewportInteraction.probe;
  const frame = useRef<HTMLDivElement | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const parent = frame.current?.parentElement;
    if (parent) setSize({ width: parent.clientWidth, height: parent.clientHeight });
  }, [probe]);
  let style: { left?: number; right?: number; top: number };
  if (probe) {
    const fitsRight = probe.anchor.x + 22 + CARD.width <= size.width - 16;
    const left = fitsRight ? probe.anchor.x + 22 : probe.anchor.x - 22 - CARD.width;
    style = {
      left: Math.min(Math.max(16, left), Math.max(16, size.width - 16 - CARD.width)),
      top: Math.min(Math.max(16, probe.anchor.y - 32), Math.max(16, size.height - CARD.height - 16)),
    };
  } else style = { right: 16, top: 80 };
  const sample = probe?.sample;
  const fieldName = probe?.arrayName ?? store.resultDisplay.selectedField?.arrayName ?? "";
  const value = sample ? (sample.magnitude ?? sample.values[0]) : null;
  const frames = store.jobs.resultFrames.flatMap((f) => (f?.render_url ?? f?.url ? [{ url: String(f.render_url ?? f.url), version: f.version ?? null, artifactId: f.artifact_id ?? null }] : []));
  const series = useProbeSeries(probe && probe.arrayName ? { cellId: probe.cellId, position: probe.position, arrayName: probe.arrayName } : null, frames, store.jobs.activeResultJobId, store.projectId);
  return (
    <div ref={frame} className="kor-card pointer-events-auto absolute z-10 flex flex-col gap-1 p-3 text-xs shadow-panel" style={{ ...style, width: CARD.width, minHeight: 96 }} data-testid="probe-card">
      <div className="font-semibold text-ink">{t("cae.probe")}</div>
      {probe ? (
        <>
          <div className="font-mono text-ink" data-testid="probe-position" data-position={JSON.stringify(probe.position)}>
            {`(${probe.position.map(formatCoordinate).join(", ")})`}
          </div>
          <div className="font-mono text-ink-dim">{`d=${formatCoordinate(probe.distance)} · cell #${probe.cellId}`}</div>
          <div className="text-ink" data-testid="probe-value" data-value={value ?? ""}>
            {value === null ? `${fieldName}: -` : `${fieldName}: ${Number(value.toPrecision(6))}${probe.unit ? ` ${probe.unit}` : ""}`}
            {sample && sample.values.length > 1 ? ` (${sample.values.map((v) => Number(v.toPrecision(4))).join(", ")})` : ""}
          </div>
          {series && (
            <div data-testid="probe-series">
              <CurveChart
                label={t("cae.probe")}
                density="compact"
                series={[{ id: "probe", points: series.map((y, i) => ({ id: String(i), x: i, y })) }]}
                focusedPoint={{ seriesId: "probe", pointId: String(store.jobs.resultFrameIndex) }}
              />
            </div>
          )}
        </>
      ) : (
        <div className="text-ink-dim">{t("cae.probeHint")}</div>
      )}
    </div>
  );
});

// --- orientation cube ---------------------------------------------------------------


const ORBIT_LABELS: Record<OrbitStep, string> = {
  left: "cae.orientation.orbitLeft",
  right: "cae.orientation.orbitRight",
  up: "cae.orientation.orbitUp",
  down: "cae.orientation.orbitDown",
  clockwise: "cae.orientation.orbitClockwise",
  counterclockwise: "cae.orientation.orbitCounterclockwise",
};
const ORBIT_ICONS: Record<OrbitStep, string> = { left: "chevron_left", right: "chevron_right", up: "expand_less", down: "expand_more", clockwise: "rotate_right", counterclockwise: "rotate_left" };

function cameraOrientation(ctx: RenderContext): ViewOrientation {
  const camera = ctx.renderer.getActiveCamera();
  return viewOrientation({ position: camera.getPosition() as Vec3, focalPoint: camera.getFocalPoint() as Vec3, viewUp: camera.getViewUp() as Vec3 });
}

/** The running view change of a viewport: its target and animation frame. */
const viewChanges = new WeakMap<RenderContext, { target: ViewOrientation; frame: number }>();

/** The orientation a view change leads to (the running change's target), for steps taken during one. */
function targetOrientation(ctx: RenderContext): ViewOrientation {
  return viewChanges.get(ctx)?.target ?? cameraOrientation(ctx);
}

function placeCamera(ctx: RenderContext, view: ViewOrientation): void {
  const camera = ctx.renderer.getActiveCamera();
  const focal = camera.getFocalPoint();
  const distance = camera.getDistance();
  camera.setPosition(focal[0] + view.direction[0] * distance, focal[1] + view.direction[1] * distance, focal[2] + view.direction[2] * distance);
  camera.setViewUp(...view.viewUp);
  ctx.renderer.resetCameraClippingRange();
  ctx.requestRender();
}

/**
 * Turns to look along a view orientation at the same distance from the
 * focal point, eased over a short time (at once when the user prefers
 * reduced motion); a new change replaces a running one.
 */
export function setCameraView(ctx: RenderContext, view: ViewOrientation): void {
  const running = viewChanges.get(ctx);
  if (running) cancelAnimationFrame(running.frame);
  viewChanges.delete(ctx);
  const reduced = typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  const duration = viewChangeDuration(reduced);
  if (duration === 0 || typeof requestAnimationFrame !== "function") {
    placeCamera(ctx, view);
    return;
  }
  const from = cameraOrientation(ctx);
  const start = performance.now();
  const step = (now: number) => {
    const t = (now - start) / duration;
    placeCamera(ctx, viewTransition(from, view, t));
    if (t >= 1) viewChanges.delete(ctx);
    else viewChanges.set(ctx, { target: view, frame: requestAnimationFrame(step) });
  };
  viewChanges.set(ctx, { target: view, frame: requestAnimationFrame(step) });
}

function OrientationCube({ ctx, onReset }: { ctx: RenderContext; onReset: () => void }) {
  const t = useT();
  const [view, setView] = useState<ViewOrientation>(() => cameraOrientation(ctx));
  useEffect(() => {
    let frame = 0;
    const subscription = ctx.renderer.getActiveCamera().onModified(() => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setView(cameraOrientation(ctx));
      });
    });
    return () => {
      if (frame) cancelAnimationFrame(frame);
      subscription.unsubscribe();
    };
  }, [ctx]);
  const lookAlong = (face: string) => {
    const direction = faceDirection(face);
    if (direction) setCameraView(ctx, { direction, viewUp: cubeViewUp(direction) });
  };
  const step = (s: OrbitStep) => setCameraView(ctx, orbit(targetOrientation(ctx), s));
  const names = useMemo(() => Object.values(FACE_NAMES), []);
  return (
    <div
      className="pointer-events-auto absolute right-3 top-3 flex flex-col items-center gap-1 rounded-kor border border-line bg-surface/90 p-2 shadow-panel"
      role="group"
      aria-label={t("cae.orientation.controls")}
      title={t("cae.orientation.instructions")}
      data-region="orientation-cube"
      data-view={cubeTargetName(view.direction) ?? ""}
      tabIndex={0}
      onKeyDown={(e) => {
        const keys: Record<string, OrbitStep> = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down", q: "counterclockwise", e: "clockwise" };
        const s = keys[e.key.length === 1 ? e.key.toLowerCase() : e.key];
        if (s) {
          e.preventDefault();
          step(s);
        } else if (e.key === "Home") {
          e.preventDefault();
          onReset();
        }
      }}
    >
      {/* Only the faces take clicks: the turned frame's own box crosses the side faces along
          their middles, and Chromium hit it there instead of the face drawn over it. */}
      <div className="pointer-events-none relative h-[58px] w-[58px]" style={{ perspective: 420 }}>
        <div className="absolute inset-0" style={{ transformStyle: "preserve-3d", transform: cubeMatrix(view) }}>
          {names.map((face) => (
            <button
              key={face}
              type="button"
              className="pointer-events-auto absolute inset-0 flex items-center justify-center border border-line-strong bg-raised text-[9px] font-semibold text-ink hover:bg-primary/20"
              style={{ transform: CUBE_FACE_TRANSFORMS[face], backfaceVisibility: "hidden", visibility: faceTowardsViewer(face, view) ? "visible" : "hidden" }}
              aria-label={t("cae.orientation.faceView", { target: face })}
              data-cube-target={face}
              onClick={() => lookAlong(face)}
            >
              {face}
            </button>
          ))}
        </div>
      </div>
      <div className="flex items-center gap-0.5">
        {(["left", "up", "down", "right"] as OrbitStep[]).map((s) => (
          <IconButton key={s} size={24} icon={ORBIT_ICONS[s]} label={t(ORBIT_LABELS[s])} onClick={() => step(s)} />
        ))}
      </div>
      <div className="flex items-center gap-0.5">
        <IconButton size={24} icon={ORBIT_ICONS.counterclockwise} label={t(ORBIT_LABELS.counterclockwise)} onClick={() => step("counterclockwise")} />
        <IconButton size={24} icon="home" label={t("cae.orientation.reset")} data-testid="orientation-home" onClick={onReset} />
        <IconButton size={24} icon={ORBIT_ICONS.clockwise} label={t(ORBIT_LABELS.clockwise)} onClick={() => step("clockwise")} />
      </div>
    </div>
  );
}

// --- display panel ------------------------------------------------------------------

/** A hidden region's row: its kind label (a domain is a volume in 3-D, a face in 2-D), " #" and its id. */
export function hiddenGroupLabel(group: string, is3d: boolean, t: (key: string) => string): string {
  const [kind, id] = group.split(":");
  const key =
    kind === "point"
      ? "cae.entity.kind.point"
      : kind === "edge"
        ? "cae.entity.kind.curve"
        : kind === "bc"
          ? is3d
            ? "cae.entity.kind.face"
            : "cae.entity.kind.curve"
          : kind === "cell"
            ? "cae.contextMenu.meshElement"
            : is3d
              ? "cae.entity.kind.volume"
              : "cae.entity.kind.face";
  return `${t(key)} #${id}`;
}

const CATEGORIES: AnnotationCategory[] = ["boundary", "source", "port"];

const DisplayPanel = observer(function DisplayPanel({
  store,
  is3d,
  result,
  explosion,
  annotations,
}: {
  store: ProjectDetailStore;
  is3d: boolean;
  result: boolean;
  explosion: boolean;
  annotations: { all: readonly Annotation[]; currentCategory: string | null } | null;
}) {
  const t = useT();
  const resultControls = result ? resultControlRecord(store) : null;
  const [open, setOpen] = useState(false);
  const display = store.resultDisplay;
  const interaction = store.viewport.viewportInteraction;
  const picked = interaction.selected;
  const groupText = (group: string) => hiddenGroupLabel(group, is3d, t);
  const row = "flex items-center justify-between gap-2";
  return (
    // The column ends above the viewport's status line: the panel scrolls
    // inside the viewport and never runs past it (a focused control beyond
    // its edge would scroll the whole viewport's layer to show it).
    <div className="pointer-events-none absolute bottom-14 right-3 z-20 flex flex-col items-end gap-1" style={{ top: DISPLAY_TOGGLE_TOP }} data-region="display-panel">
      <span className="pointer-events-auto">
        <IconButton icon="tune" size={DISPLAY_TOGGLE_SIZE} label={t("cae.display.settings")} active={open} aria-expanded={open} data-testid="display-panel-toggle" onClick={() => setOpen(!open)} />
      </span>
      {open && (
        // The card holds the background and the inner column scrolls: a scroller with an opaque background
        // is taken by the browser's compositor to cover its whole content, and the canvas beside it went undrawn.
        <div className="kor-card pointer-events-auto flex min-h-0 w-60 flex-col overflow-hidden text-xs shadow-panel" data-testid="display-panel">
          <div className="flex min-h-0 flex-col gap-2 overflow-y-auto p-3 [&>*]:shrink-0" data-testid="display-panel-scroll">
            <div className="font-semibold text-ink">{t("cae.display.model")}</div>
            <div className="flex gap-1" role="group" aria-label={t("cae.display.model")}>
              {(
                [
                  ["surface", "cae.display.solid"],
                  ["wireframe", "cae.display.wireframe"],
                  ["points", "cae.display.pointCloud"],
                ] as const
              ).map(([value, key]) => (
                <button
                  key={value}
                  type="button"
                  aria-pressed={display.representation === value}
                  className={`kor-focus-ring flex-1 rounded-kor border px-1 py-0.5 ${display.representation === value ? "border-primary bg-primary/15 text-primary" : "border-line text-ink"}`}
                  data-representation={value}
                  onClick={() => display.setRepresentation(value)}
                >
                  {t(key)}
                </button>
              ))}
            </div>
            {resultControls ? (
              // Over a result: its own edge switches and opacity, the symmetry expansion and, for a test file (it has no result panel), the threshold.
              <>
                <ModelDisplayGroup renderer={resultControls} />
                {resultControls.symmetry && <SymmetryControls symmetry={resultControls.symmetry} />}
                {store.viewport.testVtkUrl && (
                  <div className="border-t border-line pt-3">
                    <ThresholdSection renderer={resultControls} field={resultControls.selectedField} />
                  </div>
                )}
              </>
            ) : (
              <>
                <label className={row}>
                  <span>{t("cae.display.opacity")}</span>
                  <input type="range" min={0} max={1} step={0.01} value={display.opacity} aria-label={t("cae.display.opacity")} onChange={(e) => display.setOpacity(Number(e.target.value))} />
                  <span className="w-9 text-right font-mono">{`${Math.round(display.opacity * 100)}%`}</span>
                </label>
                <div className="font-semibold text-ink">{t("cae.display.layers")}</div>
                <div className={row}>
                  <span>{t("cae.field.meshEdges")}</span>
                  <Switch size="sm" label={t("cae.field.meshEdges")} checked={display.renderLayers.meshEdges} onChange={(on) => display.setRenderLayer("meshEdges", on)} />
                </div>
                <div className={row}>
                  <span>{t("cae.display.outline")}</span>
                  <Switch size="sm" label={t("cae.display.outline")} checked={display.renderLayers.outline} onChange={(on) => display.setRenderLayer("outline", on)} />
                </div>
              </>
            )}
            {explosion && <ExplosionSection store={store} />}
            {annotations && <AnnotationFilterSection store={store} all={annotations.all} currentCategory={annotations.currentCategory} />}
            {picked && (picked.group ?? (picked.domainId != null ? `domain:${picked.domainId}` : null)) && (
              <button
                type="button"
                className="kor-focus-ring flex items-center gap-1 rounded-kor border border-line px-2 py-1 text-left text-ink"
                data-testid="hide-picked"
                onClick={() => interaction.hideGroup(picked.group ?? `domain:${picked.domainId}`)}
              >
                <Icon name="visibility_off" className="!text-[14px]" />
                {`${t("cae.entity.hide")} · ${groupText(picked.group ?? `domain:${picked.domainId}`)}`}
              </button>
            )}
            {interaction.hiddenGroups.length > 0 && (
              <div className="flex flex-col gap-1" data-testid="hidden-entities">
                <div className={row}>
                  <span className="font-semibold text-ink">{t("cae.entity.hiddenPanelTitle", { count: interaction.hiddenGroups.length })}</span>
                  <button type="button" className="text-primary" onClick={interaction.showAll}>
                    {t("cae.entity.restoreAll")}
                  </button>
                </div>
                {interaction.hiddenGroups.map((group) => (
                  <div key={group} className={row} data-hidden-group={group} data-hidden-domain={group.startsWith("domain:") ? group.slice(7) : undefined}>
                    <span>{groupText(group)}</span>
                    <IconButton size={24} icon="visibility" label={t("cae.entity.show")} onClick={() => interaction.showGroup(group)} />
                  </div>
                ))}
              </div>
            )}
          </div>
        </div>
      )}
    </div>
  );
});

/** The exploded view of a project mesh: on at half spacing, the axis, the spacing in per cent, reset. */
const ExplosionSection = observer(function ExplosionSection({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const view = store.viewport.meshExplodeView ?? { amount: 0, axis: 2 as const };
  const on = view.amount > 0;
  return (
    <div className="flex flex-col gap-1" data-testid="explosion-section">
      <div className="flex items-center justify-between gap-2">
        <span className="font-semibold text-ink">{t("cae.display.explosion")}</span>
        <div className="flex items-center gap-2">
          <button type="button" className="text-primary disabled:opacity-50" disabled={!on} onClick={() => store.viewport.setMeshExplode(0, view.axis)}>
            {t("cae.display.explosionReset")}
          </button>
          <Switch size="sm" label={t("cae.display.explosion")} checked={on} onChange={(next) => store.viewport.setMeshExplode(next ? 0.5 : 0, view.axis)} />
        </div>
      </div>
      <div className="flex items-center gap-1" role="group" aria-label={t("cae.display.explosionAxis")}>
        <span className="flex-1">{t("cae.display.explosionAxis")}</span>
        {(["X", "Y", "Z"] as const).map((name, axis) => (
          <button
            key={name}
            type="button"
            aria-pressed={view.axis === axis}
            data-explosion-axis={axis}
            className={`kor-focus-ring rounded-kor border px-2 py-0.5 ${view.axis === axis ? "border-primary bg-primary/15 text-primary" : "border-line text-ink"}`}
            onClick={() => store.viewport.setMeshExplode(view.amount, axis)}
          >
            {name}
          </button>
        ))}
      </div>
      <label className="flex items-center justify-between gap-2">
        <span>{t("cae.display.explosionSpacing")}</span>
        <input type="range" min={0} max={1} step={0.01} value={view.amount} aria-label={t("cae.display.explosionSpacing")} data-testid="explosion-spacing" onChange={(e) => store.viewport.setMeshExplode(Number(e.target.value), view.axis)} />
        <span className="w-9 text-right font-mono">{`${Math.round(view.amount * 100)}%`}</span>
      </label>
      <div className="text-ink-dim">{t("cae.display.explosionHint")}</div>
    </div>
  );
});

/** The display panel's condition-badge filter: mode, categories with their counts, and the note. */
const AnnotationFilterSection = observer(function AnnotationFilterSection({ store, all, currentCategory }: { store: ProjectDetailStore; all: readonly Annotation[]; currentCategory: string | null }) {
  const t = useT();
  const interaction = store.viewport.viewportInteraction;
  const filter = interaction.annotationFilter;
  const counts = annotationCounts(all);
  const modes = [
    ["all", "cae.annotation.mode.all"],
    ["category", "cae.annotation.mode.category"],
    ["selected", "cae.annotation.mode.selected"],
  ] as const;
  return (
    <div className="flex flex-col gap-1" data-testid="annotation-filter">
      <div className="font-semibold text-ink">{t("cae.annotation.display")}</div>
      <div className="flex gap-1" role="group" aria-label={t("cae.annotation.display")}>
        {modes.map(([mode, key]) => (
          <button
            key={mode}
            type="button"
            aria-pressed={filter.mode === mode}
            className={`kor-focus-ring flex-1 rounded-kor border px-1 py-0.5 ${filter.mode === mode ? "border-primary bg-primary/15 text-primary" : "border-line text-ink"}`}
            data-annotation-mode={mode}
            onClick={() => interaction.setAnnotationFilter({ ...filter, mode })}
          >
            {t(key)}
          </button>
        ))}
      </div>
      {CATEGORIES.map((category) => (
        <label key={category} className="flex items-center gap-2" style={{ color: TONE_COLORS[categoryTone(category)] }}>
          <input
            type="checkbox"
            checked={filter.categories[category]}
            data-annotation-category={category}
            onChange={(e) => interaction.setAnnotationFilter({ ...filter, categories: { ...filter.categories, [category]: e.target.checked } })}
          />
          <span className="flex-1">{t(CATEGORY_LABEL_KEYS[category])}</span>
          <span className="font-mono">{counts[category]}</span>
        </label>
      ))}
      <div className="text-ink-dim">{t(filter.mode === "category" && !currentCategory ? "cae.annotation.noCategory" : "cae.annotation.filterHelp")}</div>
    </div>
  );
});
