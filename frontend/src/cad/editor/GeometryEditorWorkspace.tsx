// The geometry editor workspace: the frame around the edit view while CAD
// geometry is edited. Header (back, save, undo, redo, export), the tool
// ribbon, the model structure at the left (bodies, feature history, named
// regions), the properties at the right (object properties, the operation
// form, the geometry check) and the footer hints. Every action goes to the
// editor store; this view keeps only its own view state.
import { observer } from "mobx-react-lite";
import { useEffect, useMemo, useRef, useState } from "react";
import { useT } from "../../i18n/useT";
import type { Translator } from "../../i18n/translate";
import { compareNames, displayName } from "../displayNames";
import { isKindLabel, kindLabel, KINDS, TOOL_GROUPS_2D, TOOL_GROUPS_3D, toolGroupTitle, toolHint, type Json } from "../featureCatalog";
import CadEditView, { type EditViewController } from "./CadEditView";
import type { CadEditorStore, SelectionRef } from "./CadEditorStore";
import { OperationForm, TransformCard } from "./OperationForm";
import { PlanarDrawLayer } from "./PlanarDrawLayer";
import { EditOrientationCube } from "./EditOrientationCube";
import { entityListNotes } from "./entityNotes";
import { ruleText } from "./drawTexts";
import { ws, WS, type WorkspaceText } from "./workspaceTexts";
import type { DrawTool } from "../sketchGeometry";

const BOOLEAN_KINDS = new Set(["union", "subtract", "subtract_keep_tool", "intersect"]);
const FREE_KINDS = new Set(["preset", "box", "cylinder", "sphere", "extrude", "planar_face"]);
const PAGE = 100;
const DRAW_TOOLS: [DrawTool, WorkspaceText][] = [
  ["rectangle", "rectangle"],
  ["circle", "circle"],
  ["polygon", "polygon"],
  ["outline", "linesArcs"],
];

/** The shown name of a body: generated and operation-default names count as unnamed. */
export function bodyDisplayName(body: Json, index: number, operations: Json[], t: Translator): string {
  const op = operations.find((o) => o.id === body.id);
  const name = op && op.target && (isKindLabel(body.name, op.kind) || body.name === op.kind) ? "" : body.name;
  return displayName(name, "body", index + 1, t);
}

// Catalog icons the icon font lacks.
const ICON_FALLBACK: Record<string, string> = { extrude: "upload" };

const button = "whitespace-nowrap rounded border border-line px-2 py-1 text-xs text-ink hover:bg-primary/10 disabled:cursor-not-allowed disabled:opacity-40";
const primary = "rounded bg-primary px-2 py-1 text-xs text-white disabled:cursor-not-allowed disabled:opacity-40";

export interface GeometryEditorWorkspaceProps {
  editor: CadEditorStore;
  projectName?: string;
}

export const GeometryEditorWorkspace = observer(function GeometryEditorWorkspace({ editor, projectName }: GeometryEditorWorkspaceProps) {
  const t = useT();
  const root = useRef<HTMLDivElement>(null);
  const [confirmLeave, setConfirmLeave] = useState(false);
  const [format, setFormat] = useState("step");
  const [deviation, setDeviation] = useState("0.1");
  const [checkOpen, setCheckOpen] = useState(false);
  const [tab, setTab] = useState<"structure" | "regions">("structure");
  const [reference, setReference] = useState({ axes: true, grid: true });
  const controller = useRef<EditViewController | null>(null);
  const [viewController, setViewController] = useState<EditViewController | null>(null);
  const planar = editor.isPlanar;
  const draft = editor.activeDraft;
  const regionsTab = tab === "regions";
  const scene = editor.scene;
  const model: Json[] = scene.model?.bodies ?? [];
  const previewBodies: Json[] = editor.preview?.bodies ?? [];
  const names = useMemo(() => new Map(model.map((b, i) => [b.id, bodyDisplayName(b, i, editor.operations, t)])), [model, editor.operations, t]);

  const back = () => {
    if (editor.hasUnsavedChanges) setConfirmLeave(true);
    else editor.close();
  };
  const canUndo = !regionsTab && !editor.busy && editor.canFinishOperation && (!!draft || editor.canUndoOperation);
  const canRedo = !regionsTab && !editor.busy && !draft && editor.canRedoOperation;
  const undo = () => (draft ? editor.cancelOperation() : editor.undoOperation());
  const canSaveNow = editor.canSave && (regionsTab || editor.dirty || !!editor.refreshError || editor.draftChanged);
  const deviationOk = format !== "stl" || Number(deviation) > 0;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!editor.isOpen || event.isComposing || event.altKey || !(event.ctrlKey || event.metaKey)) return;
      const focus = document.activeElement;
      if (focus && focus !== document.body && !root.current?.contains(focus)) return;
      const typing = focus instanceof HTMLInputElement || focus instanceof HTMLTextAreaElement || focus instanceof HTMLSelectElement;
      const key = event.key.toLowerCase();
      if (key === "s") {
        event.preventDefault();
        if (!event.repeat) void editor.save();
      } else if (event.key === "Enter" && !regionsTab) {
        event.preventDefault();
        editor.applyOperation();
      } else if ((key === "z" || key === "y") && !typing && !regionsTab && !event.repeat) {
        event.preventDefault();
        if (key === "y" || event.shiftKey) canRedo && editor.redoOperation();
        else if (canUndo) undo();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const toolReason = (kind: string): string | null => {
    if (regionsTab) return ws("goBackModelStructureEdit");
    if (editor.busy || !editor.document) return ws("loadingOrComputing");
    if (!editor.canFinishOperation) return ws("finishCurrentParametersOrCancel");
    if (BOOLEAN_KINDS.has(kind) && previewBodies.length < 2) return planar ? ws("needsAtLeastTwoRegions") : ws("needsAtLeastTwoBodies");
    if (!FREE_KINDS.has(kind) && previewBodies.length === 0) return planar ? ws("createRegionFirst") : ws("createOrImportBodyFirst");
    return null;
  };
  const groups = planar ? TOOL_GROUPS_2D : TOOL_GROUPS_3D;
  const switchTab = (next: "structure" | "regions") => {
    if (next === tab || !editor.finishOperation()) return;
    if (editor.regionPicking) editor.toggleRegionPicking();
    if (next === "structure") editor.selectRegion(null);
    setTab(next);
  };
  const selected = editor.selection && !draft ? model.find((b) => b.id === editor.selection!.bodyId) : null;
  const transformDraft = draft && (draft.kind === "translate" || draft.kind === "rotate") && !editor.topologyRepair && !editor.refreshError ? draft : null;
  const viewScene = useMemo(() => (regionsTab ? { ...scene, contextActions: [] } : scene), [scene, regionsTab]);
  // One line under the view (cut when longer), so that a tool's hint never resizes the view.
  const viewHint = draft ? toolHint(draft.kind) : planar ? ws("planarNavigationHint") : ws("navigationHint");
  const producing = selected ? editor.operations.findIndex((op) => op.id === selected.id) : -1;
  const title = planar ? ws("planarGeometryEditing") : ws("geometryEditing");

  return (
    <div ref={root} className="absolute inset-0 z-30 flex flex-col bg-canvas" data-testid="geometry-editor" data-busy={editor.busy} data-dirty={editor.dirty}>
      {/* Header */}
      {/* Header and status line keep one line each whatever they say: the view below never moves.
          On a narrow window or a language with longer labels the title gives way, never the buttons. */}
      <header className="flex shrink-0 items-center gap-2 overflow-hidden whitespace-nowrap bg-surface px-3 py-2 text-xs">
        <button type="button" className={button} onClick={back}>
          {ws("backProject")}
        </button>
        <span className="min-w-0 truncate text-sm font-semibold text-ink" title={title} data-testid="cad-editor-title">
          {title}
        </span>
        <span className="rounded bg-primary/10 px-1.5 text-primary">{ws("modelling")}</span>
        <span className="text-ink-dim" data-testid="cad-editor-version">{WS.version(editor.document?.version ?? 0)}</span>
        {projectName && <span className="min-w-0 shrink truncate text-ink-faint">{projectName}</span>}
        <span className="flex-1" />
        <button type="button" className={button} disabled={!canUndo} onClick={undo} title="Ctrl+Z">
          {ws("undo")}
        </button>
        <button type="button" className={button} disabled={!canRedo} onClick={() => editor.redoOperation()} title="Ctrl+Y">
          {ws("redo")}
        </button>
        <select className="rounded border border-line bg-surface px-1 py-1" value={format} onChange={(e) => setFormat(e.target.value)} aria-label={ws("exportFormat")}>
          <option value="step">STEP</option>
          <option value="iges">IGES</option>
          <option value="brep">BREP</option>
          <option value="stl">STL</option>
        </select>
        {format === "stl" && (
          <label className="flex items-center gap-1">
            {ws("surfaceDeviation")}
            <input className="w-16 rounded border border-line px-1 py-0.5" type="number" min={0} step={0.01} value={deviation} onChange={(e) => setDeviation(e.target.value)} />
            mm
          </label>
        )}
        <button type="button" className={button} disabled={!editor.canExport || !deviationOk} title={ws("exportHint")} onClick={() => void editor.exportModel(format, Number(deviation))}>
          {ws("exportModel")}
        </button>
        <button type="button" className={primary} disabled={!canSaveNow} onClick={() => void editor.save()} title="Ctrl+S" data-testid="cad-editor-save">
          {editor.refreshError && !editor.dirty ? ws("retryRefresh") : ws("save")}
        </button>
        <button type="button" className={button} disabled={editor.hasUnsavedChanges && !editor.canSave} onClick={() => (editor.hasUnsavedChanges ? void editor.saveAndReturn() : editor.close())}>
          {ws("saveGoBack")}
        </button>
      </header>
      <div className={`shrink-0 truncate border-b border-line bg-surface px-3 pb-1 text-xs ${editor.dirty ? "text-warning" : "text-ink-dim"}`} title={editor.statusText} data-testid="cad-editor-status">
        {editor.statusText || "\u00a0"}
      </div>
      {editor.exportMessage && <div className="shrink-0 border-b border-line bg-surface px-3 py-1 text-xs text-ink-dim">{editor.exportMessage}</div>}
      {/* Ribbon */}
      <div className="flex shrink-0 gap-3 overflow-x-auto border-b border-line bg-surface px-3 py-1.5" role="toolbar" aria-label={ws("modellingTools")} data-testid="cad-tool-ribbon">
        {planar && (
          <div className="flex flex-col gap-0.5">
            <div className="text-[10px] text-ink-faint">{ws("drawCanvas")}</div>
            <div className="flex gap-1">
              {DRAW_TOOLS.map(([tool, label]) => (
                <button
                  key={tool}
                  type="button"
                  className={button}
                  aria-pressed={draft?.kind === "planar_face" && editor.planarDrawTool === tool}
                  disabled={regionsTab || editor.busy || !editor.document}
                  onClick={() => {
                    setCheckOpen(false);
                    editor.startPlanarDraw(tool);
                  }}
                >
                  {ws(label)}
                </button>
              ))}
            </div>
          </div>
        )}
        {groups.map((group) => (
          <div key={group.title} className="flex flex-col gap-0.5">
            <div className="text-[10px] text-ink-faint">{toolGroupTitle(group.title)}</div>
            <div className="flex gap-1">
              {group.kinds.map((kind) => {
                const reason = toolReason(kind);
                const label = planar && kind === "delete_body" ? ws("deleteRegion") : kindLabel(kind);
                return (
                  <button
                    key={kind}
                    type="button"
                    className={`${button} flex items-center gap-1 ${draft?.kind === kind ? "border-primary bg-primary/10" : ""}`}
                    disabled={!!reason}
                    title={reason ?? toolHint(kind)}
                    data-tool={kind}
                    onClick={() => {
                      setCheckOpen(false);
                      editor.startOperation(kind);
                    }}
                  >
                    <span className="material-symbols-outlined text-[16px] leading-none" aria-hidden>
                      {ICON_FALLBACK[KINDS[kind]?.icon ?? ""] ?? KINDS[kind]?.icon}
                    </span>
                    {label}
                  </button>
                );
              })}
            </div>
          </div>
        ))}
      </div>
      <div className="flex min-h-0 flex-1">
        {/* Model structure */}
        <aside className="flex w-64 shrink-0 flex-col border-r border-line bg-surface text-xs" data-testid="cad-model-structure">
          <div className="flex items-center justify-between border-b border-line px-3 py-2">
            <span className="font-semibold text-ink">{ws("modelStructure")}</span>
            <span className="text-ink-dim">{WS.bodyCount(previewBodies.length, planar)}</span>
          </div>
          <div className="flex border-b border-line" role="tablist">
            {(["structure", "regions"] as const).map((id) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                className={`flex-1 px-2 py-1.5 ${tab === id ? "border-b-2 border-primary font-semibold text-ink" : "text-ink-dim"}`}
                disabled={editor.busy || !editor.canFinishOperation}
                title={!editor.canFinishOperation ? ws("confirmOrCancelCurrentGeometry") : undefined}
                onClick={() => switchTab(id)}
              >
                {id === "structure" ? t("projectDetail.authored.topology.structureTitle") : `${t("projectDetail.authored.selection.title")} (${editor.regions.length})`}
              </button>
            ))}
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto p-2">
            {regionsTab ? <RegionList editor={editor} names={names} /> : <EntityList editor={editor} model={model} names={names} controller={controller} />}
            {!regionsTab && (
              <div className="mt-3">
                <div className="mb-1 font-semibold text-ink-dim">{WS.history(editor.operations.length)}</div>
                {editor.operations.length === 0 && <div className="text-ink-faint">{t("geometryTree.emptyHistory")}</div>}
                <ol className="flex flex-col gap-0.5" data-testid="cad-feature-history">
                  {editor.operations.map((op, i) => {
                    const produced = previewBodies.find((b) => b.id === op.id);
                    const shown = produced ? names.get(produced.id) : null;
                    return (
                      <li key={op.id} className={`flex items-center gap-1 rounded px-1 py-0.5 ${draft?.id === op.id ? "bg-primary/10" : "hover:bg-primary/5"}`}>
                        <button type="button" className="min-w-0 flex-1 truncate text-left" disabled={editor.busy} onClick={() => void editor.editOperation(i)}>
                          {`${i + 1}. ${kindLabel(op.kind)}${shown && shown !== kindLabel(op.kind) ? ` · ${shown}` : ""}`}
                        </button>
                        <button
                          type="button"
                          className="text-ink-faint hover:text-danger"
                          aria-label={WS.removeFeature(i + 1)}
                          disabled={editor.busy}
                          onClick={() => {
                            if (editor.finishOperation()) void editor.removeFeature(i);
                          }}
                        >
                          ×
                        </button>
                      </li>
                    );
                  })}
                </ol>
              </div>
            )}
          </div>
          <div className="border-t border-line px-3 py-1 text-ink-faint">{WS.clickHint(planar)}</div>
        </aside>
        {/* Model region */}
        <main className="flex min-w-0 flex-1 flex-col">
          <div className="flex shrink-0 items-center gap-2 border-b border-line bg-surface px-3 py-1 text-xs">
            {regionsTab ? (
              <span className="text-ink-dim">
                {editor.selectedRegion ? `${editor.selectedRegion.name} · ${editor.regionPicking ? ws("clickModelAddOrRemove") : ws("pickMembersToStart")}` : ws("namedRegionsEmptyHint")}
              </span>
            ) : (
              <>
                <span className="text-ink-dim">{WS.filter(editor.filter, planar)}</span>
                {draft && (
                  <span className="text-ink">
                    {kindLabel(draft.kind) + ((draft.edges ?? []).length ? WS.edgesPicked(draft.edges.length) : (draft.faces ?? []).length ? WS.facesPicked(draft.faces.length) : "")}
                  </span>
                )}
                {editor.selection && <span className="text-ink">{`${names.get(editor.selection.bodyId) ?? editor.selection.bodyId}${editor.selection.kind !== "body" ? ` · ${WS.entity(editor.selection.kind, editor.selection.entityId)}` : ""}`}</span>}
                {editor.usesInput && <span className="text-ink-dim">{ws("featureInputPreview")}</span>}
              </>
            )}
            <span className="flex-1" />
            {!regionsTab && (
              <button
                type="button"
                className={button}
                aria-pressed={checkOpen}
                onClick={() => {
                  if (editor.finishOperation()) setCheckOpen(!checkOpen);
                }}
              >
                {ws("geometryCheck")}
              </button>
            )}
            <button type="button" className={button} aria-pressed={reference.axes} title={ws("axesTitle")} onClick={() => setReference({ ...reference, axes: !reference.axes })}>
              {ws("axes")}
            </button>
            <button type="button" className={button} aria-pressed={reference.grid} title={ws("gridTitle")} onClick={() => setReference({ ...reference, grid: !reference.grid })}>
              {ws("grid")}
            </button>
          </div>
          <div className="relative min-h-0 flex-1">
            <CadEditView
              scene={viewScene}
              planar={planar}
              referenceDisplay={reference}
              onEvent={(event) => editor.onViewEvent(event)}
              onFilterChange={(f) => editor.setFilter(f)}
              onController={(c) => {
                controller.current = c;
                setViewController(c);
                editor.setController(c);
              }}
            />
            {planar && draft?.kind === "planar_face" && editor.planarDrawTool && !regionsTab && (
              <PlanarDrawLayer key={draft.id} editor={editor} tool={editor.planarDrawTool as DrawTool} controller={viewController} />
            )}
            {planar && (
              <button type="button" className={`${button} absolute right-3 top-3 z-20 bg-surface`} onClick={() => controller.current?.fit(null)}>
                {ws("fitPlanarRegions")}
              </button>
            )}
            {!planar && !transformDraft && viewController && <EditOrientationCube controller={viewController} />}
            {transformDraft && <TransformCard editor={editor} draft={transformDraft} targetName={transformDraft.target ? (names.get(transformDraft.target) ?? names.get(transformDraft.id) ?? null) : null} />}
            {draft && BOOLEAN_KINDS.has(draft.kind) && (
              <div className="absolute bottom-3 left-3 flex gap-2 rounded bg-surface/90 px-2 py-1 text-xs shadow-panel">
                <span style={{ color: "#3b82f6" }}>{ws("mainBodyLegend")}</span>
                <span style={{ color: "#f59e0b" }}>{ws("toolBodyLegend")}</span>
                <span style={{ color: "#20bdb5" }}>{ws("keptResultLegend")}</span>
                <span className="text-ink-dim">{ws("seeThroughShapesInputBodies")}</span>
              </div>
            )}
            {previewBodies.length === 0 && !editor.busy && !draft && (
              <div className="pointer-events-none absolute inset-0 flex items-center justify-center">
                <div className="kor-card max-w-sm p-4 text-center text-xs text-ink-dim shadow-panel">
                  <div className="mb-1 text-sm font-semibold text-ink">{planar ? ws("startFromPlanarRegion") : ws("startFromSolid")}</div>
                  <div>{planar ? ws("planarEmptyHint") : ws("emptyHintStart")}</div>
                  <div>{ws("emptyHintEnd")}</div>
                </div>
              </div>
            )}
          </div>
          <div className="flex shrink-0 items-center justify-between gap-3 whitespace-nowrap border-t border-line bg-surface px-3 py-1 text-xs text-ink-dim">
            <span className="min-w-0 truncate" title={viewHint}>
              {viewHint}
            </span>
            <span className="shrink-0">mm / °</span>
          </div>
        </main>
        {/* Properties */}
        {!transformDraft && (
          <aside className="flex w-72 shrink-0 flex-col border-l border-line bg-surface text-xs" data-testid="cad-properties">
            <div className="flex items-center justify-between border-b border-line px-3 py-2">
              <span className="font-semibold text-ink">{regionsTab ? ws("namedRegionProperties") : draft ? ws("operationParameters") : checkOpen ? ws("geometryCheck") : ws("objectProperties")}</span>
              {draft && !regionsTab && (
                <button type="button" className="text-ink-dim hover:text-ink" aria-label={ws("closeCurrentTool")} onClick={() => editor.cancelOperation()}>
                  ×
                </button>
              )}
            </div>
            <div className="min-h-0 flex-1 overflow-y-auto p-3">
              {regionsTab ? (
                <RegionInspector editor={editor} names={names} />
              ) : draft ? (
                <OperationForm key={`${draft.id}:${draft.kind}:${draft.preset ?? ""}`} editor={editor} operation={draft} />
              ) : checkOpen ? (
                <GeometryCheck editor={editor} names={names} selectedName={selected ? (names.get(selected.id) ?? null) : null} />
              ) : selected ? (
                <div className="flex flex-col gap-2">
                  <div className="text-sm font-semibold text-ink">{names.get(selected.id)}</div>
                  {planar ? (
                    <div>{WS.area(Number(selected.area ?? 0).toFixed(3))}</div>
                  ) : (
                    <div>{WS.volume(Number(selected.volume ?? 0).toFixed(3))}</div>
                  )}
                  <div>{WS.facesEdges((selected.faces ?? []).length, (selected.edges ?? []).length)}</div>
                  <button type="button" className={button} onClick={() => controller.current?.focus({ sceneKey: scene.key, bodyId: selected.id, kind: "body" })}>
                    {ws("focusSelectedObject")}
                  </button>
                  {producing >= 0 && (
                    <button type="button" className={button} onClick={() => void editor.editOperation(producing)}>
                      {ws("editFeatureThatMadeIt")}
                    </button>
                  )}
                </div>
              ) : (
                <div className="text-ink-dim">
                  <div className="font-semibold text-ink">{ws("chooseObjectOrModellingTool")}</div>
                  <div>{ws("propertiesEmptyHint")}</div>
                </div>
              )}
              {editor.error && (
                <div className="mt-3 rounded border border-danger/40 bg-danger/10 p-2 text-danger" role="alert" data-testid="cad-editor-error">
                  <div>{ruleText(editor.error)}</div>
                  {draft && !editor.retrySave && !editor.topologyRepair && (
                    <>
                      <div>{editor.edgeOperation ? ws("edgeOperationFailedHint") : ws("operationFailedHint")}</div>
                      <button type="button" className={`${button} mt-1`} onClick={() => void editor.previewDraft()}>
                        {ws("retryComputation")}
                      </button>
                    </>
                  )}
                  {editor.topologyRepair && !editor.topologyRepair.active && (
                    <button type="button" className={`${button} mt-1`} disabled={editor.busy} onClick={() => void editor.beginTopologyRepair()}>
                      {ws("repairOneByOne")}
                    </button>
                  )}
                </div>
              )}
              {editor.refreshError && (
                <div className="mt-3 rounded border border-warning/40 bg-warning/10 p-2 text-warning" role="alert">
                  {WS.refreshFailed(editor.refreshError, editor.dirty)}
                </div>
              )}
            </div>
            <div className="flex flex-col gap-1 border-t border-line px-3 py-2 text-ink-dim">
              {draft && !regionsTab ? (
                <>
                  <div className={editor.error ? "text-danger" : ""}>{editor.statusText}</div>
                  <div>{editor.topologyRepair?.active ? ws("confirmCurrentReferenceThenGo") : editor.canApply ? ws("previewUpToDate") : ws("onceObjectsParametersChosenPreview")}</div>
                  <div>{WS.escape(draft.kind === "translate" || draft.kind === "rotate")}</div>
                  <div className="flex gap-2">
                    {editor.canCancelEvaluation && (
                      <button type="button" className={button} onClick={() => editor.cancelEvaluation()}>
                        {ws("cancelComputation")}
                      </button>
                    )}
                    <button type="button" className={button} onClick={() => editor.cancelOperation()}>
                      {ws("cancel")}
                    </button>
                    {editor.topologyRepair?.active && (
                      <button type="button" className={primary} disabled={!editor.canApply} title="Ctrl+Enter" onClick={() => editor.applyOperation()}>
                        {ws("confirmNewChoiceGo")}
                      </button>
                    )}
                  </div>
                </>
              ) : (
                <div>{regionsTab ? ws("regionsSaveHint") : ws("shortcutsHint")}</div>
              )}
            </div>
          </aside>
        )}
      </div>
      {confirmLeave && (
        <div className="absolute inset-0 z-40 flex items-center justify-center bg-ink/30" role="dialog" aria-modal="true" aria-label={ws("discardUnsavedGeometryChanges")}>
          <div className="kor-card max-w-sm p-4 text-sm shadow-panel">
            <div className="font-semibold text-ink">{ws("discardUnsavedGeometryChanges")}</div>
            <p className="mt-2 text-xs text-ink-dim">{ws("leaveDiscardNote")}</p>
            <div className="mt-3 flex justify-end gap-2">
              <button
                type="button"
                className={button}
                onClick={() => {
                  setConfirmLeave(false);
                  editor.close();
                }}
              >
                {ws("discardChangesGoBack")}
              </button>
              <button type="button" className={primary} onClick={() => setConfirmLeave(false)}>
                {ws("keepEditing")}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
});

export const EntityList = observer(function EntityList({ editor, model, names, controller }: { editor: CadEditorStore; model: Json[]; names: Map<string, string>; controller: { current: EditViewController | null } }) {
  const t = useT();
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(0);
  // Expanded bodies (their id) and entity groups ("faces:" or "edges:" and the body id).
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const key = editor.scene.key;
  useEffect(() => setExpanded(new Set()), [key]);
  const sorted = useMemo(() => [...model].sort((a, b) => compareNames(names.get(a.id) ?? "", names.get(b.id) ?? "")), [model, names]);
  const notes = useMemo(() => entityListNotes(editor.scene.model), [editor.scene.model]);
  const query = search.trim().toLowerCase();
  const matches = query ? sorted.filter((b) => (names.get(b.id) ?? "").toLowerCase().includes(query) || String(b.name ?? "").toLowerCase().includes(query)) : sorted;
  const selection = editor.selection;
  const selectedId = selection?.bodyId;
  const selectedEntity = selection && selection.kind !== "body" ? `${selection.kind}:${selection.bodyId}:${selection.entityId}` : null;
  const list = useRef<HTMLDivElement>(null);
  // A selection made elsewhere: its page, its body and group opened, the search cleared, the row in view.
  useEffect(() => {
    if (!selectedId) return;
    const i = sorted.findIndex((b) => b.id === selectedId);
    if (i < 0) return;
    setSearch("");
    setPage(Math.floor(i / PAGE));
    if (selection?.kind !== "body") setExpanded((open) => new Set([...open, selectedId, `${selection!.kind === "face" ? "faces" : "edges"}:${selectedId}`]));
    requestAnimationFrame(() => list.current?.querySelector<HTMLElement>('[data-selected="true"]')?.scrollIntoView?.({ block: "nearest" }));
  }, [selectedId, selectedEntity]);
  const shown = matches.slice(page * PAGE, page * PAGE + PAGE);
  const select = (ref: Json) => editor.select({ sceneKey: key, ...ref } as SelectionRef);
  const focus = (ref: Json) => controller.current?.focus({ sceneKey: key, ...ref } as any);
  const toggle = (id: string) => {
    const next = new Set(expanded);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setExpanded(next);
  };
  const edgeSelection = editor.scene.selectedEdges;
  const group = (body: Json, kind: "face" | "edge") => {
    const entities: Json[] = [...((kind === "face" ? body.faces : body.edges) ?? [])].sort((a, b) => Number(a.id) - Number(b.id));
    const id = `${kind === "face" ? "faces" : "edges"}:${body.id}`;
    const open = expanded.has(id);
    const label = t(kind === "face" ? "geometryTree.faces" : "geometryTree.edges", { count: entities.length });
    return (
      <div>
        <button type="button" className="flex w-full items-center gap-1 text-left hover:text-ink" aria-label={`${t(open ? "geometryTree.collapse" : "geometryTree.expand")} ${label}`} aria-expanded={open} onClick={() => toggle(id)}>
          <span className="w-3">{open ? "▾" : "▸"}</span>
          {label}
        </button>
        {open &&
          entities.map((e) => {
            const ref = { bodyId: body.id, kind, entityId: e.id };
            const picked = selectedEntity === `${kind}:${body.id}:${e.id}` || (kind === "edge" && edgeSelection?.bodyId === body.id && (edgeSelection.ids ?? []).some((x: unknown) => String(x) === String(e.id)));
            return (
              <button
                key={`${kind}${e.id}`}
                type="button"
                data-selected={selectedEntity === `${kind}:${body.id}:${e.id}`}
                className={`block w-full truncate rounded pl-4 text-left ${picked ? "bg-primary/15 text-ink" : "hover:text-ink"}`}
                onClick={() => select(ref)}
                onDoubleClick={() => focus(ref)}
              >
                {displayName(e.name, kind, Number(e.id), t)}
              </button>
            );
          })}
      </div>
    );
  };
  return (
    <div ref={list} className="flex flex-col gap-1" data-testid="cad-entity-list">
      {notes.references.length > 0 && (
        <div className="text-ink-dim" title={notes.references.join("\n")} data-testid="cad-reference-note">{WS.referenceNodes(notes.references.length)}</div>
      )}
      {notes.untriangulated > 0 && <div className="text-warning" data-testid="cad-untriangulated-note">{WS.untriangulated(notes.untriangulated)}</div>}
      {editor.usesInput && <div className="text-ink-dim">{ws("operationInputPickOriginalTopology")}</div>}
      <input className="rounded border border-line px-2 py-1" placeholder={t("projectDetail.authored.topology.searchParts")} value={search} onChange={(e) => (setSearch(e.target.value), setPage(0))} />
      {editor.document?.source_name && <div className="truncate text-ink-faint">{editor.document.source_name}</div>}
      {model.length === 0 && <div className="text-ink-faint">{ws("noBodiesYetStartModelling")}</div>}
      {model.length > 0 && matches.length === 0 && <div className="text-ink-faint">{t("projectDetail.authored.topology.noSearchResults")}</div>}
      {shown.map((body) => {
        const name = names.get(body.id) ?? body.id;
        const open = expanded.has(body.id);
        const hidden = editor.hiddenBodies.has(body.id);
        const isSelected = selectedId === body.id && selection?.kind === "body";
        return (
          <div key={body.id}>
            <div className={`flex items-center gap-1 rounded px-1 ${isSelected ? "bg-primary/15" : "hover:bg-primary/5"}`} data-selected={isSelected}>
              <button type="button" className="w-4 text-ink-faint" aria-label={`${t(open ? "geometryTree.collapse" : "geometryTree.expand")} ${name}`} onClick={() => toggle(body.id)}>
                {open ? "▾" : "▸"}
              </button>
              <button type="button" className={`min-w-0 flex-1 truncate py-0.5 text-left ${hidden ? "text-ink-faint" : "text-ink"}`} onClick={() => select({ bodyId: body.id, kind: "body" })} onDoubleClick={() => focus({ bodyId: body.id, kind: "body" })}>
                {name}
              </button>
              <button type="button" className="material-symbols-outlined text-[16px] text-ink-faint" aria-label={`${t(hidden ? "cae.entity.show" : "cae.entity.hide")} ${name}`} onClick={() => editor.toggleVisibility(body.id)}>
                {hidden ? "visibility_off" : "visibility"}
              </button>
            </div>
            {open && (
              <div className="ml-5 text-ink-dim">
                {group(body, "face")}
                {group(body, "edge")}
              </div>
            )}
          </div>
        );
      })}
      {matches.length > PAGE && (
        <div className="flex items-center justify-between text-ink-dim">
          <button type="button" disabled={page === 0} onClick={() => setPage(page - 1)}>
            {ws("previousPage")}
          </button>
          <span>{`${page * PAGE + 1}–${Math.min(matches.length, page * PAGE + PAGE)} / ${matches.length}`}</span>
          <button type="button" disabled={(page + 1) * PAGE >= matches.length} onClick={() => setPage(page + 1)}>
            {ws("nextPage")}
          </button>
        </div>
      )}
    </div>
  );
});

const RegionList = observer(function RegionList({ editor }: { editor: CadEditorStore; names: Map<string, string> }) {
  const [search, setSearch] = useState("");
  const disabled = editor.busy || !!editor.activeDraft;
  const q = search.trim().toLowerCase();
  const regions = editor.regions.filter((r) => !q || r.name.toLowerCase().includes(q));
  return (
    <div className="flex flex-col gap-1">
      <div className="text-ink-dim">{ws("regionsNote")}</div>
      <div className="flex gap-1">
        <button type="button" className={button} disabled={disabled} onClick={() => editor.createRegion("body")}>
          {ws("addBodyRegion")}
        </button>
        <button type="button" className={button} disabled={disabled} onClick={() => editor.createRegion("face")}>
          {ws("addFaceRegion")}
        </button>
      </div>
      <input className="rounded border border-line px-2 py-1" placeholder={ws("searchRegions")} value={search} disabled={disabled} onChange={(e) => setSearch(e.target.value)} />
      {editor.regions.length === 0 && <div className="text-ink-faint">{ws("regionsEmptyHint")}</div>}
      {regions.map((r) => (
        <button key={r.id} type="button" disabled={disabled} className={`flex items-center gap-1 rounded px-1 py-0.5 text-left ${editor.selectedRegionId === r.id ? "bg-primary/15" : "hover:bg-primary/5"}`} onClick={() => editor.selectRegion(r.id)}>
          <span className="material-symbols-outlined text-[16px]">{r.kind === "face" ? "select_all" : "deployed_code"}</span>
          <span className="min-w-0 flex-1 truncate">{r.name}</span>
          {r.needs_reselection ? <span className="text-warning">{ws("toChooseAgain")}</span> : <span className="text-ink-faint">{r.members.length}</span>}
        </button>
      ))}
    </div>
  );
});

const RegionInspector = observer(function RegionInspector({ editor, names }: { editor: CadEditorStore; names: Map<string, string> }) {
  const region = editor.selectedRegion;
  if (!region) return <div className="text-ink-dim">{ws("chooseOrCreateRegion")}</div>;
  return (
    <div className="flex flex-col gap-2">
      <label className="flex flex-col gap-0.5 text-ink-dim">
        {ws("regionName")}
        <input className="rounded border border-line px-2 py-1 text-ink" value={region.name} onChange={(e) => editor.updateRegion(region.id, { name: e.target.value })} />
      </label>
      <div className="text-ink-dim">{WS.regionSet(region.kind === "face", region.members.length)}</div>
      {region.needs_reselection && (
        <div className="rounded border border-warning/40 bg-warning/10 p-2 text-warning">
          {ws("regionStaleHint")}
          <button type="button" className={`${button} mt-1`} disabled={region.members.length === 0} onClick={() => editor.updateRegion(region.id, { needs_reselection: false })}>
            {ws("confirmCurrentMembers")}
          </button>
        </div>
      )}
      <button type="button" className={button} onClick={() => editor.toggleRegionPicking()}>
        {editor.regionPicking ? ws("donePicking") : ws("pickMembers")}
      </button>
      <div className="text-ink-faint">{ws("pickMembersHint")}</div>
      {region.members.map((m, i) => (
        <div key={`${m.body_id}:${m.entity_id ?? ""}:${i}`} className="flex items-center gap-1">
          <button type="button" className="min-w-0 flex-1 truncate text-left" onClick={() => editor.controller?.focus({ sceneKey: editor.scene.key, bodyId: m.body_id, kind: m.entity_id !== undefined ? "face" : "body", entityId: m.entity_id })}>
            {`${names.get(m.body_id) ?? m.body_id}${region.kind === "face" ? WS.memberFace(m.entity_id) : ""}`}
          </button>
          <button type="button" aria-label={ws("removeMember")} onClick={() => editor.updateRegion(region.id, { members: region.members.filter((_, j) => j !== i) })}>
            ×
          </button>
        </div>
      ))}
      <button type="button" className={`${button} text-danger`} onClick={() => editor.removeRegion(region.id)}>
        {ws("deleteRegion")}
      </button>
    </div>
  );
});

const ISSUE_LABELS: Record<string, WorkspaceText> = {
  invalid_shape: "invalidGeometry",
  invalid_face: "invalidFace",
  invalid_edge: "invalidEdge",
  surface_body: "surfaceObjectNotYetSolid",
  free_edge: "openFreeEdge",
  short_edge: "shortEdgeCandidate",
  small_face: "smallFaceCandidate",
};
const THRESHOLD_MESSAGE = "thresholdInvalid";
const threshold = (text: string) => (text.trim() !== "" && Number.isFinite(Number(text)) && Number(text) >= 0 ? Number(text) : null);

export const GeometryCheck = observer(function GeometryCheck({ editor, names, selectedName }: { editor: CadEditorStore; names: Map<string, string>; selectedName: string | null }) {
  const planar = editor.isPlanar;
  const [scope, setScope] = useState<"selected" | "all">("all");
  const [shortEdge, setShortEdge] = useState("0.1");
  const [smallFace, setSmallFace] = useState("0.01");
  const [shown, setShown] = useState(50);
  const selected = editor.selection?.bodyId ?? null;
  const edge = threshold(shortEdge);
  const face = threshold(smallFace);
  const invalid = edge === null || face === null;
  const bodies: Json[] = editor.preview?.bodies ?? [];
  const disabled = editor.busy || !!editor.activeDraft || invalid || bodies.length === 0 || (scope === "selected" && !selected);
  const findings = editor.currentInspection;
  const stale = !findings && editor.inspectionKey !== "" && !editor.activeDraft;
  const rows = (findings ?? []).flatMap((entry) => (entry.issues ?? []).filter((i: Json) => !(planar && (i.code === "surface_body" || i.code === "free_edge"))).map((i: Json) => ({ ...i, body_id: entry.body_id })));
  return (
    <div className="flex flex-col gap-2 text-ink-dim" data-testid="cad-geometry-check">
      <p>{planar ? ws("planarCheckHint") : ws("checkHint")}</p>
      <fieldset className="flex flex-col gap-1">
        <legend className="font-semibold">{ws("scopeCheck")}</legend>
        <label className="flex items-center gap-1">
          <input type="radio" checked={scope === "selected"} onChange={() => setScope("selected")} />
          {WS.selectedScope(selectedName)}
        </label>
        <label className="flex items-center gap-1">
          <input type="radio" checked={scope === "all"} onChange={() => setScope("all")} />
          {ws("allObjectsHiddenOnesToo")}
        </label>
      </fieldset>
      <div className="grid grid-cols-2 gap-1">
        <label className="flex flex-col">
          {ws("shortEdgeThreshold")}
          <input className="rounded border border-line px-1 py-0.5 text-ink aria-[invalid=true]:border-danger" inputMode="decimal" aria-invalid={edge === null} value={shortEdge} onChange={(e) => setShortEdge(e.target.value)} />
        </label>
        <label className="flex flex-col">
          {ws("smallFaceThreshold")}
          <input className="rounded border border-line px-1 py-0.5 text-ink aria-[invalid=true]:border-danger" inputMode="decimal" aria-invalid={face === null} value={smallFace} onChange={(e) => setSmallFace(e.target.value)} />
        </label>
      </div>
      {invalid && <div className="text-danger">{ws(THRESHOLD_MESSAGE)}</div>}
      <button
        type="button"
        className={primary}
        disabled={disabled}
        onClick={() => {
          setShown(50);
          void editor.inspectGeometry({ targets: scope === "selected" && selected ? [selected] : [], short_edge: edge ?? 0, small_face: face ?? 0 });
        }}
      >
        {editor.busy && editor.activity === "inspecting" ? ws("checking") : ws("checkGeometry")}
      </button>
      {editor.inspectionError && (
        <div className="text-danger" role="alert">
          {editor.inspectionError}
        </div>
      )}
      {stale && <div className="text-warning">{ws("geometryChangedCheckItAgain")}</div>}
      {findings && (
        <>
          <div>{WS.checked(findings.length, rows.length)}</div>
          {rows.length === 0 && <div className="text-success">{planar ? ws("planarRegionsValid") : ws("geometryValid")}</div>}
          <ul className="flex flex-col gap-0.5" data-testid="cad-check-findings">
            {rows.slice(0, shown).map((r, i) => (
              <li key={i}>
                <button type="button" className="w-full rounded px-1 py-0.5 text-left hover:bg-primary/5" onClick={() => editor.focusInspection(r.body_id, r.kind, r.entity_id)}>
                  <span className={String(r.code).startsWith("invalid") ? "text-danger" : "text-ink"}>{ISSUE_LABELS[r.code] ? ws(ISSUE_LABELS[r.code]) : r.code}</span>
                  {` · ${names.get(r.body_id) ?? r.body_id}`}
                  {r.kind !== "body" && ` · ${WS.entity(r.kind, r.entity_id)}`}
                  {(r.code === "short_edge" || r.code === "small_face") && ` · ${Number(Number(r.value).toPrecision(4))} ${r.code === "short_edge" ? "mm" : "mm²"}`}
                </button>
              </li>
            ))}
          </ul>
          {rows.length > shown && (
            <button type="button" className={button} onClick={() => setShown(shown + 50)}>
              {WS.showMore(rows.length - shown)}
            </button>
          )}
        </>
      )}
    </div>
  );
});

export default GeometryEditorWorkspace;
