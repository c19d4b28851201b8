// The derived views of a finished job in the properties panel: the list
// with its creation of slices, clips, contours and streamlines (node
// "derived_views"), one derived view file (node "job_file" of a view kind),
// the draft editor of one filter with the plane editor and the streamline
// seeds, and the display of a shown view (opacity, colouring, field).
import { observer } from "mobx-react-lite";
import { useEffect, useRef, useState } from "react";
import type { Json } from "../../authoring/commandEngine";
import { extentCentre, offsetOf, offsetSpan, positionSpan, streamlinePointLimit, unitNormal, withOffset, isPlanarExtent, type Extent, type Vec3 } from "../../authoring/planeEditor";
import type { TreeNode } from "../../authoring/projectTree";
import { derivationResources } from "../../authoring/projectTree";
import { useT } from "../../i18n/useT";
import { Button, cx, Icon, Switch, TextInput } from "../../kit/controls";
import { NumberInput } from "../../kit/NumberInput";
import type { DerivationWorkspace, WorkspaceModel } from "../../stores/derivationWorkspace";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { seedGeometryOf, seedSketchChange } from "../../authoring/seedSketch";
import type { FieldDescriptor } from "../../viewer/fieldDescriptors";
import type { OverlayFieldDisplay } from "../../viewer/overlayGlyphs";
import { mergeFieldList, newFilter, validateFilter, type FilterType } from "../../viewer/displayRules";
import { useProjectDetailStore } from "../projectDetailContext";
import { derivationStatusText, FailureBox, localTime, StopButton, useDerivation, useResultText } from "./derivationShared";
import { Note, SelectField } from "./panelKit";

const KINDS: FilterType[] = ["slice", "clip", "contour", "streamline"];
const ARTIFACT_KINDS: Record<FilterType, string[]> = { slice: ["slice"], clip: ["clip"], contour: ["contour"], streamline: ["streamline", "streamlines"] };
const PANEL_TITLE: Record<FilterType, string> = {
  slice: "projectDetail.properties.filterPanelSlice",
  clip: "projectDetail.properties.filterPanelClip",
  contour: "projectDetail.properties.filterPanelContour",
  streamline: "projectDetail.properties.filterPanelStreamline",
};

const resultSetOf = (store: ProjectDetailStore, jobId: string): Json => store.jobs.jobViews.get(jobId)?.active_result_set ?? null;
const fieldsOf = (set: Json) => mergeFieldList((set?.fields ?? []).filter((f: Json) => f?.role !== "internal").map((f: Json) => ({ name: f.name, components: Number(f.components ?? 1) })));
/** The store's data bounds, the model extent of the editors. */
const extentOf = (store: ProjectDetailStore): Extent => store.resultDisplay.dataBounds;

// --- the list ------------------------------------------------------------------------------

export const DerivedViewsPanel = observer(function DerivedViewsPanel({ jobId }: { jobId: string }) {
  const store = useProjectDetailStore();
  const t = useT();
  const rt = useResultText();
  const { workspace, model } = useDerivation(store, jobId);
  const set = resultSetOf(store, jobId);
  const editing = model.draft.editor?.kind === "view" ? model.draft.recipe.view.filters.find((f: Json) => f?.id === model.draft.editor!.id) : null;
  if (editing) {
    return (
      <FilterDraftEditor
        jobId={jobId}
        filter={editing}
        workspace={workspace}
        model={model}
        submitLabel={t("projectDetail.properties.generateDerivedView")}
        onCancel={() => void workspace.perform({ type: "draft.discard" })}
      />
    );
  }
  const revision = model.published.activeRevision;
  const resources = derivationResources(revision).filter((r: Json) => ["slice", "clip", "contour", "streamline", "streamlines"].includes(String(r?.kind)));
  const busy = model.execution.isBusy;
  const failed = model.execution.phase === "failed" || model.published.latestRevision?.state === "FAILED";
  const status = revision ? "available" : failed ? "failed" : "not_started";
  const allowed = store.jobs.jobs.find((j) => j?.job_id === jobId)?.status === "DONE" && model.availability.status === "available" && !busy;
  const fields = fieldsOf(set);
  const create = (kind: FilterType) => {
    const filter = newFilter(kind, t(`projectDetail.postprocess.filter.${kind}`), null, { fields, selectedFieldName: store.resultDisplay.selectedField?.name ?? null, bounds: extentOf(store) });
    void workspace.perform({ type: "draft.view.put", filter });
  };
  const reason = (kind: FilterType): string | null => {
    if (!allowed) return t("projectDetail.properties.derivedViewUnavailable");
    if (kind === "contour" || kind === "streamline") {
      const code = validateFilter(newFilter(kind, "", "probe", { fields, bounds: extentOf(store) }), fields, streamlinePointLimit(extentOf(store)));
      if (code === "missing_scalar_field" || code === "missing_vector_field") return t(`projectDetail.properties.derivedViewValidation.${code}`);
    }
    return null;
  };
  return (
    <div className="flex flex-col gap-3 p-3 text-sm" data-testid="derived-views">
      <div className="flex items-center gap-2" data-testid="derived-views-status" data-status={busy ? "busy" : status}>
        <span className={cx("h-2 w-2 rounded-full", busy ? "animate-pulse bg-primary" : status === "failed" ? "bg-danger" : "bg-success")} />
        <span className="flex-1 text-ink">{busy ? rt("generatingView") : derivationStatusText(status, t)}</span>
        <StopButton workspace={workspace} model={model} />
      </div>
      <p className="text-xs text-ink-dim">{t(resources.length ? "projectDetail.properties.derivedViewsSelectHint" : "projectDetail.properties.derivedViewsHelp")}</p>
      {resources.length ? <CreateMenu kinds={KINDS} reason={reason} onCreate={create} /> : <KindGrid kinds={KINDS} reason={reason} onCreate={create} />}
      <FailureBox model={model} />
      {fields.length === 0 && <Note>{t("projectDetail.properties.derivedViewNoFieldInventory")}</Note>}
      {revision && (
        <details className="text-xs text-ink-dim">
          <summary className="cursor-pointer">{rt("advanced")}</summary>
          <div>{t("projectDetail.properties.derivationRevision", { revision: String(revision.id ?? "") })}</div>
          <div>{`${t("projectDetail.properties.derivationRecipe")}: ${revision.recipe_id ?? ""}`}</div>
          <div>{t("projectDetail.properties.publishedAt", { time: localTime(revision.published_at) })}</div>
        </details>
      )}
    </div>
  );
});

function KindButton({ kind, reason, onCreate, className }: { kind: FilterType; reason: string | null; onCreate: (k: FilterType) => void; className?: string }) {
  const t = useT();
  return (
    <button
      type="button"
      role="menuitem"
      title={reason ?? undefined}
      disabled={!!reason}
      data-testid={`derived-view-kind-${kind}`}
      onClick={() => onCreate(kind)}
      className={cx("kor-focus-ring flex items-center gap-2 rounded-kor border border-line px-2 py-2 text-left text-ink hover:border-primary disabled:opacity-50", className)}
    >
      <Icon name={{ slice: "layers", clip: "content_cut", contour: "stacked_line_chart", streamline: "air" }[kind]} className="!text-[18px] text-primary" />
      {t(`projectDetail.postprocess.filter.${kind}`)}
    </button>
  );
}

function KindGrid({ kinds, reason, onCreate }: { kinds: FilterType[]; reason: (k: FilterType) => string | null; onCreate: (k: FilterType) => void }) {
  return (
    <div className="grid grid-cols-2 gap-2">
      {kinds.map((kind) => (
        <KindButton key={kind} kind={kind} reason={reason(kind)} onCreate={onCreate} />
      ))}
    </div>
  );
}

/** The create button and its menu: 176 px wide, 4 px off the button, kept 8 px inside the window, above when there is no room below. */
function CreateMenu({ kinds, reason, onCreate }: { kinds: FilterType[]; reason: (k: FilterType) => string | null; onCreate: (k: FilterType) => void }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const button = useRef<HTMLSpanElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const locate = () => {
      const b = button.current?.getBoundingClientRect();
      const height = menu.current?.offsetHeight ?? 160;
      if (!b) return;
      const below = window.innerHeight - b.bottom - 4;
      const above = b.top - 4;
      const top = below < height && above > below ? b.top - 4 - height : b.bottom + 4;
      setPlace({ left: Math.min(Math.max(8, b.left), window.innerWidth - 8 - 176), top: Math.min(Math.max(8, top), window.innerHeight - 8 - height) });
    };
    const outside = (e: MouseEvent) => {
      if (!menu.current?.contains(e.target as Node) && !button.current?.contains(e.target as Node)) setOpen(false);
    };
    const escape = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    locate();
    window.addEventListener("resize", locate);
    window.addEventListener("scroll", locate, true);
    document.addEventListener("mousedown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      window.removeEventListener("resize", locate);
      window.removeEventListener("scroll", locate, true);
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);
  return (
    <>
      <span ref={button} className="inline-flex self-start">
        <Button icon="add" aria-expanded={open} data-testid="derived-view-create" onClick={() => setOpen(!open)}>
          {t("projectDetail.properties.createDerivedView")}
        </Button>
      </span>
      {open && (
        <div ref={menu} role="menu" className="kor-card fixed z-50 flex w-[176px] flex-col gap-1 p-1 shadow-panel" style={place ? { left: place.left, top: place.top } : { visibility: "hidden" }}>
          {kinds.map((kind) => (
            <KindButton
              key={kind}
              kind={kind}
              reason={reason(kind)}
              className="border-transparent"
              onCreate={(k) => {
                setOpen(false);
                onCreate(k);
              }}
            />
          ))}
        </div>
      )}
    </>
  );
}

// --- one derived view file -----------------------------------------------------------------

export const DerivedViewNode = observer(function DerivedViewNode({ node }: { node: TreeNode }) {
  const store = useProjectDetailStore();
  const t = useT();
  const rt = useResultText();
  const jobId = String(node.data?.jobId ?? "");
  const filterId = node.data?.filterId ? String(node.data.filterId) : null;
  const { workspace, model } = useDerivation(store, jobId);
  const draftFilter = filterId ? model.draft.recipe.view.filters.find((f: Json) => f?.id === filterId) : null;
  const shown = store.selectedRenderableJobArtifact;
  const isShown = !!shown && shown.path === node.data?.resourceId;
  const apply = () => void workspace.perform({ type: "derivation.apply" });
  if (draftFilter) {
    const removable = !String(draftFilter.id).startsWith("default-");
    return (
      <div className="flex flex-col">
        <FilterDraftEditor
          jobId={jobId}
          filter={draftFilter}
          workspace={workspace}
          model={model}
          submitLabel={t("projectDetail.properties.regenerateDerivedView")}
          onCancel={model.draft.canDiscard ? () => void workspace.perform({ type: "draft.discard" }) : undefined}
          onDelete={
            removable
              ? async () => {
                  const removed = await workspace.perform({ type: "draft.view.remove", id: draftFilter.id });
                  if (removed.status === "draft-updated") apply();
                }
              : undefined
          }
        />
        {isShown && shown && <DerivedViewDisplay presentationKey={shown.presentationKey} kind={String(node.data?.artifactKind)} volumeGlyphs={shown.volumeGlyphs} />}
      </div>
    );
  }
  const published = filterId && (model.published.activeRevision?.view?.filters ?? []).some((f: Json) => f?.id === filterId);
  return (
    <div className="flex flex-col gap-2 p-3 text-sm" data-testid="derived-view-node">
      <div className="truncate font-mono text-xs text-ink-dim">{String(node.data?.path ?? "")}</div>
      <div className="text-xs">{`${rt("status")}: ${derivationStatusText(String(node.status ?? "available"), t)}`}</div>
      <FailureBox model={model} />
      {published && model.draft.dirty && (
        <div className="flex gap-2">
          {model.execution.canCancel ? (
            <StopButton workspace={workspace} model={model} />
          ) : (
            <>
              <Button variant="danger" disabled={!model.draft.canApply} onClick={apply}>
                {t("common.delete")}
              </Button>
              <Button disabled={!model.draft.canDiscard} onClick={() => void workspace.perform({ type: "draft.discard" })}>
                {t("common.cancel")}
              </Button>
            </>
          )}
        </div>
      )}
      {isShown && shown && <DerivedViewDisplay presentationKey={shown.presentationKey} kind={String(node.data?.artifactKind)} volumeGlyphs={shown.volumeGlyphs} />}
    </div>
  );
});

/** Opacity, colouring and field of a shown derived view, applied at once without a new derivation. */
const DerivedViewDisplay = observer(function DerivedViewDisplay({ presentationKey, kind, volumeGlyphs }: { presentationKey: string; kind: string; volumeGlyphs: boolean }) {
  const store = useProjectDetailStore();
  const t = useT();
  const presentation = { opacity: 1, scalarColoring: true, flowAnimation: true, flowSpeed: 1, ...(store.viewport.overlayPresentations.get(presentationKey) ?? {}) };
  const streamlines = kind === "streamline" || kind === "streamlines";
  const data = store.viewport.overlayDisplayData.get(presentationKey);
  const fields: Json[] = data?.fields ?? [];
  const set = (change: Json) => store.viewport.setOverlayPresentation(presentationKey, change);
  const current = data?.field ? `${data.field.arrayName}::${data.field.location}` : "";
  return (
    <section className="flex flex-col gap-2 border-t border-line p-3 text-xs" data-testid="derived-view-display">
      <div className="flex items-center justify-between font-semibold text-ink">
        <span>{t("projectDetail.properties.derivedViewDisplay")}</span>
        <span className="font-mono text-ink-dim">{`${Math.round(presentation.opacity * 100)}%`}</span>
      </div>
      <input type="range" min={0.05} max={1} step={0.05} value={presentation.opacity} aria-label={t("projectDetail.properties.overlayOpacity")} onChange={(e) => set({ opacity: Number(e.target.value) })} />
      <div className="flex items-center justify-between gap-2">
        <span>{t("projectDetail.properties.overlayScalarColoring")}</span>
        <Switch size="sm" label={t("projectDetail.properties.overlayScalarColoring")} checked={presentation.scalarColoring !== false} onChange={(on) => set({ scalarColoring: on })} />
      </div>
      {kind === "clip" && !volumeGlyphs && <div className="text-ink-dim">{t("cae.field.clipSurfaceLegacy")}</div>}
      {streamlines && (
        <>
          <div className="flex items-center justify-between gap-2">
            <span>{t("projectDetail.properties.streamlineFlowAnimation")}</span>
            <Switch size="sm" label={t("projectDetail.properties.streamlineFlowAnimation")} checked={presentation.flowAnimation !== false} onChange={(on) => set({ flowAnimation: on })} />
          </div>
          {presentation.flowAnimation !== false && (
            <label className="flex items-center gap-2">
              <span className="shrink-0">{t("projectDetail.properties.streamlineFlowSpeed")}</span>
              <input
                type="range"
                min={0.5}
                max={2}
                step={0.25}
                className="flex-1"
                value={presentation.flowSpeed}
                aria-label={t("projectDetail.properties.streamlineFlowSpeed")}
                data-testid="streamline-flow-speed"
                onChange={(e) => set({ flowSpeed: Number(e.target.value) })}
              />
              <span className="font-mono text-ink-dim">{`${Number(presentation.flowSpeed).toFixed(2)}×`}</span>
            </label>
          )}
        </>
      )}
      {!streamlines && fields.length > 0 && (
        <SelectField
          label={t("projectDetail.derivedValue.field")}
          value={current}
          testId="derived-view-field"
          onChange={(key) => {
            const f = fields.find((x) => `${x.arrayName}::${x.location}` === key);
            if (!f) return;
            const vector = f.dataType === "vector" && f.components === 3;
            set({ scalarColoring: true, fieldDisplay: { ...(presentation.fieldDisplay ?? {}), arrayName: f.arrayName, association: f.location, component: -1, presentation: vector ? (presentation.fieldDisplay?.presentation ?? "cloud") : "cloud" } });
          }}
          options={fields.map((f) => ({ value: `${f.arrayName}::${f.location}`, label: f.name }))}
        />
      )}
      {!streamlines && data?.field && data.field.dataType === "vector" && data.field.components === 3 && <VectorDisplay field={data.field} display={presentation.fieldDisplay} onChange={(change) => set({ scalarColoring: true, fieldDisplay: { arrayName: data.field.arrayName, association: data.field.location, component: -1, ...(presentation.fieldDisplay ?? {}), ...change } })} />}
      <div className="text-ink-faint">{t("projectDetail.properties.overlayDisplayWithoutRegeneration")}</div>
    </section>
  );
});

/** Component, presentation and, for arrows, their length, size and density of a derived view's vector field. */
function VectorDisplay({ field, display, onChange }: { field: FieldDescriptor; display: OverlayFieldDisplay | null | undefined; onChange: (change: Partial<OverlayFieldDisplay>) => void }) {
  const t = useT();
  const component = display?.component ?? -1;
  const shown = display?.presentation ?? "cloud";
  const lengthMode = display?.lengthMode ?? "uniform";
  const scale = display?.scale ?? 1;
  const maxCount = Math.min(4096, Math.max(128, display?.maxCount ?? 1024));
  const choice = (pressed: boolean, label: string, onPick: () => void, testId: string) => (
    <button type="button" aria-pressed={pressed} data-testid={testId} onClick={onPick} className={cx("kor-focus-ring flex-1 rounded-kor border px-2 py-0.5", pressed ? "border-primary bg-primary/15 text-primary" : "border-line text-ink")}>
      {label}
    </button>
  );
  return (
    <div className="flex flex-col gap-2" data-testid="derived-view-vector" data-field={field.arrayName}>
      <span className="text-ink">{t("cae.field.component")}</span>
      <div className="flex gap-1" role="group" aria-label={t("cae.field.component")}>
        {[-1, 0, 1, 2].map((c) => choice(component === c, c === -1 ? t("cae.field.magnitude") : "XYZ"[c], () => onChange({ component: c }), `derived-view-component-${c}`))}
      </div>
      <span className="text-ink">{t("cae.field.presentation")}</span>
      <div className="flex gap-1" role="group" aria-label={t("cae.field.presentation")}>
        {(["cloud", "arrows", "combined"] as const).map((p) => choice(shown === p, t(`cae.field.presentation.${p}`), () => onChange({ presentation: p }), `derived-view-presentation-${p}`))}
      </div>
      {shown !== "cloud" && (
        <>
          <span className="text-ink">{t("cae.field.lengthMode")}</span>
          <div className="flex gap-1" role="group" aria-label={t("cae.field.lengthMode")}>
            {choice(lengthMode === "uniform", t("cae.field.uniformLength"), () => onChange({ lengthMode: "uniform" }), "derived-view-length-uniform")}
            {choice(lengthMode === "magnitude", t("cae.field.magnitudeLength"), () => onChange({ lengthMode: "magnitude" }), "derived-view-length-magnitude")}
          </div>
          <span className="text-ink-faint">{t(lengthMode === "magnitude" ? "cae.field.magnitudeLengthHint" : "cae.field.lengthHint")}</span>
          <label className="flex items-center gap-2">
            <span className="shrink-0">{t("cae.field.vectorSize")}</span>
            <input type="range" className="flex-1" min={0.2} max={4} step={0.1} value={scale} aria-label={t("cae.field.vectorSize")} onChange={(e) => onChange({ scale: Number(e.target.value) })} />
            <span className="font-mono text-ink-dim">{`${scale.toFixed(1)}×`}</span>
          </label>
          <label className="flex items-center gap-2">
            <span className="shrink-0">{t("cae.field.vectorDensity")}</span>
            <input type="range" className="flex-1" min={128} max={4096} step={128} value={maxCount} aria-label={t("cae.field.vectorDensity")} onChange={(e) => onChange({ maxCount: Number(e.target.value) })} />
            <span className="font-mono text-ink-dim">{maxCount}</span>
          </label>
        </>
      )}
    </div>
  );
}

// --- the draft editor ----------------------------------------------------------------------

const FilterDraftEditor = observer(function FilterDraftEditor({
  jobId,
  filter,
  workspace,
  model,
  submitLabel,
  onCancel,
  onDelete,
}: {
  jobId: string;
  filter: Json;
  workspace: DerivationWorkspace;
  model: WorkspaceModel;
  submitLabel: string;
  onCancel?: () => void;
  onDelete?: () => void;
}) {
  const store = useProjectDetailStore();
  const t = useT();
  const rt = useResultText();
  const set = resultSetOf(store, jobId);
  const fields = fieldsOf(set);
  const extent = extentOf(store);
  const limit = streamlinePointLimit(extent);
  const type = filter.type as FilterType;
  const put = (change: Json) => void workspace.perform({ type: "draft.view.put", filter: { ...filter, ...change } });
  const code = validateFilter(filter, fields, limit);
  const submitting = model.execution.phase === "submitting";
  // The viewport shows the plane of a slice or clip while this editor is open.
  const planeKey = type === "slice" || type === "clip" ? JSON.stringify([type, filter.origin, filter.normal]) : "";
  useEffect(() => {
    if (!planeKey) return;
    store.viewport.setDerivedViewPlanePreview({ kind: type as "slice" | "clip", origin: [...(filter.origin ?? [0, 0, 0])], normal: [...(filter.normal ?? [0, 0, 1])], bounds: extent ? [...extent] : null });
  }, [planeKey, extent]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => store.viewport.setDerivedViewPlanePreview(null), [store]);
  const submit = async () => {
    const result = await workspace.perform({ type: "derivation.apply" });
    if (result.status === "ready") void store.focusDerivedViewArtifact(ARTIFACT_KINDS[type] ?? [type], jobId, filter.id);
  };
  return (
    <div className="flex flex-col gap-3 p-3 text-sm" data-testid="filter-draft-editor" data-filter-type={type}>
      <div className="flex items-center justify-between">
        <span className="font-semibold text-ink">{t(PANEL_TITLE[type] ?? PANEL_TITLE.slice)}</span>
        <span className="rounded-full border border-line px-2 text-[11px] text-ink-dim">{t("projectDetail.properties.derivedViewDraft")}</span>
      </div>
      <label className="flex flex-col gap-1 text-xs text-ink-dim">
        {t("projectDetail.properties.name")}
        <TextInput data-testid="filter-label" value={filter.label ?? ""} onChange={(e) => put({ label: e.target.value })} />
      </label>
      {(type === "slice" || type === "clip") && <PlaneEditor origin={filter.origin ?? [0, 0, 0]} normal={filter.normal ?? [0, 0, 1]} extent={extent} unit={String(store.authoring.params?.model?.unit ?? "m")} onChange={(change) => put(change)} />}
      {(type === "contour" || type === "streamline") && (
        <SelectField
          label={t("projectDetail.properties.outputQuantity")}
          value={filter.field ?? ""}
          testId="filter-field"
          onChange={(field) => put({ field })}
          options={[{ value: "", label: "—" }, ...fields.filter((f) => (type === "contour" ? f.components === 1 : f.components > 1)).map((f) => ({ value: f.name, label: f.name }))]}
        />
      )}
      {type === "contour" && (
        <label className="flex items-center justify-between gap-2 text-xs">
          <span>{rt("levels")}</span>
          <NumberInput size="sm" aria-label={rt("levels")} value={filter.levels ?? 10} onChange={(levels) => levels !== null && put({ levels: Math.round(levels) })} />
        </label>
      )}
      {type === "streamline" && <SeedEditor filter={filter} extent={extent} limit={limit} put={put} />}
      {code && (
        <Note tone="warning" testId="filter-problem">
          {t(`projectDetail.properties.derivedViewValidation.${code}`)}
        </Note>
      )}
      <FailureBox model={model} />
      <div className="flex flex-wrap justify-end gap-2">
        {onDelete && (
          <Button variant="ghost" icon="delete" disabled={model.execution.isBusy} onClick={onDelete} data-testid="filter-delete">
            {t("common.delete")}
          </Button>
        )}
        {model.execution.canCancel ? (
          <StopButton workspace={workspace} model={model} />
        ) : (
          onCancel && (
            <Button variant="secondary" onClick={onCancel}>
              {t("common.cancel")}
            </Button>
          )
        )}
        <Button variant="primary" icon="play_arrow" data-testid="filter-submit" busy={submitting} disabled={submitting || !model.draft.canApply || !!code || !String(filter.label ?? "").trim()} onClick={() => void submit()}>
          {submitting ? rt("generatingView") : submitLabel}
        </Button>
      </div>
    </div>
  );
});

/**
 * Origin (three sliders with inputs in the model's length unit, the offset
 * along the normal, the centre) and normal (axes, flip, three sliders).
 */
export function PlaneEditor({ origin, normal, extent, unit, onChange }: { origin: number[]; normal: number[]; extent: Extent; unit: string; onChange: (change: { origin?: Vec3; normal?: Vec3 }) => void }) {
  const t = useT();
  const [open, setOpen] = useState({ position: true, orientation: true });
  const offset = offsetSpan(origin, normal, extent);
  const current = offsetOf(origin, normal);
  const axisOf = (v: readonly number[], k: number) => v.every((x, i) => x === (i === k ? 1 : 0));
  const setOrigin = (k: number, value: number) => onChange({ origin: origin.map((x, i) => (i === k ? value : x)) as Vec3 });
  const setNormal = (k: number, value: number) => onChange({ normal: normal.map((x, i) => (i === k ? value : x)) as Vec3 });
  const group = (key: "position" | "orientation", title: string, body: React.ReactNode) => (
    <section className="flex flex-col gap-2 rounded-kor border border-line p-2">
      <div className="flex items-center justify-between text-xs font-semibold text-ink">
        <span>{title}</span>
        <button type="button" className="text-primary" onClick={() => setOpen({ ...open, [key]: !open[key] })}>
          {t(open[key] ? "projectDetail.properties.transformCollapseAxes" : "projectDetail.properties.transformExpandAxes")}
        </button>
      </div>
      {open[key] && body}
    </section>
  );
  return (
    <div className="flex flex-col gap-2" data-testid="plane-editor">
      {group(
        "position",
        t("projectDetail.properties.transformPosition"),
        <>
          {(["X", "Y", "Z"] as const).map((axis, k) => {
            const span = positionSpan(k as 0 | 1 | 2, origin, extent);
            return (
              <div key={axis} className="flex items-center gap-2 text-xs">
                <span className="w-3 font-mono">{axis}</span>
                <input type="range" className="flex-1" min={span.min} max={span.max} step={span.step} value={origin[k]} aria-label={`${t("projectDetail.properties.transformPosition")} ${axis}`} onChange={(e) => setOrigin(k, Number(e.target.value))} />
                <div className="w-24">
                  <NumberInput size="sm" scientific aria-label={`${t("projectDetail.properties.transformPosition")} ${axis} (${unit})`} value={origin[k]} onChange={(v) => v !== null && setOrigin(k, v)} />
                </div>
                <span className="text-ink-faint" data-testid={`plane-position-unit-${axis}`}>{unit}</span>
              </div>
            );
          })}
          <div className="flex flex-col gap-1 text-xs">
            <span>{t("projectDetail.properties.transformPositionOffset")}</span>
            <input type="range" min={offset.min} max={offset.max} step={offset.step} value={current} aria-label={t("projectDetail.properties.transformPositionOffset")} data-testid="plane-offset" onChange={(e) => onChange({ origin: withOffset(origin, normal, Number(e.target.value)) })} />
            <div className="flex justify-between font-mono text-ink-faint">
              <span>{offset.min.toFixed(3)}</span>
              <span>{offset.max.toFixed(3)}</span>
            </div>
          </div>
          <Button size="sm" variant="ghost" icon="filter_center_focus" onClick={() => onChange({ origin: extentCentre(extent) })}>
            {t("projectDetail.properties.transformCenterPosition")}
          </Button>
        </>,
      )}
      {group(
        "orientation",
        t("projectDetail.properties.transformOrientation"),
        <>
          <div className="flex gap-1" role="group">
            {(["X", "Y", "Z"] as const).map((axis, k) => (
              <button
                key={axis}
                type="button"
                aria-pressed={axisOf(normal, k)}
                data-testid={`plane-axis-${axis}`}
                onClick={() => onChange({ normal: [0, 1, 2].map((i) => (i === k ? 1 : 0)) as Vec3 })}
                className={cx("kor-focus-ring flex-1 rounded-kor border px-2 py-0.5 text-xs", axisOf(normal, k) ? "border-primary bg-primary/15 text-primary" : "border-line text-ink")}
              >
                {axis}
              </button>
            ))}
            <Button size="sm" variant="ghost" icon="swap_vert" data-testid="plane-flip" onClick={() => onChange({ normal: normal.map((x) => (x === 0 ? 0 : -x)) as Vec3 })}>
              {t("projectDetail.properties.transformFlipNormal")}
            </Button>
          </div>
          {(["X", "Y", "Z"] as const).map((axis, k) => (
            <div key={axis} className="flex items-center gap-2 text-xs">
              <span className="w-3 font-mono">{axis}</span>
              <input type="range" className="flex-1" min={-1} max={1} step={0.01} value={normal[k]} aria-label={`${t("projectDetail.properties.transformOrientation")} ${axis}`} data-testid={`plane-normal-${axis}`} onChange={(e) => setNormal(k, Number(e.target.value))} />
              <span className="w-10 text-right font-mono">{normal[k].toFixed(2)}</span>
            </div>
          ))}
          <div className="text-[11px] text-ink-faint">{`|n| → (${unitNormal(normal)
            .map((x) => x.toFixed(3))
            .join(", ")})`}</div>
        </>,
      )}
    </div>
  );
}

/** The seeds of a streamline: shape (not on flat models), centre, normal, radius or size, and the point count. */
const SeedEditor = observer(function SeedEditor({ filter, extent, limit, put }: { filter: Json; extent: Extent; limit: number; put: (change: Json) => void }) {
  const t = useT();
  const rt = useResultText();
  const planar = isPlanarExtent(extent);
  // A non-planar model needs a seed shape.
  useEffect(() => {
    if (!planar && !filter.seed_shape) put({ seed_shape: "circle", seed_normal: filter.seed_normal ?? [0, 0, 1] });
  }, [planar, filter.seed_shape]); // eslint-disable-line react-hooks/exhaustive-deps
  const vector = (key: string, value: number[], label: string) => (
    <div className="flex flex-col gap-1 text-xs">
      <span className="text-ink-dim">{label}</span>
      <div className="grid grid-cols-3 gap-1">
        {(["X", "Y", "Z"] as const).map((axis, k) => (
          <NumberInput key={axis} size="sm" scientific aria-label={`${label} ${axis}`} value={value[k]} onChange={(v) => v !== null && put({ [key]: value.map((x, i) => (i === k ? v : x)) })} />
        ))}
      </div>
    </div>
  );
  const radius = Number(filter.seed_radius ?? 1);
  const store = useProjectDetailStore();
  const picking = store.viewport.derivedViewSeedPickActive;
  const sketch = store.viewport.derivedViewSeedSketchResult;
  // A finished sketch replaces the seed it drew; a cancelled one leaves the filter as it was.
  useEffect(() => {
    if (!sketch || sketch.status === "preview") return;
    if (sketch.status === "complete") put(seedSketchChange(sketch.geometry));
    store.viewport.clearDerivedViewSeedSketchResult();
  }, [sketch]); // eslint-disable-line react-hooks/exhaustive-deps
  // While the size is drawn the viewport previews the sketch, else the filter's seed.
  const drawn = sketch?.status === "preview" ? sketch.geometry : null;
  const previewKey = JSON.stringify([filter.seed_shape, filter.seed_center, filter.seed_normal, filter.seed_radius, filter.seed_width, filter.seed_height, filter.n_points, extent, planar, limit, drawn]);
  useEffect(() => {
    const seed = drawn ?? seedGeometryOf(filter, planar);
    store.viewport.setDerivedViewSeedPreview({
      shape: seed.shape,
      center: [...seed.center],
      normal: [...seed.normal],
      radius: Number(seed.radius ?? radius),
      width: Number(seed.width ?? 2 * radius),
      height: Number(seed.height ?? 2 * radius),
      points: Math.min(limit, Math.max(1, Math.round(Number(filter.n_points ?? 20)))),
      bounds: extent ? [...extent] : null,
      planar,
    });
  }, [store, previewKey]); // eslint-disable-line react-hooks/exhaustive-deps
  // Leaving the editor clears the preview, ends a sketch and drops its result.
  useEffect(
    () => () => {
      store.viewport.setDerivedViewSeedPreview(null);
      store.viewport.finishDerivedViewSeedPick();
      store.viewport.clearDerivedViewSeedSketchResult();
    },
    [store],
  );
  const pickButton = picking ? (
    <Button size="sm" variant="secondary" icon="close" data-testid="seed-pick" disabled={!store.resultDisplay.hasData} onClick={() => store.viewport.cancelDerivedViewSeedPick()}>
      {t(planar ? "projectDetail.properties.cancelSeedCenterPick" : "projectDetail.properties.cancelSeedSurfaceDraw")}
    </Button>
  ) : (
    <Button size="sm" variant="secondary" icon={planar ? "my_location" : "draw"} data-testid="seed-pick" disabled={!store.resultDisplay.hasData} onClick={() => store.viewport.beginDerivedViewSeedPick(seedGeometryOf(filter, planar))}>
      {t(planar ? "projectDetail.properties.pickSeedCenter" : "projectDetail.properties.drawSeedSurface")}
    </Button>
  );
  return (
    <div className="flex flex-col gap-2" data-testid="seed-editor">
      {!planar && (
        <SelectField
          label={t("projectDetail.properties.seedSurface")}
          disabled={picking}
          value={filter.seed_shape ?? "circle"}
          onChange={(shape) => put(shape === "rectangle" ? { seed_shape: shape, seed_width: filter.seed_width ?? 2 * radius, seed_height: filter.seed_height ?? 2 * radius } : { seed_shape: shape })}
          options={[
            { value: "circle", label: t("projectDetail.properties.seedSurfaceCircle") },
            { value: "rectangle", label: t("projectDetail.properties.seedSurfaceRectangle") },
          ]}
        />
      )}
      {vector("seed_center", filter.seed_center ?? [0, 0, 0], t("projectDetail.properties.seedCenter"))}
      <div className="flex flex-col gap-1">
        <div className="self-start">{pickButton}</div>
        {picking && !planar && <span className="text-[11px] text-ink-dim">{t("projectDetail.properties.seedSurfaceDrawHint")}</span>}
      </div>
      {!planar && vector("seed_normal", filter.seed_normal ?? [0, 0, 1], t("projectDetail.properties.seedNormal"))}
      {filter.seed_shape === "rectangle" ? (
        <div className="grid grid-cols-2 gap-2 text-xs">
          <label className="flex flex-col gap-1">
            {t("projectDetail.properties.seedWidth")}
            <NumberInput size="sm" scientific value={filter.seed_width ?? 2 * radius} onChange={(v) => v !== null && put({ seed_width: v })} />
          </label>
          <label className="flex flex-col gap-1">
            {t("projectDetail.properties.seedHeight")}
            <NumberInput size="sm" scientific value={filter.seed_height ?? 2 * radius} onChange={(v) => v !== null && put({ seed_height: v })} />
          </label>
        </div>
      ) : (
        <label className="flex flex-col gap-1 text-xs">
          {t("projectDetail.properties.seedRadius")}
          <NumberInput size="sm" scientific value={radius} onChange={(v) => v !== null && put({ seed_radius: v })} />
        </label>
      )}
      <label className="flex flex-col gap-1 text-xs">
        {rt(planar ? "streamlineDensity" : "seedPoints")}
        <NumberInput size="sm" value={filter.n_points ?? 20} onChange={(v) => v !== null && put({ n_points: Math.min(limit, Math.max(1, Math.round(v))) })} />
      </label>
    </div>
  );
});
