// The middle of the project page: decides which viewport fills the frame (a
// geometry placeholder, the calculation-mesh notice, or the mesh and result
// viewport, whose toolkit loads with it) and keeps its own notice state.
import { observer } from "mobx-react-lite";
import { lazy, Suspense, useEffect, useMemo, useState } from "react";
import { errorText } from "../../api/client";
import { useT } from "../../i18n/useT";
import { Button, Spinner } from "../../kit/controls";
import { cadGeometryPreviewUrl, hasCadGeometry } from "../../stores/cadAssemblyOps";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { useViewportInspector } from "./ProjectViewportFrame";

const ResultViewport = lazy(() => import("../../viewer/ResultViewport"));
type CadGeometryModule = typeof import("../../cad/CadGeometryView");
let cadGeometryModule: CadGeometryModule | null = null;
const loadCadGeometryView = () => import("../../cad/CadGeometryView").then((m) => (cadGeometryModule = m));
const GeometryEditorWorkspace = lazy(() => import("../../cad/editor/GeometryEditorWorkspace"));
const ViewportControlRegion = lazy(() => import("./ViewportControlRegion"));

// The fitted model keeps clear of the colour legend at the right and of the docked properties panel.
const CAMERA_INSETS = { left: 16, top: 16, right: 112, bottom: 16 };

/** The docked panel's width; 0 outside the viewport frame. */
function useCameraLeftInset(): number {
  try {
    return useViewportInspector().cameraLeftInset;
  } catch {
    return 0;
  }
}

export type ViewportChoice = "geometry-editor" | "cad-assembly" | "geometry-placeholder" | "mesh-notice" | "result";

const GEOMETRY_ITEMS = new Set(["simulation_geometry", "geometry", "geometry_source", "topology", "topology_group", "selections", "selection"]);

/** Geometry items are selected, or the mesh configuration picks refinement targets. */
function geometryMode(store: ProjectDetailStore): boolean {
  const selected = store.selectedItem;
  if (store.viewport.testVtkUrl || selected === null) return false;
  return GEOMETRY_ITEMS.has(selected.type) || (selected.type === "mesh" && store.viewport.viewportPickSession?.target.kind === "mesh-refinement");
}

/** The viewport the store calls for, first match wins. */
export function viewportChoice(store: ProjectDetailStore): ViewportChoice {
  if (store.cadEditor?.isOpen) return "geometry-editor";
  const selected = store.selectedItem;
  // Without an assembly view the CAD viewport draws the geometry's preview, when it has one.
  if (geometryMode(store)) return store.cad.cadAssembly?.view_id || cadGeometryPreviewUrl(store) ? "cad-assembly" : "geometry-placeholder";
  const selectedJob = selected?.data?.jobId ?? (selected?.type === "job" ? selected.id : null);
  if (!store.viewport.testVtkUrl && !selectedJob && !store.jobs.activeResultJobId && !store.viewport.previewMeshGenerationId && store.calculationMeshReadiness !== "ready") return "mesh-notice";
  return "result";
}

/**
 * The CAD geometry view, drawn in the same commit as the click once its chunk
 * is loaded (a lazy component would suspend for one pass): the assembly
 * viewport's effects then run before the host's, so its manifest requests go
 * out before the assembly is made sure of. A failed load reaches the error
 * boundary, as a lazy component's would.
 */
function CadGeometrySlot({ store, leftInset }: { store: ProjectDetailStore; leftInset: number }) {
  const t = useT();
  const [loaded, setLoaded] = useState<{ module: CadGeometryModule | null; error?: unknown }>({ module: cadGeometryModule });
  useEffect(() => {
    if (!loaded.module) void loadCadGeometryView().then((module) => setLoaded({ module }), (error) => setLoaded({ module: null, error }));
  }, [loaded.module]);
  if (loaded.error) throw loaded.error;
  if (!loaded.module) return <Spinner size={16} label={t("projectDetail.authored.topology.assemblyLoading")} />;
  const View = loaded.module.default;
  return <View store={store} leftInset={leftInset} />;
}

const CalculationMeshNotice = observer(function CalculationMeshNotice({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const state = store.calculationMeshReadiness;
  const [retrying, setRetrying] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // Centred in the part of the viewport the docked panel leaves free.
  const leftInset = useCameraLeftInset();
  const simulationId = store.record.activeSimulationId;
  useEffect(() => setFailure(null), [simulationId]);
  const generations = store.mesh.projectAssets?.mesh?.generations ?? [];
  const hasGeometry = Boolean(store.record.activeSimulation?.geometry_id);
  const selectLabel = generations.length > 0 ? t("projectDetail.workspace.selectMesh") : hasGeometry ? t("mesh.configureAndGenerate") : t("projectDetail.properties.uploadMesh");
  const retry = async () => {
    setRetrying(true);
    try {
      await store.reloadSimulationContext();
      setFailure(null);
    } catch (error) {
      if (store.record.activeSimulationId === simulationId) setFailure(errorText(error));
    } finally {
      setRetrying(false);
    }
  };
  return (
    <div
      className="flex h-full items-center justify-center p-6"
      style={{ paddingLeft: 24 + leftInset }}
      data-testid="viewport-mesh-notice"
      data-state={state}
    >
      <aside className="kor-card max-w-md p-5 shadow-panel" role={failure || state === "unavailable" ? "alert" : "status"}>
        <div className="text-base font-semibold text-ink">{t(state === "missing" ? "mesh.requiredTitle" : "mesh.unavailableTitle")}</div>
        <p className="mt-2 text-sm text-ink-dim">{failure ?? t("mesh.requiredHint")}</p>
        <div className="mt-3 flex gap-2">
          {state === "unavailable" && (
            <Button icon="refresh" disabled={retrying} busy={retrying} onClick={() => void retry()} data-testid="mesh-notice-retry">
              {t("common.retry")}
            </Button>
          )}
          <Button variant="ghost" disabled={retrying} onClick={() => store.selectWorkflowStep("mesh")}>
            {selectLabel}
          </Button>
        </div>
      </aside>
    </div>
  );
});

const GeometryPlaceholder = observer(function GeometryPlaceholder({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const geometry = store.record.activeSimulation?.geometry_id || (store.record.geometryLibrary?.items?.length ?? 0) > 0;
  const error = store.cad.cadAssemblyError;
  const text = geometry ? (error ?? t("projectDetail.workspace.loadingGeometryModel")) : t("projectDetail.workspace.noGeometry");
  // Centred in the part of the viewport the docked panel leaves free.
  const leftInset = useCameraLeftInset();
  return (
    <div className="flex h-full items-center justify-center p-6" style={{ paddingLeft: 24 + leftInset }} data-testid="viewport-geometry-placeholder" role={geometry && error ? "alert" : undefined}>
      <div className="max-w-md text-center text-sm text-ink-dim">
        <p>{text}</p>
        {geometry && error && (
          <Button className="mt-3" icon="refresh" onClick={() => void store.loadCadAssembly({ ensure: true })}>
            {t("common.retry")}
          </Button>
        )}
      </div>
    </div>
  );
});

export const WorkspaceViewportHost = observer(function WorkspaceViewportHost() {
  const store = useProjectDetailStore();
  const t = useT();
  const choice = viewportChoice(store);
  const leftInset = useCameraLeftInset();
  // In geometry mode the assembly of the shown geometry is made sure of, again for another simulation or geometry generation.
  const inGeometry = geometryMode(store) && !!store.record.geometryLibrary?.items?.length;
  const generation = store.record.activeSimulation?.geometry?.generation ?? store.record.geometryLibrary?.active_id ?? null;
  useEffect(() => {
    if (inGeometry) void store.loadCadAssembly({ ensure: true });
  }, [store, inGeometry, store.record.activeSimulationId, generation]);
  // The assembly viewport's toolkit loads once a CAD geometry exists, not on the click that shows it.
  const cadReachable = hasCadGeometry(store);
  useEffect(() => {
    if (cadReachable) void loadCadGeometryView().catch(() => {});
  }, [cadReachable]);
  const insets = useMemo(() => ({ ...CAMERA_INSETS, left: CAMERA_INSETS.left + leftInset }), [leftInset]);
  return (
    <div className="relative h-full w-full bg-canvas" data-testid="viewport-area" data-tour="viewer" data-viewport={choice}>
      {choice === "geometry-editor" && store.cadEditor && (
        <Suspense fallback={<Spinner size={16} label={t("cae.viewport.loading")} />}>
          <GeometryEditorWorkspace editor={store.cadEditor} projectName={String(store.record.project?.name ?? "")} />
        </Suspense>
      )}
      {choice === "geometry-placeholder" && <GeometryPlaceholder store={store} />}
      {choice === "cad-assembly" && <CadGeometrySlot store={store} leftInset={leftInset} />}
      {choice === "mesh-notice" && <CalculationMeshNotice key={store.record.activeSimulationId ?? "none"} store={store} />}
      {choice === "result" && (
        <Suspense
          fallback={
            <div className="flex h-full items-center justify-center">
              <Spinner size={16} label={t("cae.viewport.loading")} />
            </div>
          }
        >
          <ResultViewport store={store} cameraInsets={insets} />
        </Suspense>
      )}
      {choice === "result" && (
        <Suspense fallback={null}>
          <ViewportControlRegion store={store} />
        </Suspense>
      )}
    </div>
  );
});
