// The mesh panel: the calculation mesh and the simulation's other mesh
// generations (preview, adopt, download, clear), the mesh file upload, and
// the generation form (sizing, advanced mesher options) with its footer.
import { observer } from "mobx-react-lite";
import { lazy, Suspense, useEffect, useRef, useState, type DragEvent } from "react";
import { Link } from "react-router";
import { absoluteApiUrl } from "../../api/client";
import { meshFileUrl } from "../../api/routes";
import type { Json } from "../../authoring/commandEngine";
import {
  generationLabel,
  isListedMeshFile,
  MESH_EXTENSIONS,
  mesherStatus,
  parseDistanceRefinements,
  parseLocalSizes,
  sizingSummary,
} from "../../authoring/meshGeneration";
import { useT } from "../../i18n/useT";
import { Button, cx, EmptyState, ProgressBar, TextInput } from "../../kit/controls";
import { ConfirmDialog } from "../../kit/Modal";
import { appStore } from "../../stores/appStore";
import { geometryPreviewKey } from "../../stores/geometryPreparationOps";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { Note, NumberField, PanelSection, SelectField, SwitchRow } from "./panelKit";
import { usePanelText } from "./panelTexts";

const MeshRuleEditor = lazy(() => import("./MeshRuleEditor").then((m) => ({ default: m.MeshRuleEditor })));

const PRESETS = ["coarse", "standard", "fine"] as const;
const STAGE_KEYS: Record<string, string> = {
  checking_interfaces: "mesh.prepare.checkingInterfaces",
  preparing_entities: "mesh.prepare.preparingEntities",
  meshing_preview: "mesh.prepare.meshingPreview",
  reading_geometry: "mesh.prepare.readingGeometry",
};
const SOURCE_KIND_KEYS: Record<string, string> = {
  generated: "projectDetail.properties.meshSourceGenerated",
  upload: "projectDetail.properties.meshSourceUpload",
  case: "projectDetail.properties.meshSourceCase",
};
const OVERLAP_CODES = ["KOR_OVERLAPPING_VOLUMES", "KOR_OVERLAPPING_SURFACES"];
const sig4 = (v: number) => String(Number(v.toPrecision(4)));

type Generation = Json;

function generations(store: ProjectDetailStore): Generation[] {
  return (store.mesh.projectAssets?.mesh?.generations ?? []) as Generation[];
}

/** Whether a generation was meshed from the simulation's current geometry generation. */
function provenanceKey(store: ProjectDetailStore, generation: Generation): string | null {
  const current = store.record.activeSimulation?.geometry?.generation;
  const parent = generation?.parent_geometry;
  if (generation?.source_kind === "upload" || (!parent && generation?.source_kind)) return "geometry.meshIndependent";
  if (!parent) return "geometry.meshUnknown";
  return parent === current ? "geometry.meshCurrent" : null;
}

const GenerationCard = observer(function GenerationCard({ generation, preview }: { generation: Generation; preview: boolean }) {
  const store = useProjectDetailStore();
  const t = useT();
  const text = usePanelText();
  const [confirm, setConfirm] = useState(false);
  const info = preview ? store.mesh.previewMeshInfo : store.mesh.meshInfo;
  const label = generationLabel(generation);
  const provenance = provenanceKey(store, generation);
  const sourceKey = SOURCE_KIND_KEYS[String(generation?.source_kind ?? "")];
  const files = (Array.isArray(generation?.files) ? generation.files : []).filter((f: Json) => typeof f?.name === "string" && isListedMeshFile(f.name));
  const cellTypes = Array.isArray(info?.cell_types) ? info.cell_types.map((c: unknown) => (String(c).toLowerCase() === "tetrahedron" ? t("mesh.panel.tetrahedron") : String(c))).join(", ") : "";
  const hasActive = !!store.mesh.projectAssets?.mesh?.active;
  return (
    <div className={cx("flex flex-col gap-1.5 rounded-kor border p-2.5", preview ? "border-primary/50" : "border-line bg-raised")} data-testid={preview ? "mesh-preview-card" : "mesh-active-card"}>
      <button type="button" className="kor-focus-ring truncate text-left text-sm font-semibold text-ink" onClick={() => void store.previewSimulationMesh(String(generation.id))}>
        {label}
      </button>
      <span className="text-xs text-ink-dim">{preview ? t("mesh.panel.previewOnly") : text("selectedForCalculation")}</span>
      <span className="text-xs text-ink" data-testid="mesh-card-counts">
        {info
          ? `${text("meshCounts", { points: Number(info.n_points ?? 0).toLocaleString(), cells: Number(info.n_cells ?? 0).toLocaleString() })}${cellTypes ? ` · ${cellTypes}` : ""}${sourceKey ? ` · ${t(sourceKey)}` : ""}`
          : preview
            ? t("common.loading")
            : t("projectDetail.properties.meshFileReadyHint")}
      </span>
      {generation?.generated_from && (
        <span className="text-xs text-ink-dim">
          {text("geometrySource")}: {String(generation.generated_from)}
        </span>
      )}
      {provenance && <span className="text-xs text-ink-faint">{t(provenance)}</span>}
      {preview && (
        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="primary" onClick={() => void store.selectCalculationMesh(String(generation.id)).catch(() => {})}>
            {text("useForCalculation")}
          </Button>
          {hasActive && (
            <Button size="sm" variant="ghost" onClick={() => store.activateProjectMeshPreview()}>
              {t("mesh.panel.returnActive")}
            </Button>
          )}
          <Note>{t("projectDetail.workspace.meshSwitchHint")}</Note>
        </div>
      )}
      <details className="text-xs text-ink-dim">
        <summary className="cursor-pointer select-none">{text("detailsAndActions")}</summary>
        <div className="mt-1 flex flex-col gap-1">
          <span>ID: {String(generation.id)}{generation?.parent_geometry ? ` · ${String(generation.parent_geometry)}` : ""}</span>
          {generation?.created_at && <span>{new Date(String(generation.created_at)).toLocaleString()}</span>}
          {info?.file_name && <span>{String(info.file_name)}</span>}
          {files.map((file: Json) => (
            <a
              key={file.name}
              className="text-primary underline"
              href={absoluteApiUrl(meshFileUrl(store.projectId, store.record.activeSimulationId ?? "", String(generation.id), file.name))}
              download={file.name}
            >
              {file.name} ({Number(file.size ?? 0).toLocaleString()} B)
            </a>
          ))}
          <div>
            <Button size="sm" variant="danger" data-testid="mesh-clear" disabled={store.mesh.meshClearInProgress} onClick={() => setConfirm(true)}>
              {t("projectDetail.properties.clearMesh")}
            </Button>
          </div>
        </div>
      </details>
      <ConfirmDialog
        open={confirm}
        tone="danger"
        title={t("projectDetail.properties.clearMeshConfirmTitle")}
        message={t("projectDetail.properties.clearMeshConfirmDescription", { name: label })}
        confirmLabel={t("projectDetail.properties.clearMeshConfirmAction")}
        cancelLabel={t("common.cancel")}
        busy={store.mesh.meshClearInProgress}
        onCancel={() => setConfirm(false)}
        onConfirm={() => void store.clearMesh(String(generation.id)).finally(() => setConfirm(false))}
      />
    </div>
  );
});

const CalculationMesh = observer(function CalculationMesh() {
  const store = useProjectDetailStore();
  const t = useT();
  const all = generations(store);
  const activeId = store.mesh.projectAssets?.mesh?.active ?? null;
  const active = all.find((g) => g?.id === activeId) ?? null;
  const others = all.filter((g) => g?.id !== activeId);
  const previewed = store.viewport.previewMeshGenerationId && store.viewport.previewMeshGenerationId !== activeId ? all.find((g) => g?.id === store.viewport.previewMeshGenerationId) : null;
  return (
    <PanelSection title={t("projectDetail.properties.meshCurrentZone")} testId="mesh-current">
      {active ? <GenerationCard generation={active} preview={false} /> : <EmptyState icon="grid_off" title={t("projectDetail.properties.meshNoMeshTitle")} description={t("projectDetail.properties.meshNoMeshDescription")} />}
      {others.length > 0 && (
        <details className="text-xs">
          <summary className="cursor-pointer select-none text-ink-dim">
            {t("mesh.panel.otherMeshes")} ({others.length})
          </summary>
          <ul className="mt-1 flex flex-col gap-1">
            {others.map((g) => (
              <li key={g.id}>
                <button type="button" className="kor-focus-ring w-full rounded-kor px-1 py-0.5 text-left hover:bg-hover" onClick={() => void store.previewSimulationMesh(String(g.id))}>
                  {generationLabel(g)} · {String(g.id)}
                  {g.created_at ? ` · ${new Date(String(g.created_at)).toLocaleDateString()}` : ""}
                </button>
              </li>
            ))}
          </ul>
        </details>
      )}
      {previewed && <GenerationCard generation={previewed} preview />}
      {store.record.simulationContextError && <Note tone="danger">{store.record.simulationContextError}</Note>}
      {store.mesh.previewMeshError && <Note tone="danger">{store.mesh.previewMeshError}</Note>}
      {store.mesh.meshClearMessage && <Note tone="warning" testId="mesh-clear-message">{store.mesh.meshClearMessage}</Note>}
    </PanelSection>
  );
});

const MeshUpload = observer(function MeshUpload() {
  const store = useProjectDetailStore();
  const t = useT();
  const input = useRef<HTMLInputElement>(null);
  const [drag, setDrag] = useState(false);
  const busy = store.record.simulationSwitching || store.mesh.meshUploadInProgress || store.mesh.meshGenerationInProgress || store.mesh.meshClearInProgress;
  const upload = (file: File | undefined) => {
    if (file && !busy) void store.uploadMeshFile(file);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDrag(false);
    upload(e.dataTransfer.files?.[0]);
  };
  return (
    <div
      className={cx("flex flex-col items-center gap-1 rounded-kor border border-dashed p-3 text-center text-xs", drag ? "border-primary bg-primary/10" : "border-line")}
      onDragOver={(e) => {
        e.preventDefault();
        setDrag(true);
      }}
      onDragLeave={() => setDrag(false)}
      onDrop={onDrop}
      data-testid="mesh-drop-zone"
    >
      <span className="text-ink">{store.mesh.meshUploadInProgress ? store.mesh.meshUploadMessage : t("projectDetail.properties.dropMesh")}</span>
      <span className="text-ink-faint">{t("projectDetail.properties.supportedMesh")}: {MESH_EXTENSIONS.join(" ")}</span>
      <input ref={input} type="file" className="hidden" accept={MESH_EXTENSIONS.join(",")} data-testid="mesh-file-input" onChange={(e) => upload(e.target.files?.[0] ?? undefined)} />
      <Button size="sm" disabled={busy} onClick={() => input.current?.click()}>
        {t("projectDetail.properties.uploadMesh")}
      </Button>
      {!store.mesh.meshUploadInProgress && store.mesh.meshUploadMessage && <Note tone="danger">{store.mesh.meshUploadMessage}</Note>}
    </div>
  );
});

/** The preparation of the simulation's geometry: its stage while loading, its failure with retry. */
const PreparationStatus = observer(function PreparationStatus() {
  const store = useProjectDetailStore();
  const t = useT();
  const preview = store.mesh.simulationGeometryPreview;
  if (!preview || preview.key !== geometryPreviewKey(store)) return null;
  if (preview.state === "loading") {
    const progress = preview.progress;
    const stage = t(STAGE_KEYS[String(progress?.stage ?? "")] ?? "mesh.prepare.loading");
    const seconds = Math.floor(Number(progress?.elapsed_ms ?? 0) / 1000);
    return (
      <div className="flex flex-col gap-0.5 text-xs text-ink-dim" data-testid="mesh-preparation">
        <span>
          {stage} · {t("mesh.prepare.elapsed", { seconds })}
        </span>
        {progress?.mesh_size_source === "cad" && <span className="text-ink-faint">{t("mesh.prepare.cadSizingReady")}</span>}
      </div>
    );
  }
  if (preview.state !== "failed") return null;
  const error = preview.error ?? "";
  const overlap = OVERLAP_CODES.some((code) => error.includes(code));
  return (
    <div className="flex flex-col gap-1" data-testid="mesh-preparation">
      <Note tone="warning">{t("mesh.prepare.failed")}</Note>
      <Note>{t(overlap ? "mesh.prepare.overlap" : "mesh.refine.needsTopology")}</Note>
      <Button size="sm" className="self-start" onClick={() => void store.loadSimulationGeometryPreview(true)}>
        {t("common.retry")}
      </Button>
      <details className="text-xs text-ink-dim">
        <summary className="cursor-pointer select-none">{t("mesh.prepare.details")}</summary>
        <p className="mt-1 whitespace-pre-wrap break-words" data-testid="mesh-preparation-error">{error}</p>
      </details>
    </div>
  );
});

/** Why generation cannot start, or null. */
function generateBlock(store: ProjectDetailStore, mesherUsable: boolean, mesherMessage: string | null, sizingProblem: string | null, t: ReturnType<typeof useT>): string | null {
  if (store.mesh.meshGenerationInProgress || store.record.simulationSwitching) return "";
  if (!store.simulationHasGeometry) return t("projectDetail.properties.generateNeedsGeometry");
  if (!mesherUsable) return mesherMessage ?? "";
  return sizingProblem;
}

export const MeshPanel = observer(function MeshPanel() {
  const store = useProjectDetailStore();
  const t = useT();
  const text = usePanelText();
  const [importOpen, setImportOpen] = useState(false);
  useEffect(() => {
    void appStore.ui.checkHealth();
    void store.loadMeshInfo();
  }, [store, store.record.activeSimulationId]);
  const mesherEntry = appStore.ui.healthDeps?.mesher ?? null;
  useEffect(() => store.mesh.setMesherDriver(mesherEntry?.driver ?? null), [store, mesherEntry?.driver]);
  const mesher = mesherStatus(mesherEntry, t);
  const previewKey = geometryPreviewKey(store);
  useEffect(() => {
    if (mesher.usable && previewKey) void store.loadSimulationGeometryPreview();
  }, [store, mesher.usable, previewKey]);
  const form = store.mesh.meshForm ?? store.mesh.ensureMeshForm();
  const presets = store.meshSizePresets;
  const summary = sizingSummary(form, presets);
  const hasGeometry = store.simulationHasGeometry;
  const dimension = Number(store.authoring.params?.model?.dimension ?? store.record.activeSimulation?.dimension ?? 3);
  const sizingProblem =
    summary && !summary.valid ? t("mesh.sizing.invalidRange")
    : form.sizingMode === "manual" && form.manualGlobalSize === null ? t("mesh.sizing.required")
    : null;
  const block = generateBlock(store, mesher.usable, mesher.message, sizingProblem, t);
  const previewingOther = !!store.viewport.previewMeshGenerationId && store.viewport.previewMeshGenerationId !== store.mesh.projectAssets?.mesh?.active;
  const disabled = store.mesh.meshGenerationInProgress || store.record.simulationSwitching;
  const distance = parseDistanceRefinements(form.distanceRefinementsText);
  const local = parseLocalSizes(form.localSizesText);
  const restrict3D = (distance.kind === "list" && distance.items.length > 0) || (local.kind === "list" && local.items.some((r) => r.entity_dim === 3));
  const algorithms3D = [["", "Default"], ["1", "Delaunay"], ["4", "Frontal"], ["7", "MMG3D"], ["10", "HXT"]].filter(([v]) => !restrict3D || ["", "1", "10"].includes(v));
  const geometry = store.record.activeSimulation?.geometry;
  const libraryItem = (store.record.geometryLibrary?.items ?? []).find((item: Json) => item?.id === geometry?.geometry_id);
  const failedMessage = !store.mesh.meshGenerationInProgress && store.mesh.meshGenerationFailed ? store.mesh.meshGenerationMessage : null;
  const overlap = !!failedMessage && OVERLAP_CODES.some((code) => failedMessage.includes(code));
  const numberOrNull = (v: number | null) => (v === null || !Number.isFinite(v) ? null : v);
  return (
    <div className="flex flex-col" data-testid="mesh-panel">
      <div className="flex flex-col gap-4 pb-3">
        <CalculationMesh />
        <PanelSection title={t("projectDetail.properties.meshAcquireZone")} testId="mesh-acquire">
          <button type="button" className="kor-focus-ring self-start text-xs font-medium text-primary" onClick={() => setImportOpen((o) => !o)}>
            {t("projectDetail.properties.meshImportGroup")}
          </button>
          {(importOpen || !hasGeometry || store.mesh.meshUploadInProgress) && <MeshUpload />}
          {previewingOther && hasGeometry ? (
            <Button size="sm" onClick={() => store.activateProjectMeshPreview()}>
              {t("viewport.context.generateMesh")}
            </Button>
          ) : (
            <>
              <span className="text-xs text-ink-dim" data-testid="mesh-geometry-source">
                {text("geometrySource")}: {String(libraryItem?.name || libraryItem?.original_name || geometry?.source_name || t("projectDetail.workspace.imported"))}
              </span>
              <span className="text-xs text-ink-faint">
                {dimension}D · {t("mesh.dimensionFixed")}
              </span>
              {mesher.usable ? (
                <span className="text-xs text-ink-dim" data-testid="mesher-status">
                  {t("projectDetail.properties.meshCurrentDriver")}: {mesher.driverLabel}
                </span>
              ) : (
                <div className="flex flex-col gap-1" data-testid="mesher-status">
                  <Note tone="warning">{mesher.message}</Note>
                  <Link className="text-xs text-primary underline" to="/settings/paths">
                    {t("projectDetail.properties.meshDriverGoSettings")}
                  </Link>
                </div>
              )}
              {hasGeometry && <PreparationStatus />}
              <div className="flex flex-col gap-1">
                <label className="text-xs font-medium text-ink-dim" htmlFor="mesh-name">
                  {text("meshName")}
                </label>
                <TextInput id="mesh-name" value={form.name} placeholder={`Mesh ${generations(store).length + 1}`} disabled={disabled} onChange={(e) => store.mesh.setMeshGenerationName(e.target.value)} />
              </div>
              {hasGeometry && (
                <div className="flex flex-col gap-2" data-testid="mesh-sizing">
                  <div className="flex gap-1" role="group" aria-label={t("mesh.sizing.mode")}>
                    {(["auto", "manual"] as const).map((mode) => (
                      <Button key={mode} size="sm" variant={form.sizingMode === mode ? "primary" : "secondary"} disabled={disabled} aria-pressed={form.sizingMode === mode} onClick={() => store.setMeshGenerationSizingMode(mode)}>
                        {t(`mesh.sizing.${mode}`)}
                      </Button>
                    ))}
                  </div>
                  {form.sizingMode === "auto" ? (
                    <>
                      <div className="flex gap-1" role="group" aria-label={t("mesh.sizing.level")}>
                        {PRESETS.map((preset) => (
                          <Button key={preset} size="sm" variant={form.sizePreset === preset ? "primary" : "ghost"} disabled={disabled} aria-pressed={form.sizePreset === preset} onClick={() => store.mesh.setMeshGenerationSizePreset(preset)}>
                            {t(`mesh.sizing.${preset}`)}
                          </Button>
                        ))}
                      </div>
                      {summary ? (
                        <span className="text-xs text-ink-dim">
                          {t("mesh.sizing.base")}: {sig4(summary.reference)} · {t("mesh.sizing.range")}: {summary.minimum === 0 ? t("common.auto") : sig4(summary.minimum)} – {sig4(summary.maximum)} · {t("mesh.sizing.units")}: {String(store.authoring.params?.model?.unit ?? "m")}
                        </span>
                      ) : (
                        <Note>{text("autoSizingFromBounds")}</Note>
                      )}
                      <details className="text-xs text-ink-faint">
                        <summary className="cursor-pointer select-none">{t("mesh.panel.sizingHelp")}</summary>
                        <p className="mt-1">{t("mesh.sizing.help")}</p>
                      </details>
                    </>
                  ) : (
                    <NumberField
                      label={t("projectDetail.properties.meshGenerationGlobalSize")}
                      unit={String(store.authoring.params?.model?.unit ?? "m")}
                      value={form.manualGlobalSize}
                      disabled={disabled}
                      testId="mesh-global-size"
                      onChange={(v) => store.mesh.setMeshGenerationGlobalSize(numberOrNull(v))}
                    />
                  )}
                  {sizingProblem && <Note tone="warning">{sizingProblem}</Note>}
                </div>
              )}
              {mesher.usable && hasGeometry && (
                <Suspense fallback={null}>
                  <MeshRuleEditor key={previewKey ?? ""} />
                </Suspense>
              )}
              {mesher.usable && hasGeometry && (store.cad.cadAssemblyMeshSeed?.length ?? 0) > 0 && (
                <div className="flex flex-col gap-1 rounded-kor border border-line p-2" data-testid="mesh-cad-seed">
                  <div className="text-xs font-medium text-ink">{t("projectDetail.properties.meshCadAssemblySeed", { count: store.cad.cadAssemblyMeshSeed!.length })}</div>
                  <p className="text-[11px] text-ink-faint">{t("projectDetail.authored.topology.meshSizeHelp")}</p>
                  <NumberField
                    label={t("projectDetail.properties.meshCadAssemblySeedSize")}
                    unit={String(store.authoring.params?.model?.unit ?? "m")}
                    value={store.cad.cadAssemblyMeshSize}
                    disabled={disabled}
                    testId="mesh-cad-seed-size"
                    onChange={(v) => store.setCadAssemblyMeshSize(numberOrNull(v))}
                  />
                </div>
              )}
              <details className="text-xs" data-testid="mesh-advanced">
                <summary className="cursor-pointer select-none text-ink-dim">{text("advancedOptions")}</summary>
                <div className="mt-2 grid grid-cols-2 gap-2">
                  <NumberField label={t("projectDetail.properties.meshGenerationMinSize")} value={form.minSize} disabled={disabled} onChange={(v) => store.mesh.setMeshGenerationMinSize(numberOrNull(v))} />
                  <NumberField label={t("projectDetail.properties.meshGenerationMaxSize")} value={form.maxSize} disabled={disabled} onChange={(v) => store.mesh.setMeshGenerationMaxSize(numberOrNull(v))} />
                  <NumberField label={t("projectDetail.properties.meshGenerationSmoothing")} integer value={form.smoothing} placeholder="Off" disabled={disabled} onChange={(v) => store.mesh.setMeshGenerationSmoothing(v)} />
                  <NumberField label={t("projectDetail.properties.meshGenerationCurvatureElements")} integer value={form.curvature} placeholder={form.sizingMode === "auto" ? "Auto" : "Off"} disabled={disabled} onChange={(v) => store.mesh.setMeshGenerationCurvatureElements(v)} />
                  <SelectField
                    label={t("projectDetail.properties.meshGenerationAlgorithm2d")}
                    value={form.algorithm2D === null ? "" : String(form.algorithm2D)}
                    disabled={disabled}
                    options={[["", "Default"], ["5", "Delaunay"], ["6", "Frontal-Delaunay"]].map(([value, label]) => ({ value, label }))}
                    onChange={(v) => store.mesh.setMeshGenerationAlgorithm2D(v ? Number(v) : null)}
                  />
                  <SelectField
                    label={t("projectDetail.properties.meshGenerationAlgorithm3d")}
                    value={form.algorithm3D === null ? "" : String(form.algorithm3D)}
                    disabled={disabled}
                    options={algorithms3D.map(([value, label]) => ({ value, label }))}
                    onChange={(v) => store.mesh.setMeshGenerationAlgorithm3D(v ? Number(v) : null)}
                  />
                </div>
                <div className="mt-2 flex flex-col gap-2">
                  <SwitchRow label={t("projectDetail.properties.meshGenerationExtendFromBoundary")} checked={form.extendFromBoundary} disabled={disabled} onChange={(v) => store.mesh.setMeshGenerationFlag("extendFromBoundary", v)} />
                  <SwitchRow label={t("projectDetail.properties.meshGenerationOptimize")} checked={form.optimize} disabled={disabled} onChange={(v) => store.mesh.setMeshGenerationFlag("optimize", v)} />
                </div>
              </details>
              {failedMessage && (
                <div className="flex flex-col gap-1" data-testid="mesh-generation-failed">
                  <Note tone="danger">{t("mesh.generate.failed")}</Note>
                  {overlap && <Note tone="warning">{t("mesh.prepare.overlap")}</Note>}
                  <details className="text-xs text-ink-dim" open>
                    <summary>{t("mesh.prepare.details")}</summary>
                    <p className="mt-1 whitespace-pre-wrap break-words">{failedMessage}</p>
                  </details>
                  <Button size="sm" disabled={block !== null} onClick={() => void store.generateMeshFromGeometry()}>
                    {t("projectDetail.properties.meshGenerationRetry")}
                  </Button>
                </div>
              )}
            </>
          )}
        </PanelSection>
      </div>
      {(!(previewingOther && hasGeometry) || store.mesh.meshGenerationInProgress) && (
        <footer className="sticky -bottom-3 -mx-3 -mb-3 flex flex-col gap-2 border-t border-line bg-surface p-3" data-testid="mesh-footer">
          {store.mesh.meshGenerationInProgress ? (
            <>
              <ProgressBar label={t("projectDetail.properties.generatingMesh")} />
              <span className="text-xs text-ink" data-testid="mesh-generation-message">{store.mesh.meshGenerationMessage}</span>
              <Button size="sm" variant="danger" busy={store.mesh.meshGenerationCancelInProgress} onClick={() => void store.cancelMeshGeneration()}>
                {store.mesh.meshGenerationCancelInProgress ? t("projectDetail.properties.meshGenerationCancelling") : t("projectDetail.properties.meshGenerationCancelAction")}
              </Button>
            </>
          ) : (
            <>
              <Button variant="primary" data-testid="mesh-generate" disabled={block !== null} title={block || undefined} onClick={() => void store.generateMeshFromGeometry()}>
                {t("projectDetail.properties.generateMeshFromGeometry")}
              </Button>
              {block && mesher.usable && <span className="text-xs text-ink-dim">{block}</span>}
              {!failedMessage && store.mesh.meshGenerationMessage && <span className="text-xs text-ink" data-testid="mesh-generation-message">{store.mesh.meshGenerationMessage}</span>}
            </>
          )}
        </footer>
      )}
    </div>
  );
});
