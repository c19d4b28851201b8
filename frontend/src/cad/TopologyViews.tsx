// The properties-panel views of a simulation's geometry side: which model
// version the simulation uses, its CAD topology and the inventory of one
// level, and the named geometry regions with their editor. Loaded on demand.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import type { Json } from "../authoring/commandEngine";
import { dimensionLevel, levelDimension } from "../authoring/pickScopes";
import { useT } from "../i18n/useT";
import { ws, WS, type WorkspaceText } from "./editor/workspaceTexts";
import { ConfirmDialog } from "../kit/Modal";
import { Button, cx, IconButton, TextInput } from "../kit/controls";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import { geometryPreviewKey } from "../stores/geometryPreparationOps";
import { Note, PanelSection, ScopeEditor } from "../views/project/panelKit";
import { SidebarDialogs } from "../views/project/SimulationDialogs";

type Level = "domain" | "boundary" | "edge" | "point";
const LEVELS: Level[] = ["domain", "boundary", "edge", "point"];
const ENTITY_LISTS = ["points", "curves", "faces", "volumes"] as const;
const T = "projectDetail.authored.topology.";
const S = "projectDetail.authored.selection.";

/** 3 with volumes, 2 with a topology without, else the catalog's or the parameters' dimension (3 by default). */
export function topologyModelDimension(topology: Json, catalog: Json, params: Json): number {
  if (topology) return Array.isArray(topology.volumes) && topology.volumes.length > 0 ? 3 : 2;
  const d = Number(catalog?.model_dimension ?? params?.model?.dimension);
  return d === 2 ? 2 : 3;
}

/** The noun of a level's entities: volumes or faces for the domain, faces or edges otherwise. */
export const levelNounKey = (level: string, d: number) => (level === "domain" ? (d === 3 ? `${T}volume` : `${T}face`) : d === 3 ? `${T}face` : `${T}edge`);

export function levelLabelKey(level: string, d: number): string {
  if (level === "domain") return d === 3 ? `${S}levelDomainVolume` : `${S}levelDomainFace`;
  if (level === "boundary") return d === 3 ? `${S}levelBoundaryFace` : `${S}levelBoundaryEdge`;
  if (level === "edge") return d === 3 ? `${S}levelEdgeCurve` : `${S}levelEdgePoint`;
  return `${S}levelPoint`;
}

export function createLabelKey(level: string, d: number): string {
  if (level === "domain") return d === 3 ? `${S}createVolume` : `${S}createFace`;
  if (level === "boundary") return d === 3 ? `${S}createFace` : `${S}createEdge`;
  return level === "edge" && d === 3 ? `${S}createEdge` : `${S}createPoint`;
}

/** The tags of one entity dimension of the topology. */
const tagsOf = (topology: Json, dimension: number): number[] => (Array.isArray(topology?.[ENTITY_LISTS[dimension]]) ? topology[ENTITY_LISTS[dimension]].map(Number) : []);

/** A level's entities in the topology inventory: volumes or faces for the domain, faces or curves otherwise. */
export const groupEntities = (topology: Json, level: string, d: number): number[] => tagsOf(topology, level === "domain" ? d : d - 1);

const simulationGeneration = (store: ProjectDetailStore): string | null => {
  const g = store.record.activeSimulation?.geometry?.generation;
  return g === undefined || g === null || g === "" ? null : String(g);
};

/** The preparation of the simulation's geometry as the region views see it. */
export function regionState(store: ProjectDetailStore): { state: "stale" | "editable" | "preparing" | "failed" | "waiting"; error: string | null } {
  const catalog = store.authoring.selectionCatalog;
  const generation = simulationGeneration(store);
  const preview = store.mesh.simulationGeometryPreview;
  const current = !!preview && preview.key === geometryPreviewKey(store);
  const bound = String(catalog?.geometry_generation_id ?? "");
  if (bound && generation !== null && bound !== generation) return { state: "stale", error: null };
  if (current && preview.state === "ready" && bound !== "" && bound === generation) return { state: "editable", error: null };
  if (current && preview.state === "loading") return { state: "preparing", error: null };
  if (current && preview.state === "failed") return { state: "failed", error: preview.error };
  return { state: "waiting", error: null };
}

// --- simulation geometry ------------------------------------------------------------------

export const SimulationGeometryView = observer(function SimulationGeometryView({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const [dialog, setDialog] = useState(false);
  const simulation = store.record.activeSimulation;
  const geometry = simulation?.geometry;
  const generation = simulationGeneration(store);
  useEffect(() => {
    void store.loadCadAssembly({ ensure: true });
  }, [store, store.record.activeSimulationId, geometry?.geometry_id, generation]);
  const items: Json[] = store.record.geometryLibrary?.items ?? [];
  const item = items.find((i) => i?.id === geometry?.geometry_id);
  const latest = item?.generation?.id ?? item?.generation;
  const viewportActive = !!store.cad.cadAssembly?.view_id;
  const disabled =
    store.record.simulationSwitching || store.jobs.submittingRun || store.mesh.meshGenerationInProgress || store.mesh.meshUploadInProgress || !items.some((i) => i?.generation);
  return (
    <div className="flex flex-col gap-3 text-sm" data-testid="simulation-geometry-view">
      {geometry?.geometry_id ? (
        <div className="rounded-kor border border-line p-3">
          <div className="font-semibold text-ink">{String(item?.name || item?.original_name || geometry.source_name || "")}</div>
          <div className="text-xs text-ink-dim">{String(item?.source_name ?? geometry.source_name ?? "")}</div>
          <div className="mt-2 text-xs text-ink-dim">{`${t("projectDetail.workspace.currentGeometryVersion")}: ${generation ?? "-"}`}</div>
          {latest && <div className="text-xs text-ink-dim">{`${t("projectDetail.workspace.latestGeometryVersion")}: ${latest}`}</div>}
          {latest && String(latest) !== generation ? (
            <Note tone="warning" testId="geometry-update-available">
              {t("projectDetail.workspace.geometryUpdateAvailable")}
            </Note>
          ) : (
            <div className="mt-1 text-xs text-success">{t("projectDetail.workspace.geometryUpToDate")}</div>
          )}
          {!viewportActive &&
            (store.cad.cadAssemblyError ? (
              <div className="mt-2 flex items-center gap-2 text-xs text-warning" role="alert">
                <span className="min-w-0 flex-1">{store.cad.cadAssemblyError}</span>
                <Button size="sm" variant="ghost" onClick={() => void store.loadCadAssembly({ ensure: true })}>
                  {t("common.retry")}
                </Button>
              </div>
            ) : (
              <div className="mt-2 text-xs text-ink-faint">{t("projectDetail.workspace.loadingGeometryModel")}</div>
            ))}
        </div>
      ) : (
        <div className="text-xs text-ink-dim">{t("projectDetail.workspace.imported")}</div>
      )}
      <div className="flex flex-col gap-1">
        <Button variant="secondary" disabled={disabled} onClick={() => setDialog(true)} data-testid="update-geometry-model">
          {t("projectDetail.workspace.updateGeometryModel")}
        </Button>
        <p className="text-[11px] text-ink-faint">{t("projectDetail.workspace.adoptHint")}</p>
      </div>
      <SidebarDialogs
        dialog={dialog ? { kind: "source" } : null}
        onClose={() => {
          setDialog(false);
          store.selectWorkflowStep("simulation-geometry");
        }}
      />
    </div>
  );
});

// --- topology ---------------------------------------------------------------------------------

function Counter({ label, value }: { label: string; value: number }) {
  return (
    <div className="flex-1 rounded-kor border border-line p-2">
      <div className="text-lg font-semibold text-ink">{value}</div>
      <div className="text-xs text-ink-dim">{label}</div>
    </div>
  );
}

/** Asks for the simulation's prepared geometry (and its CAD assembly) while a topology view is shown. */
function usePreparedGeometry(store: ProjectDetailStore, onEntry?: () => void): void {
  const generation = simulationGeneration(store);
  useEffect(() => {
    onEntry?.();
    void store.prepareNamedSelectionGeometry();
    void store.loadCadAssembly({ ensure: true });
  }, [store, store.record.activeSimulationId, generation]); // eslint-disable-line react-hooks/exhaustive-deps
}

export const TopologyOverview = observer(function TopologyOverview({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  usePreparedGeometry(store);
  const topology = store.simulationCadTopology;
  const d = topologyModelDimension(topology, store.authoring.selectionCatalog, store.authoring.params);
  return (
    <div className="flex flex-col gap-3 text-sm" data-testid="topology-overview">
      <div className="flex items-center gap-2">
        <span className="font-semibold text-ink">{t(`${T}title`)}</span>
        <span className="rounded-full bg-raised px-2 py-0.5 text-[11px] text-ink-dim">{t(`${T}readonly`)}</span>
      </div>
      {topology ? (
        <div className="flex gap-2">
          {d === 3 ? (
            <>
              <Counter label={t(`${T}volumes`)} value={tagsOf(topology, 3).length} />
              <Counter label={t(`${T}boundaryFaces`)} value={tagsOf(topology, 2).length} />
            </>
          ) : (
            <>
              <Counter label={t(`${T}domainFaces`)} value={tagsOf(topology, 2).length} />
              <Counter label={t(`${T}boundaryEdges`)} value={tagsOf(topology, 1).length} />
            </>
          )}
        </div>
      ) : (
        <Note tone="warning">{t(`${T}missing`)}</Note>
      )}
      <p className="text-xs text-ink-faint">{t(`${T}explanation`)}</p>
    </div>
  );
});

/** Creates a region of a level with the given members and name; false when the store refused it. */
function createRegion(store: ProjectDetailStore, level: Level, name: string, tags: number[]): boolean {
  const id = store.addNamedSelection(level);
  if (!id) return false;
  return store.updateNamedSelection(id, { name, members: tags.map((source_tag) => ({ source_tag })) });
}

export const TopologyGroupView = observer(function TopologyGroupView({ store, level }: { store: ProjectDetailStore; level: Level }) {
  const t = useT();
  usePreparedGeometry(store);
  const topology = store.simulationCadTopology;
  const d = topologyModelDimension(topology, store.authoring.selectionCatalog, store.authoring.params);
  const noun = t(levelNounKey(level, d));
  const entities = groupEntities(topology, level, d);
  const regions: Json[] = (store.authoring.selectionCatalog?.items ?? []).filter((i: Json) => i?.entity_level === level);
  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="topology-group">
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 font-semibold text-ink">{t(`${T}groupTitle`, { noun })}</span>
        <span className="text-xs text-ink-dim">{t(`${T}entityCount`, { count: entities.length })}</span>
      </div>
      <Button size="sm" variant="secondary" disabled={entities.length === 0} onClick={() => createRegion(store, level, t(`${T}allRegionName`, { noun }), entities)} data-testid="topology-create-all">
        {t(`${T}createAllRegion`)}
      </Button>
      {store.authoring.selectionsError && <Note tone="warning">{store.authoring.selectionsError}</Note>}
      {entities.length === 0 ? (
        <div className="text-xs text-ink-faint">{t(`${T}noEntities`)}</div>
      ) : (
        <ul className="flex flex-col gap-1" data-testid="topology-entities">
          {entities.map((tag) => {
            const users = regions.filter((r) => (r.members ?? []).some((m: Json) => Number(m?.source_tag) === tag)).map((r) => String(r.name));
            return (
              <li key={tag} className="flex items-center gap-2 rounded-kor border border-line px-2 py-1 text-xs" data-testid={`topology-entity-${tag}`}>
                <div className="min-w-0 flex-1">
                  <div className="font-medium text-ink">{`${noun} #${tag}`}</div>
                  <div className="truncate text-ink-faint">{users.length ? t(`${T}usedByRegions`, { names: users.join("、") }) : t(`${T}notInRegion`)}</div>
                </div>
                <Button size="sm" variant="ghost" onClick={() => createRegion(store, level, t(`${T}singleRegionName`, { noun, tag }), [tag])}>
                  {t(`${T}createRegion`)}
                </Button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
});

// --- named regions ------------------------------------------------------------------------------

const STATE_BADGES: Record<string, WorkspaceText> = { stale: "regionSourceOutDate", editable: "geometryRegionsEditable", preparing: "preparingGeometry", waiting: "waitingForGeometrySource", failed: "waitingForGeometrySource" };

function PreparationFailure({ store, error }: { store: ProjectDetailStore; error: string | null }) {
  return (
    <div className="flex items-center gap-2 rounded-kor bg-danger/10 px-2 py-1 text-xs text-danger" role="alert">
      <span className="min-w-0 flex-1">{error}</span>
      <Button size="sm" variant="ghost" onClick={() => void store.prepareNamedSelectionGeometry(true)}>
        {ws("prepareGeometryAgain")}
      </Button>
    </div>
  );
}

function SelectionWarnings({ store }: { store: ProjectDetailStore }) {
  return (
    <>
      {store.authoring.selectionsError && <Note tone="warning">{store.authoring.selectionsError}</Note>}
      {store.authoring.selectionsSaveError && <Note tone="warning">{store.authoring.selectionsSaveError}</Note>}
    </>
  );
}

export const NamedRegionList = observer(function NamedRegionList({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const [search, setSearch] = useState("");
  usePreparedGeometry(store, () => setSearch(""));
  const simulation = store.record.activeSimulation;
  const catalog = store.authoring.selectionCatalog;
  const items: Json[] = catalog?.items ?? [];
  const d = topologyModelDimension(store.simulationCadTopology, catalog, store.authoring.params);
  const { state, error } = regionState(store);
  const editable = state === "editable";
  const needle = search.trim().toLocaleLowerCase();
  const shown = items.filter((i) => String(i?.name ?? "").toLocaleLowerCase().includes(needle));
  const levels = d === 3 ? LEVELS : LEVELS.slice(0, 3);
  return (
    <div className="flex flex-col gap-3 text-sm" data-testid="named-region-list">
      <div className="text-xs text-ink-dim">{simulation ? WS.simulationOf(simulation.name ?? simulation.simulation_id) : ws("chooseSimulationFirst")}</div>
      {state === "failed" && <PreparationFailure store={store} error={error} />}
      {simulation && !simulation.geometry?.geometry_id && <Note>{ws("importedMeshNote")}</Note>}
      <div className="flex items-center gap-2">
        <div className="min-w-0 flex-1">
          <div className="font-semibold text-ink">{t(`${S}title`)}</div>
          <div className="text-xs text-ink-dim">{t(`${S}summary`, { dimension: d, count: items.length })}</div>
        </div>
        <span className={cx("rounded-full px-2 py-0.5 text-[11px]", editable ? "bg-success/10 text-success" : state === "stale" ? "bg-warning/10 text-warning" : "bg-raised text-ink-dim")} data-testid="region-state">
          {ws(STATE_BADGES[state])}
        </span>
      </div>
      <PanelSection title={t(`${S}createByLevel`)}>
        <div className="flex flex-wrap gap-1">
          {levels.map((level) => (
            <Button key={level} size="sm" variant="secondary" disabled={!editable} onClick={() => store.addNamedSelection(level)} data-testid={`create-region-${level}`}>
              {t(createLabelKey(level, d))}
            </Button>
          ))}
        </div>
        <p className="mt-1 text-[11px] text-ink-faint">{ws("namedRegionsNote")}</p>
      </PanelSection>
      {items.length > 0 ? (
        <div className="flex flex-col gap-1">
          <TextInput value={search} placeholder={ws("searchNamedRegions")} aria-label={ws("searchNamedRegions")} onChange={(e) => setSearch(e.target.value)} />
          {shown.length === 0 ? (
            <div className="text-xs text-ink-faint">{t(`${T}noSearchResults`)}</div>
          ) : (
            <ul className="flex flex-col gap-1" data-testid="named-regions">
              {shown.map((item) => (
                <li
                  key={item.id}
                  role="button"
                  tabIndex={0}
                  className="flex cursor-pointer items-center gap-2 rounded-kor border border-line px-2 py-1 text-xs hover:bg-raised"
                  onClick={() => void store.selectItem(`selection-${item.id}`)}
                  onKeyDown={(e) => {
                    if (e.key !== "Enter" && e.key !== " ") return;
                    e.preventDefault();
                    void store.selectItem(`selection-${item.id}`);
                  }}
                  data-testid={`named-region-${item.id}`}
                >
                  <div className="min-w-0 flex-1">
                    <div className="truncate font-medium text-ink">{String(item.name)}</div>
                    <div className="text-ink-faint">{`${t(levelLabelKey(item.entity_level, d))} · ${t(`${S}memberCount`, { count: (item.members ?? []).length })}`}</div>
                  </div>
                  <IconButton
                    icon="delete"
                    size={24}
                    label={t("common.delete")}
                    onClick={(e) => {
                      e.stopPropagation();
                      store.deleteNamedSelection(item.id);
                    }}
                  />
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : (
        <div className="text-xs text-ink-faint">{t(`${S}empty`)}</div>
      )}
      <SelectionWarnings store={store} />
    </div>
  );
});

/** Why a region's members cannot be edited, or null when they can. */
function editorStatus(store: ProjectDetailStore): string | null {
  if (!store.record.activeSimulationId) return null;
  const { state, error } = regionState(store);
  if (state === "editable") return null;
  if (state === "stale") return ws("regionSourceStaleHint");
  return state === "failed" ? (error ?? "") : ws("preparingSimulationsGeometry");
}

export const NamedRegionEditor = observer(function NamedRegionEditor({ store, selectionId }: { store: ProjectDetailStore; selectionId: string }) {
  const t = useT();
  usePreparedGeometry(store);
  const [confirm, setConfirm] = useState<number | null>(null);
  const catalog = store.authoring.selectionCatalog;
  const item: Json = (catalog?.items ?? []).find((i: Json) => i?.id === selectionId);
  const [name, setName] = useState(String(item?.name ?? ""));
  useEffect(() => setName(String(item?.name ?? "")), [item?.name]);
  if (!item) return <div className="text-xs text-ink-faint">{t(`${S}empty`)}</div>;
  const d = Number(catalog?.model_dimension) === 2 ? 2 : 3;
  const level: Level = item.entity_level;
  const dimension = levelDimension(level, d);
  const members: number[] = (item.members ?? []).map((m: Json) => Number(m?.source_tag));
  const status = editorStatus(store);
  const session = store.viewport.viewportPickSession;
  const picking = !!session?.active && session.target.kind === "selection" && session.target.selectionId === item.id;
  const simulation = store.record.activeSimulation;
  const setMembers = (tags: number[]) => store.updateNamedSelection(item.id, { members: tags.map((source_tag) => ({ source_tag })) });
  const switchTo = (next: number) => {
    const nextLevel = dimensionLevel(next, d);
    if (!nextLevel) return;
    if (members.length === 0) store.setNamedSelectionLevel(item.id, nextLevel);
    else setConfirm(next);
  };
  return (
    <div className="flex flex-col gap-3 text-sm" data-testid="named-region-editor">
      <div className="flex items-end gap-2">
        <label className="flex min-w-0 flex-1 flex-col gap-1 text-xs text-ink-dim">
          {t("projectDetail.workspace.name")}
          <TextInput
            value={name}
            onChange={(e) => setName(e.target.value)}
            onBlur={() => name !== item.name && store.updateNamedSelection(item.id, { name })}
            onKeyDown={(e) => e.key === "Enter" && (e.target as HTMLInputElement).blur()}
            data-testid="region-name"
          />
        </label>
        <IconButton icon="delete" label={t("common.delete")} onClick={() => store.deleteNamedSelection(item.id)} />
      </div>
      <div className="text-xs text-ink-dim">{`${t(levelLabelKey(level, d))} · ${item.id}`}</div>
      {simulation && <div className="text-xs text-ink-dim">{`${WS.simulationOf(simulation.name ?? simulation.simulation_id)} · ${simulation.geometry?.source_name ?? ""}`}</div>}
      {status !== null && (
        <Note tone="warning" testId="region-editor-status">
          {status}
        </Note>
      )}
      <div>
        <div className="mb-1 text-xs font-semibold text-ink-dim">{t(`${S}members`)}</div>
        <ScopeEditor
          dimension={dimension}
          availableDimensions={Array.from({ length: d + 1 }, (_, i) => i)}
          availableIds={tagsOf(store.simulationCadTopology, dimension)}
          selectedIds={members}
          active={picking}
          hint={t("projectDetail.properties.entityTypeOpenHint")}
          disabled={status !== null}
          onActivate={() => store.setViewportPickTarget({ kind: "selection", selectionId: item.id, entityLevel: level })}
          onFinish={() => store.finishViewportPicking()}
          onRemove={(tag) => store.toggleNamedSelectionMember(item.id, tag)}
          onSelectAll={(all) => setMembers(all)}
          onClear={(kept) => setMembers(kept)}
          onDimensionChange={switchTo}
          testId="region-members"
        />
      </div>
      <SelectionWarnings store={store} />
      <ConfirmDialog
        open={confirm !== null}
        tone="warning"
        title={t("projectDetail.properties.switchEntityTypeTitle")}
        message={t("projectDetail.properties.switchEntityTypeConfirm", { count: members.length })}
        confirmLabel={t("projectDetail.properties.switchEntityTypeAction")}
        cancelLabel={t("common.cancel")}
        onCancel={() => setConfirm(null)}
        onConfirm={() => {
          const nextLevel = confirm === null ? null : dimensionLevel(confirm, d);
          if (nextLevel) store.setNamedSelectionLevel(item.id, nextLevel, { clearMembers: true });
          setConfirm(null);
        }}
      />
    </div>
  );
});
