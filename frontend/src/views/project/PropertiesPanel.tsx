// The properties panel: the editor of the selected tree node with the common
// states (switching, loading, error, nothing selected), the owner line, the
// header, the editing lock while no calculation mesh is ready, and the
// node's issues. Editors that belong to later work are shown empty.
import { observer } from "mobx-react-lite";
import { reaction } from "mobx";
import { lazy, Suspense, useEffect, useRef, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import type { AuthoringDiagnostic } from "../../authoring/authoringChecks";
import { problemTypeEntry } from "../../authoring/physicsCatalog";
import type { TreeNode } from "../../authoring/projectTree";
import { nodeIssues } from "../../authoring/projectTree";
import { simulationDisplayName } from "../../authoring/simulationFields";
import { checkText } from "../../authoring/checkTexts";
import { useT } from "../../i18n/useT";
import { appStore } from "../../stores/appStore";
import { Icon, IconButton, cx } from "../../kit/controls";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { ConfigBlockEditor, ReasonView } from "./ConfigBlockEditor";
import { BUILT_EDITORS, MESH_LOCKED_TYPES, editorFor, type EditorId } from "./editorDispatch";
import { clampDockedWidth, gripKeyResize, type Bounds, type InspectorMode, type ViewportInspector } from "./inspectorLayout";
import { nodeLabel } from "./treeRows";
import { GlobalParametersEditor } from "./GlobalParameters";
import { SaveIndicator } from "./panelKit";

// The result view comes with the viewer's files (the viewport that shows the result loads them too).
const ResultView = lazy(() => import("../../viewer/ResultView"));
// The result panels load with their first use.
const DerivedValuesPanel = lazy(() => import("./DerivedValues").then((m) => ({ default: m.DerivedValuesPanel })));
const DerivedValueView = lazy(() => import("./DerivedValues").then((m) => ({ default: m.DerivedValueView })));
const DerivedViewsPanel = lazy(() => import("./DerivedViews").then((m) => ({ default: m.DerivedViewsPanel })));
const DerivedViewNode = lazy(() => import("./DerivedViews").then((m) => ({ default: m.DerivedViewNode })));
const ResultOutputsOverview = lazy(() => import("./ResultOutputs").then((m) => ({ default: m.ResultOutputsOverview })));
const ResultRequestEditor = lazy(() => import("./ResultOutputs").then((m) => ({ default: m.ResultRequestEditor })));
const ResultDatasetView = lazy(() => import("./ResultSets").then((m) => ({ default: m.ResultDatasetView })));
const GlobalResultView = lazy(() => import("./ResultSets").then((m) => ({ default: m.GlobalResultView })));
// The study, mesh, material and assignment editors too (the largest ones);
// the body waits for them in one Suspense.
const MaterialsOverview = lazy(() => import("./MaterialEditors").then((m) => ({ default: m.MaterialsOverview })));
const MaterialEditor = lazy(() => import("./MaterialEditors").then((m) => ({ default: m.MaterialEditor })));
const AssignmentList = lazy(() => import("./AssignmentEditors").then((m) => ({ default: m.AssignmentList })));
const AssignmentEditor = lazy(() => import("./AssignmentEditors").then((m) => ({ default: m.AssignmentEditor })));
const ProjectDefinitionEditor = lazy(() => import("./StudyPanels").then((m) => ({ default: m.ProjectDefinitionEditor })));
const FormulationPanel = lazy(() => import("./StudyPanels").then((m) => ({ default: m.FormulationPanel })));
const SolverSettingsEditor = lazy(() => import("./StudyPanels").then((m) => ({ default: m.SolverSettingsEditor })));
const CoupledSolverEditor = lazy(() => import("./StudyPanels").then((m) => ({ default: m.CoupledSolverEditor })));
const LoadDomainScope = lazy(() => import("./StudyPanels").then((m) => ({ default: m.LoadDomainScope })));
const CouplingRelations = lazy(() => import("./StudyPanels").then((m) => ({ default: m.CouplingRelations })));
const PhysicsOverview = lazy(() => import("./StudyPanels").then((m) => ({ default: m.PhysicsOverview })));
const GeometrySourceView = lazy(() => import("../../cad/GeometrySourceView"));
const ScanPanels = lazy(() => import("./ScanPanels"));
const JobSummaryView = lazy(() => import("./JobViews").then((m) => ({ default: m.JobSummaryView })));
const CalculationsView = lazy(() => import("./JobViews").then((m) => ({ default: m.CalculationsView })));
const JobLogView = lazy(() => import("./JobViews").then((m) => ({ default: m.JobLogView })));
const JobInputView = lazy(() => import("./JobViews").then((m) => ({ default: m.JobInputView })));
const SimulationGeometryView = lazy(() => import("../../cad/TopologyViews").then((m) => ({ default: m.SimulationGeometryView })));
const TopologyOverview = lazy(() => import("../../cad/TopologyViews").then((m) => ({ default: m.TopologyOverview })));
const TopologyGroupView = lazy(() => import("../../cad/TopologyViews").then((m) => ({ default: m.TopologyGroupView })));
const NamedRegionList = lazy(() => import("../../cad/TopologyViews").then((m) => ({ default: m.NamedRegionList })));
const NamedRegionEditor = lazy(() => import("../../cad/TopologyViews").then((m) => ({ default: m.NamedRegionEditor })));
const MeshPanel = lazy(() => import("./MeshPanel").then((m) => ({ default: m.MeshPanel })));

const GEOMETRY_TYPES = new Set(["geometry", "geometry_source"]);

interface PanelProps {
  mode: InspectorMode;
  dockedWidth: number;
  bounds: Bounds | null;
  nodeType: string | null;
  onDockedWidth: (width: number) => void;
  onBounds: (bounds: Bounds) => void;
  inspector: ViewportInspector;
}

/** Follows the pointer that started a drag until it is released. */
function dragWith(event: ReactPointerEvent<HTMLElement>, move: (dx: number, dy: number) => void): void {
  const element = event.currentTarget;
  const pointer = event.pointerId;
  const x0 = event.clientX;
  const y0 = event.clientY;
  element.setPointerCapture?.(pointer);
  const onMove = (e: PointerEvent) => e.pointerId === pointer && move(e.clientX - x0, e.clientY - y0);
  const end = (e: PointerEvent) => {
    if (e.pointerId !== pointer) return;
    element.removeEventListener("pointermove", onMove);
    element.removeEventListener("pointerup", end);
    element.removeEventListener("pointercancel", end);
  };
  element.addEventListener("pointermove", onMove);
  element.addEventListener("pointerup", end);
  element.addEventListener("pointercancel", end);
}

export const PropertiesPanel = observer(function PropertiesPanel({ mode, dockedWidth, bounds, nodeType, onDockedWidth, onBounds, inspector }: PanelProps) {
  const store = useProjectDetailStore();
  const t = useT();
  const node = store.selectedItem;
  const floating = mode === "floating" && bounds !== null;
  // The evaluation of parameters and constant expressions follows the document while the panel is shown.
  useEffect(() => reaction(() => store.authoring.params, (params) => store.parameterPreview.update(params), { fireImmediately: true }), [store]);
  const style = floating ? { left: bounds.left, top: bounds.top, width: bounds.width, height: bounds.height } : { width: clampDockedWidth(dockedWidth, nodeType) };
  const shell = (content: ReactNode) => (
    <aside
      className={cx(
        "absolute z-10 flex flex-col overflow-hidden border-line bg-surface text-ink",
        floating ? "rounded-kor border shadow-xl" : "bottom-0 left-0 top-0 border-r",
      )}
      style={style}
      data-tour="properties-panel"
      data-testid="properties-panel"
      data-mode={floating ? "floating" : "docked"}
    >
      {content}
      {!floating && (
        <div
          role="separator"
          aria-orientation="vertical"
          aria-label={t("projectDetail.properties.resizePanel")}
          className="absolute bottom-0 right-0 top-0 w-[6px] cursor-col-resize hover:bg-primary/30"
          onPointerDown={(e) => {
            const start = clampDockedWidth(dockedWidth, nodeType);
            dragWith(e, (dx) => onDockedWidth(clampDockedWidth(start + dx, nodeType)));
          }}
        />
      )}
      {floating && (
        <div
          role="button"
          tabIndex={0}
          aria-label={t("projectDetail.properties.resizePanel")}
          className="absolute bottom-0 right-0 h-4 w-4 cursor-se-resize text-ink-faint"
          data-testid="properties-resize-grip"
          onPointerDown={(e) => {
            const start = bounds;
            dragWith(e, (dx, dy) => onBounds({ ...start, width: start.width + dx, height: start.height + dy }));
          }}
          onKeyDown={(e) => {
            const next = gripKeyResize(bounds, e.key, e.shiftKey);
            if (next) {
              e.preventDefault();
              onBounds(next);
            }
          }}
        >
          <Icon name="south_east" className="text-[14px]" />
        </div>
      )}
    </aside>
  );

  if (store.record.simulationSwitching || store.authoring.paramsLoading) {
    return shell(
      <div className="flex flex-1 items-center justify-center p-4 text-sm text-ink-dim" data-testid="properties-state">
        {t(store.record.simulationSwitching ? "projectDetail.workspace.switching" : "projectDetail.properties.loading")}
      </div>,
    );
  }
  if (store.authoring.paramsError) {
    return shell(
      <div className="p-4 text-sm text-warning" role="alert" data-testid="properties-state">
        {store.authoring.paramsError}
      </div>,
    );
  }
  if (!node) {
    return shell(
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center text-sm text-ink-dim" data-testid="properties-state">
        <Icon name="tune" className="text-[28px] text-ink-faint" />
        {t("projectDetail.properties.selectNode")}
      </div>,
    );
  }
  const ownerText = node.id === "geometry-source" || GEOMETRY_TYPES.has(node.type) ? t("projectDetail.workspace.geometries") : simulationDisplayName(store.record.activeSimulation?.name, t("simulation.title"));
  return shell(
    <>
      <div
        className={cx("flex h-8 shrink-0 items-center gap-1 border-b border-line px-3 text-xs text-ink-dim", floating && "cursor-move select-none")}
        title={ownerText}
        data-testid="properties-owner"
        onPointerDown={(e) => {
          if (!floating || (e.target as HTMLElement).closest("button")) return;
          const start = bounds;
          dragWith(e, (dx, dy) => onBounds({ ...start, left: start.left + dx, top: start.top + dy }));
        }}
      >
        <span className="min-w-0 flex-1 truncate">{ownerText}</span>
        {mode !== "docked" && <IconButton icon="dock_to_right" size={24} label={t("projectDetail.properties.panelDock")} onClick={inspector.dock} />}
        {mode !== "floating" && <IconButton icon="open_in_new" size={24} label={t("projectDetail.properties.panelFloat")} onClick={inspector.float} />}
        <IconButton icon="close_fullscreen" size={24} label={t("projectDetail.properties.panelCollapse")} onClick={inspector.collapse} />
      </div>
      <PanelBody store={store} node={node} />
    </>,
  );
});

const COUPLING_LABELS: Record<string, string> = { joule_heating: "projectDetail.coupling.jouleHeating", magnetic_force: "projectDetail.coupling.magneticForce" };

/** A physics' label (its code when it has none). */
function physicsLabel(physics: unknown, t: ReturnType<typeof useT>): string {
  const entry = typeof physics === "string" ? problemTypeEntry(physics) : undefined;
  return entry ? t(entry.labelKey) : String(physics ?? "");
}

/** The header's title and subtitle for a node. */
export function headerText(store: Pick<ProjectDetailStore, "authoring">, node: TreeNode, t: ReturnType<typeof useT>): { title: string; subtitle: string | null } {
  const data = node.data ?? {};
  const plain = (title: string) => ({ title, subtitle: null });
  if (node.type === "material") {
    const material = store.authoring.params?.materials?.[Number(data.materialIndex)];
    if (material) return plain(String(material.name ?? material.id ?? node.label));
  }
  if (data.physicsView === "domain") return plain(t("projectDetail.physicsAuthoring.structuralDomain"));
  if (data.physicsView === "couplings") return plain(t("projectDetail.physicsAuthoring.coupling"));
  if (data.couplingKind) return plain(COUPLING_LABELS[String(data.couplingKind)] ? t(COUPLING_LABELS[String(data.couplingKind)]) : String(data.couplingKind));
  if (node.type === "solver") {
    const physics = data.fieldPhysics ?? store.authoring.params?.model?.problem_type;
    return { title: t("projectDetail.tree.label.problemDescription"), subtitle: physics ? physicsLabel(physics, t) : null };
  }
  if (data.physicsView === "field" && data.physics) return plain(physicsLabel(data.physics, t));
  if (node.type === "assignments" && problemTypeEntry(String(data.physics ?? ""))?.family === "mechanical") {
    if (data.assignmentKind === "boundary") return plain(t("projectDetail.physicsAuthoring.constraints"));
    if (data.assignmentKind === "source") return plain(t("projectDetail.physicsAuthoring.loads"));
  }
  return plain(nodeLabel(node, t));
}

/** The node's issues the panel lists: not those about an unassigned mesh domain. */
export function panelIssues<T extends AuthoringDiagnostic>(node: TreeNode, diagnostics: readonly T[]): T[] {
  return nodeIssues(node, diagnostics).filter((issue) => issue.target?.kind !== "mesh-domain");
}

const PanelBody = observer(function PanelBody({ store, node }: { store: ProjectDetailStore; node: TreeNode }) {
  const t = useT();
  const body = useRef<HTMLDivElement>(null);
  const editor = editorFor(node, store.authoring.params);
  const locked = MESH_LOCKED_TYPES.has(node.type) && !store.calculationMeshReady;
  const data = node.data ?? {};
  const material = node.type === "material" ? store.authoring.params?.materials?.[Number(data.materialIndex)] : null;
  const canDelete = (node.type === "material" && material) || node.type === "assignment";
  const isJobNode = !!data.jobId || node.source === "job-result" || node.type === "run_results";
  const issues = isJobNode || !store.authoring.params || store.authoring.isParamsBlank ? [] : panelIssues(node, store.authoring.validateParams());
  const header = headerText(store, node, t);

  // An issue aimed at this target scrolls the body back to the top (no scope editors yet).
  const focus = store.record.authoringIssueFocus;
  useEffect(() => {
    if (focus && focus.target === store.authoringTarget) body.current?.scrollTo?.({ top: 0 });
  }, [focus, store]);

  return (
    <>
      <div className="flex shrink-0 items-start gap-2 border-b border-line px-3 py-2" data-testid="properties-header">
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-semibold text-ink" data-testid="properties-title">
            {header.title}
          </div>
          {header.subtitle && (
            <div className="truncate text-xs text-ink-dim" data-testid="properties-subtitle">
              {header.subtitle}
            </div>
          )}
          {material?.id && <div className="text-xs text-ink-faint">{`ID: ${material.id}`}</div>}
        </div>
        {!isJobNode && !["job_file", "job_log", "result_view", "result_dataset", "derived_value", "derived_values"].includes(node.type) && <SaveIndicator store={store} />}
        {canDelete && (
          <IconButton
            icon="delete"
            size={24}
            label={t("projectDetail.tree.delete")}
            disabled={locked}
            onClick={() => {
              if (node.type === "material") store.deleteMaterial(Number(data.materialIndex));
              else store.deleteAssignment(String(data.assignmentKind), String(data.assignmentId));
            }}
          />
        )}
      </div>
      <div ref={body} className="min-h-0 flex-1 overflow-y-auto p-3" data-testid="properties-body" data-editor={editor ?? ""}>
        {locked && (
          <div className="mb-3 rounded-kor border border-warning/40 bg-warning/10 p-2 text-xs text-warning" role="status" data-testid="mesh-required">
            <div className="font-semibold">{t(store.calculationMeshReadiness === "missing" ? "mesh.requiredTitle" : "mesh.unavailableTitle")}</div>
            <div>{store.mesh.meshBindingStatus?.error ?? t("mesh.requiredHint")}</div>
          </div>
        )}
        <fieldset disabled={locked} className="min-w-0">
          <Suspense fallback={null}>
            <EditorFor editor={editor} node={node} store={store} />
          </Suspense>
        </fieldset>
        {issues.length > 0 && (
          <div className="mt-4 flex flex-col gap-1" data-testid="properties-issues">
            <div className="text-xs font-semibold text-ink-dim">{t("repair.local")}</div>
            {issues.map((issue, i) => (
              <button
                key={`${issue.path}-${i}`}
                type="button"
                className={cx("rounded-kor border p-2 text-left text-sm", issue.severity === "error" ? "border-danger/40 text-danger" : "border-warning/40 text-warning")}
                onClick={() => store.focusAuthoringIssue(issue.path)}
              >
                {issue.message ? checkText(issue.message, appStore.ui.language) : issue.path}
              </button>
            ))}
          </div>
        )}
      </div>
    </>
  );
});

function EditorFor({ editor, node, store }: { editor: EditorId | null; node: TreeNode; store: ProjectDetailStore }) {
  if (!editor) return null;
  if (!BUILT_EDITORS.has(editor)) return <div data-testid="properties-editor-empty" data-editor={editor} />;
  switch (editor) {
    case "config-block":
      return <ConfigBlockEditor node={node} />;
    case "mesh-panel":
      return <MeshPanel />;
    case "materials-overview":
      return (
        <Suspense fallback={null}>
          <MaterialsOverview />
        </Suspense>
      );
    case "material-editor":
      return (
        <Suspense fallback={null}>
          <MaterialEditor index={Number(node.data?.materialIndex)} />
        </Suspense>
      );
    case "reason":
      return <ReasonView node={node} />;
    case "job-summary":
      return <JobSummaryView />;
    case "calculations":
      return <CalculationsView />;
    case "job-log":
      return <JobLogView node={node} />;
    case "job-input":
      return <JobInputView node={node} />;
    case "result-view":
      return (
        <Suspense fallback={null}>
          <ResultView store={store} node={node} />
        </Suspense>
      );
    case "project-definition":
      return <ProjectDefinitionEditor globalField={(node.data?.globalField as string) ?? null} />;
    case "formulation":
      return <FormulationPanel />;
    case "solver-settings":
      return <SolverSettingsEditor />;
    case "coupled-solver":
      return <CoupledSolverEditor />;
    case "global-parameters":
      return <GlobalParametersEditor parameterId={node.id.startsWith("global-parameter:") ? node.id.slice("global-parameter:".length) : null} />;
    case "structural-domain":
      return <LoadDomainScope />;
    case "coupling-list":
      return <CouplingRelations />;
    case "coupling":
      return <CouplingRelations relationId={node.id} />;
    case "physics-overview":
      return <PhysicsOverview physics={node.data?.physicsView === "field" ? String(node.data?.physics ?? "") : null} />;
    case "assignments":
      return (
        <Suspense fallback={null}>
          <AssignmentList kind={String(node.data?.assignmentKind ?? "boundary")} physics={(node.data?.physics as string) ?? null} />
        </Suspense>
      );
    case "assignment":
      return (
        <Suspense fallback={null}>
          <AssignmentEditor kind={String(node.data?.assignmentKind ?? "boundary")} id={String(node.data?.assignmentId ?? "")} />
        </Suspense>
      );
    case "derived-values":
      return (
        <Suspense fallback={null}>
          <DerivedValuesPanel jobId={String(node.data?.jobId ?? "")} />
        </Suspense>
      );
    case "derived-views":
      return (
        <Suspense fallback={null}>
          <DerivedViewsPanel jobId={String(node.data?.jobId ?? "")} />
        </Suspense>
      );
    case "derived-view-editor":
      return (
        <Suspense fallback={null}>
          <DerivedViewNode node={node} />
        </Suspense>
      );
    case "result-outputs":
      return (
        <Suspense fallback={null}>
          <ResultOutputsOverview />
        </Suspense>
      );
    case "result-request":
      return (
        <Suspense fallback={null}>
          <ResultRequestEditor index={Number(node.data?.requestIndex ?? -1)} />
        </Suspense>
      );
    case "result-dataset":
      return (
        <Suspense fallback={null}>
          <ResultDatasetView node={node} />
        </Suspense>
      );
    case "global-result":
      return (
        <Suspense fallback={null}>
          <GlobalResultView node={node} />
        </Suspense>
      );
    case "geometry-source":
      return <GeometrySourceView store={store} />;
    case "parameter-scan":
      return <ScanPanels store={store} />;
    case "simulation-geometry":
      return <SimulationGeometryView store={store} />;
    case "topology":
      return <TopologyOverview store={store} />;
    case "topology-group":
      return <TopologyGroupView store={store} level={node.data?.entityLevel === "boundary" ? "boundary" : "domain"} />;
    case "selections":
      return <NamedRegionList store={store} />;
    case "selection":
      return <NamedRegionEditor key={String(node.data?.selectionId)} store={store} selectionId={String(node.data?.selectionId ?? "")} />;
    case "derived-value":
      return (
        <Suspense fallback={null}>
          <DerivedValueView jobId={String(node.data?.jobId ?? "")} valueId={String(node.data?.derivedValueId ?? "")} />
        </Suspense>
      );
    default:
      return null;
  }
}
