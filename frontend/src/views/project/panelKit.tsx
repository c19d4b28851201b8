// What the study editors of the properties panel share: labelled inputs
// (select, number, quantity with its unit, switch row, logarithmic slider),
// the value display, the save indicator and the elapsed timer; and the scope
// machinery: the scope editor card that edits a scope from the panel and the
// viewport, the assignment scope field of one slot and the reuse of named
// region collections.
import { observer } from "mobx-react-lite";
import { useEffect, useId, useMemo, useState, type ReactNode } from "react";
import type { Json } from "../../authoring/commandEngine";
import { directScope, hiddenLevelTags, levelDimension, levelIndex, scopeTags, slotEntityLevel, dimensionLevel, type EntityLevel } from "../../authoring/pickScopes";
import {
  formatElapsed,
  formatSliderValue,
  fromCanonical,
  LOG_SLIDER_STEPS,
  logSliderPosition,
  logSliderValue,
  quantityUnits,
  toCanonical,
  type Quantity,
} from "../../authoring/quantityUnits";
import { useT } from "../../i18n/useT";
import { Button, cx, Icon, IconButton, Switch } from "../../kit/controls";
import { NumberInput } from "../../kit/NumberInput";
import { useRowWindow } from "../../kit/windowedRows";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { appStore } from "../../stores/appStore";
import { usePanelText } from "./panelTexts";

// --- inputs -------------------------------------------------------------------------------

export interface Option {
  value: string;
  label: string;
  disabled?: boolean;
}

/** A labelled native select. */
export function SelectField({ label, value, options, onChange, disabled, testId }: { label: string; value: string; options: Option[]; onChange: (v: string) => void; disabled?: boolean; testId?: string }) {
  const id = useId();
  return (
    <div className="flex min-w-0 flex-col gap-1">
      <label htmlFor={id} className="text-xs font-medium text-ink-dim">
        {label}
      </label>
      <select
        id={id}
        value={value}
        disabled={disabled}
        data-testid={testId}
        onChange={(e) => onChange(e.target.value)}
        className="kor-focus-ring h-control w-full min-w-0 rounded-kor border border-line bg-inset px-2 text-sm text-ink disabled:opacity-50"
      >
        {options.map((o) => (
          <option key={o.value} value={o.value} disabled={o.disabled}>
            {o.label}
          </option>
        ))}
      </select>
    </div>
  );
}

/** The label with the unit in parentheses (none for unit "1"). */
export const labelWithUnit = (label: string, unit?: string | null) => (unit && unit !== "1" ? `${label} (${unit})` : label);

/** A plain or scientific number field with its label and unit. */
export function NumberField({
  label,
  unit,
  value,
  onChange,
  scientific,
  integer,
  disabled,
  placeholder,
  testId,
}: {
  label: string;
  unit?: string | null;
  value: number | null;
  onChange: (v: number | null) => void;
  scientific?: boolean;
  integer?: boolean;
  disabled?: boolean;
  placeholder?: string;
  testId?: string;
}) {
  const id = useId();
  const full = labelWithUnit(label, unit);
  return (
    <div className="flex min-w-0 flex-col gap-1" data-testid={testId}>
      <label htmlFor={id} className="text-xs font-medium text-ink-dim">
        {full}
      </label>
      <NumberInput id={id} aria-label={full} value={value} scientific={scientific} disabled={disabled} onChange={(v) => onChange(v === null ? null : integer ? Math.round(v) : v)} />
      {placeholder && value === null && <span className="text-[11px] text-ink-faint">{placeholder}</span>}
    </div>
  );
}

/** A value kept in the canonical unit, shown and typed in the chosen one. */
export function QuantityField({
  label,
  quantity,
  value,
  unit,
  onUnitChange,
  onChange,
  disabled,
}: {
  label: string;
  quantity: Quantity;
  value: number | null;
  unit: string;
  onUnitChange: (unit: string) => void;
  onChange: (canonical: number | null) => void;
  disabled?: boolean;
}) {
  const t = useT();
  const shown = value === null ? null : fromCanonical(quantity, value, unit);
  return (
    <div className="grid grid-cols-[1fr_auto] items-end gap-2">
      <NumberField label={label} unit={unit} value={shown} disabled={disabled} onChange={(v) => onChange(v === null ? null : toCanonical(quantity, v, unit))} />
      <SelectField label={`${label} · ${t("projectDetail.properties.unit")}`} value={unit} disabled={disabled} options={quantityUnits(quantity).map((u) => ({ value: u, label: u }))} onChange={onUnitChange} />
    </div>
  );
}

export function SwitchRow({ label, checked, onChange, disabled, hint }: { label: string; checked: boolean; onChange: (v: boolean) => void; disabled?: boolean; hint?: ReactNode }) {
  return (
    <div className="flex flex-col gap-0.5">
      <div className="flex items-center justify-between gap-3">
        <span className="text-sm text-ink">{label}</span>
        <Switch checked={checked} onChange={onChange} label={label} disabled={disabled} />
      </div>
      {hint && <p className="text-xs text-ink-faint">{hint}</p>}
    </div>
  );
}

/** A titled block of fields. */
export function PanelSection({ title, children, testId }: { title: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <section className="flex flex-col gap-2 border-t border-line pt-3 first:border-t-0 first:pt-0" data-testid={testId}>
      <h3 className="text-xs font-semibold uppercase tracking-wide text-ink-dim">{title}</h3>
      {children}
    </section>
  );
}

export function Note({ tone = "muted", children, testId }: { tone?: "muted" | "warning" | "danger" | "info"; children: ReactNode; testId?: string }) {
  const style = { muted: "text-ink-faint", warning: "border border-warning/40 bg-warning/10 text-warning", danger: "border border-danger/40 bg-danger/10 text-danger", info: "border border-line bg-raised text-ink-dim" }[tone];
  return (
    <p className={cx("rounded-kor text-xs", tone !== "muted" && "p-2", style)} role={tone === "danger" ? "alert" : undefined} data-testid={testId}>
      {children}
    </p>
  );
}

/** A logarithmic slider over [min, max] with "Auto" for no value and a reset. */
export function LogSlider({ label, value, onChange, min = 1e-4, max = 1e3 }: { label: string; value: number | null; onChange: (v: number | null) => void; min?: number; max?: number }) {
  const t = useT();
  return (
    <div className="flex items-center gap-2">
      <span className="text-xs text-ink-dim">{label}</span>
      <input type="range" aria-label={label} min={0} max={LOG_SLIDER_STEPS} value={value === null ? 0 : logSliderPosition(value, min, max)} onChange={(e) => onChange(logSliderValue(Number(e.target.value), min, max))} className="flex-1" />
      <span className="kor-mono-num w-14 text-right text-xs text-ink">{value === null ? t("common.auto") : formatSliderValue(value)}</span>
      <IconButton icon="restart_alt" size={24} label={t("common.auto")} disabled={value === null} onClick={() => onChange(null)} />
    </div>
  );
}

/** "-" for none, booleans as words, numbers and texts as they are, other values as JSON. */
export function valueText(v: unknown): string {
  if (v === null || v === undefined) return "-";
  if (typeof v === "boolean") return v ? "true" : "false";
  if (typeof v === "number" || typeof v === "string") return String(v);
  return JSON.stringify(v);
}

/** The save state of the authoring document. */
export const SaveIndicator = observer(function SaveIndicator({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const failed = store.authoring.paramsSaveError;
  const pending = store.authoring.hasPendingSave;
  const [tone, text] = failed ? ["bg-danger", `${t("projectDetail.properties.saveFailed")}: ${failed}`] : pending ? ["bg-warning animate-pulse", t("projectDetail.properties.saving")] : ["bg-success", t("projectDetail.properties.saved")];
  return (
    <span className="flex min-w-0 items-center gap-1 text-[11px] text-ink-dim" data-testid="save-indicator" title={text}>
      <span className={cx("h-2 w-2 shrink-0 rounded-full", tone)} />
      <span className="truncate">{text}</span>
    </span>
  );
});

/** The time since a start, refreshed every second; two dashes without one. */
export function ElapsedTimer({ start }: { start: number | null }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (start === null) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [start]);
  return <span className="kor-mono-num">{start === null ? "--" : formatElapsed(now - start)}</span>;
}

// --- scopes --------------------------------------------------------------------------------

export const ENTITY_LABEL_KEYS = ["projectDetail.properties.entityDimPoint", "projectDetail.properties.entityDimEdge", "projectDetail.properties.geoTypeFace", "projectDetail.properties.geoTypeVolume"];
const ENTITY_ICONS = ["radio_button_checked", "timeline", "square", "deployed_code"];

export interface ScopeEditorProps {
  dimension: number;
  availableDimensions: number[];
  availableIds: readonly number[];
  selectedIds: readonly number[];
  /** Ids hidden in the viewport (kept in the scope, not operable). */
  hiddenIds?: ReadonlySet<number>;
  active: boolean;
  needsReselection?: boolean;
  title?: string;
  hint?: string;
  emptyHint?: string;
  actionLabel?: string;
  unavailableHint?: string;
  entityLabel?: (id: number) => string;
  disabled?: boolean;
  onActivate: () => void;
  onFinish: () => void;
  onRemove: (id: number) => void;
  onSelectAll: (ids: number[]) => void;
  onClear: (kept: number[]) => void;
  onDimensionChange?: (dimension: number) => void;
  onLocate?: (id: number) => void;
  onHover?: (id: number | null) => void;
  testId?: string;
}

/** The height of a member row and of the member list's view (px): the list renders only the rows in view. */
const MEMBER_ROW = 24;
const MEMBER_VIEW = 192;

/** The card of one scope: its members, its state and the button that starts and finishes picking. */
export const ScopeEditor = observer(function ScopeEditor(props: ScopeEditorProps) {
  const t = useT();
  const ft = usePanelText();
  const store = useProjectDetailStore();
  const { dimension, active, availableIds, selectedIds } = props;
  const hidden = props.hiddenIds ?? NO_IDS;
  const type = t(ENTITY_LABEL_KEYS[dimension] ?? ENTITY_LABEL_KEYS[3]);
  const { available, members, visibleSelected, hiddenSelected, visibleAvailable, allSelected } = useMemo(() => {
    const selected = new Set(selectedIds);
    const visibleAvailable = availableIds.filter((id) => !hidden.has(id));
    return {
      available: new Set(availableIds),
      members: [...selected].sort((a, b) => a - b),
      visibleSelected: selectedIds.filter((id) => !hidden.has(id)),
      hiddenSelected: selectedIds.filter((id) => hidden.has(id)),
      visibleAvailable,
      allSelected: visibleAvailable.every((id) => selected.has(id)),
    };
  }, [selectedIds, availableIds, hidden]);
  const rows = useRowWindow(members.length, MEMBER_ROW, MEMBER_VIEW);
  const label = (id: number) => props.entityLabel?.(id) ?? `${type} #${id}`;

  // While active, the viewport's selection filter follows this card.
  const { availableDimensions, onDimensionChange } = props;
  useEffect(() => {
    if (!active) return;
    store.viewport.setViewportPickerControls({ dimension, availableDimensions, onChange: (d) => onDimensionChange?.(d) });
    return () => store.viewport.setViewportPickerControls(null);
  }, [active, dimension, availableDimensions.join(","), store]); // eslint-disable-line react-hooks/exhaustive-deps

  const state = props.needsReselection ? t("repair.stale") : active ? t("viewport.scope.editing") : selectedIds.length ? t("viewport.scope.selected", { count: selectedIds.length }) : t("viewport.scope.empty");
  const action = props.actionLabel ?? t("viewport.scope.edit");
  return (
    <div className={cx("rounded-kor border p-2", active ? "border-primary" : props.needsReselection ? "border-warning" : "border-line")} data-testid={props.testId ?? "scope-editor"} data-active={active || undefined}>
      <div className="flex items-center gap-2 text-xs">
        <Icon name={ENTITY_ICONS[dimension] ?? ENTITY_ICONS[3]} className="!text-[16px] text-ink-dim" />
        <span className="min-w-0 flex-1 truncate text-ink-dim">{`${type} · ${t("viewport.scope.members", { count: selectedIds.length })}`}</span>
        <span className={cx("shrink-0", props.needsReselection ? "text-warning" : active ? "text-primary" : "text-ink-faint")} data-testid="scope-state">
          {state}
        </span>
      </div>
      {props.onDimensionChange && availableDimensions.length > 1 && (
        <div className="mt-2 flex flex-wrap gap-1" role="radiogroup" aria-label={t("projectDetail.properties.entityTypeOpenHint")}>
          {availableDimensions.map((d) => (
            <button
              key={d}
              type="button"
              role="radio"
              aria-checked={d === dimension}
              disabled={props.disabled}
              onClick={() => d !== dimension && props.onDimensionChange?.(d)}
              className={cx("rounded-kor border px-2 py-0.5 text-xs", d === dimension ? "border-primary text-primary" : "border-line text-ink-dim")}
            >
              {t(ENTITY_LABEL_KEYS[d])}
            </button>
          ))}
        </div>
      )}
      {props.hint && <p className="mt-2 text-[11px] text-ink-faint">{props.hint}</p>}
      <div className="mt-2 flex items-center justify-between gap-2">
        <span className="text-xs font-medium text-ink">{`${props.title ?? t("projectDetail.properties.selectedEntities", { type })} (${selectedIds.length})`}</span>
        <div className="flex gap-1">
          <Button size="sm" variant="ghost" title={t("viewport.scope.selectAllHint")} disabled={props.disabled || visibleAvailable.length === 0 || allSelected} onClick={() => props.onSelectAll([...hiddenSelected, ...visibleAvailable])}>
            {t("projectDetail.properties.selectAll")}
          </Button>
          <Button size="sm" variant="ghost" disabled={props.disabled || visibleSelected.length === 0} onClick={() => props.onClear(hiddenSelected)}>
            {hiddenSelected.length ? ft("clearVisible") : t("viewport.scope.clear")}
          </Button>
        </div>
      </div>
      {hiddenSelected.length > 0 && <p className="text-[11px] text-ink-faint">{ft("hiddenCounted", { visible: visibleSelected.length, hidden: hiddenSelected.length })}</p>}
      {members.length > 0 ? (
        // A long list renders the rows in view only; its count and each row's position stay readable.
        <ul className="mt-1 flex flex-col overflow-y-auto" style={{ maxHeight: MEMBER_VIEW, paddingTop: rows.before, paddingBottom: rows.after }} onScroll={rows.onScroll} data-testid="scope-members" data-count={members.length}>
          {members.slice(rows.start, rows.end).map((id, i) => (
            <li
              key={id}
              aria-setsize={members.length}
              aria-posinset={rows.start + i + 1}
              className="flex shrink-0 items-center gap-1 rounded px-1 text-xs hover:bg-raised"
              style={{ height: MEMBER_ROW }}
              onPointerEnter={() => props.onHover?.(id)}
              onPointerLeave={() => props.onHover?.(null)}
            >
              <span className="min-w-0 flex-1 truncate text-ink">{label(id)}</span>
              {hidden.has(id) && <span className="text-ink-faint">{ft("hiddenMember")}</span>}
              {!available.has(id) && <Icon name="warning" className="!text-[14px] text-warning" />}
              {props.onLocate && <IconButton icon="my_location" size={24} label={t("viewport.scope.locate")} onClick={() => props.onLocate?.(id)} />}
              <IconButton
                icon="close"
                size={24}
                label={hidden.has(id) ? ft("showFirst") : t("projectDetail.properties.removeSelectedEntity", { type, id })}
                disabled={props.disabled || hidden.has(id)}
                onClick={() => props.onRemove(id)}
              />
            </li>
          ))}
        </ul>
      ) : (
        <p className="mt-1 text-[11px] text-ink-faint" data-testid="scope-empty">
          {!active && availableIds.length ? t("viewport.scope.startHint", { action }) : (props.emptyHint ?? (availableIds.length ? t("viewport.scope.pickHint") : (props.unavailableHint ?? t("projectDetail.properties.noCadTopology"))))}
        </p>
      )}
      <div className="mt-2 flex justify-end">
        <Button size="sm" variant={active ? "primary" : "secondary"} icon={active ? "check" : "ads_click"} disabled={props.disabled || (!active && availableIds.length === 0)} onClick={active ? props.onFinish : props.onActivate} data-testid="scope-edit-button">
          {active ? t("viewport.scope.finish") : action}
        </Button>
      </div>
    </div>
  );
});

const NO_IDS: ReadonlySet<number> = new Set();

// --- the assignment scope field --------------------------------------------------------------

const SLOT_LABELS: Record<string, string> = {
  master: "projectDetail.authored.assignment.master",
  slave: "projectDetail.authored.assignment.slave",
  positive: "projectDetail.authored.assignment.positiveDomains",
  negative: "projectDetail.authored.assignment.negativeDomains",
  domain: "projectDetail.authored.assignment.voltageDomain",
  boundary: "projectDetail.authored.assignment.voltageBoundary",
  panel_0: "projectDetail.authored.assignment.panel0",
  panel_1: "projectDetail.authored.assignment.panel1",
};

export function slotLabelKey(slot: string, level: string): string {
  return SLOT_LABELS[slot] ?? (level === "boundary" ? "projectDetail.authored.assignment.boundaryScope" : "projectDetail.authored.assignment.domainScope");
}

/** "Scope is not set", "All ..." or "Direct selection · n entities". */
export function scopeSummary(scope: Json, level: string, t: ReturnType<typeof useT>): string {
  if (!scope) return t("projectDetail.authored.assignment.missingScope");
  if (scope.kind === "all") return t(level === "domain" ? "projectDetail.authored.assignment.allDomains" : level === "boundary" ? "projectDetail.authored.assignment.allBoundaries" : "projectDetail.authored.assignment.allEntities");
  return t("projectDetail.authored.assignment.directScope", { count: Array.isArray(scope.members) ? scope.members.length : 0 });
}

/** The tags of a level in the binding, and those hidden in the viewport. */
export function levelRegions(store: ProjectDetailStore, level: string): { available: readonly number[]; hidden: Set<number> } {
  const binding = store.mesh.meshBindingStatus?.binding ?? null;
  if (!binding) return { available: [], hidden: new Set() };
  return { available: levelIndex(binding, level).tags, hidden: hiddenLevelTags(binding, level, store.effectiveHiddenMeshGroups) };
}

/** The scope of one slot of an assignment: all or current, the collections, the scope editor. */
export const AssignmentScopeField = observer(function AssignmentScopeField({ kind, assignment, slot, disabled }: { kind: string; assignment: Json; slot: string; disabled?: boolean }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const binding = store.mesh.meshBindingStatus?.binding ?? null;
  const D = Number(binding?.model_dimension ?? store.authoring.params?.model?.dimension) === 2 ? 2 : 3;
  const scope = assignment?.[slot] ?? null;
  const level = slotEntityLevel(kind, slot, scope);
  const generation = binding?.mesh_generation_id ?? "";
  const stale = scope?.kind === "direct" && scope.mesh_generation_id !== generation;
  const { available, hidden } = levelRegions(store, level);
  const selected = scope?.kind === "all" ? available : scopeTags(scope, binding, level);
  const session = store.viewport.viewportPickSession;
  const target = session?.target;
  const active = !!session?.active && target?.kind === "assignment" && target.assignmentId === assignment?.id && target.slot === slot;
  const write = (tags: number[]) => {
    const next = directScope("domain", generation, tags);
    if (scope?.entity_level || level !== slotEntityLevel(kind, slot, null)) next.entity_level = level;
    store.updateAssignmentScope(kind, assignment.id, slot, next);
  };
  const dimensions = [0, 1, 2, 3].filter((d) => d <= D && dimensionLevel(d, D) !== null);
  return (
    <div className="flex flex-col gap-2" data-testid={`scope-field-${slot}`}>
      <div className="text-xs font-semibold text-ink">{t(slotLabelKey(slot, level))}</div>
      {stale && <Note tone="warning">{t("repair.stale")}</Note>}
      <SelectField
        label={t("projectDetail.authored.assignment.scope")}
        value={scope?.kind === "all" ? "all" : "current"}
        disabled={disabled}
        options={[
          { value: "current", label: scope?.kind === "all" ? ft("manual") : scopeSummary(scope, level, t) },
          { value: "all", label: scopeSummary({ kind: "all" }, level, t) },
        ]}
        onChange={(v) => {
          if (v === "all") {
            if (hidden.size === 0) store.updateAssignmentScope(kind, assignment.id, slot, { kind: "all", ...(scope?.entity_level ? { entity_level: scope.entity_level } : {}) });
            else write([...available]);
          } else write([]);
        }}
      />
      <CollectionReuse level={level} scope={scope} stale={stale} disabled={disabled} onAdopt={(tags, replace) => write(replace ? [...tags, ...selected.filter((t2) => hidden.has(t2))] : [...selected, ...tags])} />
      <ScopeEditor
        dimension={levelDimension(level, D)}
        availableDimensions={dimensions}
        availableIds={available}
        selectedIds={selected}
        hiddenIds={hidden}
        active={active}
        needsReselection={stale}
        disabled={disabled}
        hint={ft("scopeEditHint")}
        unavailableHint={t("projectDetail.properties.meshRegionUnavailable")}
        onActivate={() => store.setViewportPickTarget({ kind: "assignment", assignmentKind: kind, assignmentId: assignment.id, slot, entityLevel: level })}
        onFinish={() => store.completeViewportPicking()}
        onRemove={(id) => store.toggleAssignmentScopeMember(kind, assignment.id, slot, id)}
        onSelectAll={write}
        onClear={write}
        onDimensionChange={(d) => {
          const next = dimensionLevel(d, D) as EntityLevel | null;
          if (next) store.setAssignmentSlotLevel(kind, assignment.id, slot, next);
        }}
      />
    </div>
  );
});

/** The named regions of the active generation at a level, from the generation's record. */
export function namedRegions(store: ProjectDetailStore, level: string): Json[] {
  const mesh = store.mesh.projectAssets?.mesh;
  const generation = (mesh?.generations ?? []).find((g: Json) => g?.id === mesh?.active) as Json;
  const regions = Array.isArray(generation?.named_regions) ? generation.named_regions : [];
  return regions.filter((r: Json) => r?.entity_level === level);
}

/** The problem text of a named region, or null when it can be used. */
export function namedRegionProblem(region: Json, ft: ReturnType<typeof usePanelText>, language: string): string | null {
  if (region?.status === "stale_geometry") return ft("regionStaleGeometry");
  if (region?.status === "incomplete") return ft("regionIncomplete", { tags: (region.missing_source_tags ?? []).join(language === "zh" ? "、" : ", ") });
  if (region?.status === "empty" || !Array.isArray(region?.region_tags) || region.region_tags.length === 0) return ft("regionEmpty");
  return null;
}

/** The preview toggle of a collection's visible regions; the preview ends when the collection is left. */
export const CollectionPreview = observer(function CollectionPreview({ regionId, level, tags }: { regionId: string; level: string; tags: number[] }) {
  const store = useProjectDetailStore();
  const ft = usePanelText();
  const preview = store.viewport.meshNamedRegionPreview;
  const on = preview?.regionId === regionId && preview.owner === store.record.selectedItemId;
  useEffect(
    () => () => {
      if (store.viewport.meshNamedRegionPreview?.regionId === regionId) store.viewport.endNamedRegionPreview();
    },
    [store, regionId],
  );
  return (
    <div className="flex flex-col gap-1">
      <Button size="sm" variant="ghost" icon={on ? "visibility_off" : "visibility"} className="self-start" disabled={!on && tags.length === 0} onClick={() => (on ? store.viewport.endNamedRegionPreview() : store.startNamedRegionPreview(regionId, level, tags))}>
        {ft(on ? "endCollectionPreview" : "previewCollection")}
      </Button>
      {on && <Note>{ft("collectionPreviewNote", { tags: preview.tags.join("、") })}</Note>}
    </div>
  );
});

/**
 * Reuse of a saved region collection for a scope: add or replace with its
 * visible members (for a material, assign them), or save the scope's visible
 * selection as a new collection. The collections manager fixes the collection
 * and leaves out the save, its own button and the preview (it shows its own).
 */
export const CollectionReuse = observer(function CollectionReuse({
  level,
  scope,
  stale,
  disabled,
  onAdopt,
  fixed,
  selected: given,
  onAssign,
}: {
  level: string;
  scope: Json;
  stale: boolean;
  disabled?: boolean;
  onAdopt: (tags: number[], replace: boolean) => void;
  /** The collection the caller chose (no select). */
  fixed?: Json;
  /** The scope's selection when the caller knows it better than the scope (all visible ones for an "all" scope). */
  selected?: readonly number[];
  /** For a material: assigns the collection's visible members (instead of add and replace). */
  onAssign?: (tags: number[]) => void;
}) {
  const store = useProjectDetailStore();
  const ft = usePanelText();
  const regions = namedRegions(store, level);
  const [chosen, setChosen] = useState("");
  const region = fixed ?? regions.find((r) => r?.id === chosen) ?? null;
  const { available, hidden } = levelRegions(store, level);
  const tags: number[] = region ? (region.region_tags ?? []).filter((tag: number) => !hidden.has(tag)) : [];
  const skipped = region ? (region.region_tags ?? []).length - tags.length : 0;
  const busy = disabled || store.mesh.meshRegionDraft !== null || store.mesh.meshRegionSaving;
  const selection = given ?? (scope?.kind === "all" ? available : scopeTags(scope, store.mesh.meshBindingStatus?.binding ?? null, level));
  const visibleSelection = selection.filter((tag) => !hidden.has(tag));
  const saveReason = stale ? ft("staleScopeOldMesh") : visibleSelection.length === 0 ? ft("selectRegionsFirst") : undefined;
  const own = !fixed && (
    <div className="flex flex-wrap gap-1">
      <Button
        size="sm"
        variant="ghost"
        icon="library_add"
        disabled={busy || !!saveReason}
        title={saveReason}
        onClick={() => store.beginMeshRegionEdit({ name: "", level: level as EntityLevel, tags: [...visibleSelection] }, "members", store.record.selectedItemId ?? "")}
        data-testid="save-as-collection"
      >
        {ft("saveAsCollection")}
      </Button>
      <Button size="sm" variant="ghost" icon="account_tree" onClick={() => store.requestMeshRegionPanel("collections")} data-testid="manage-collections">
        {ft("manageCollections")}
      </Button>
    </div>
  );
  if (!fixed && regions.length === 0)
    return (
      <div className="flex flex-col gap-1">
        <Note>{ft("collectionsHint")}</Note>
        {own}
      </div>
    );
  return (
    <div className="flex flex-col gap-1" data-testid={fixed ? "collection-reuse" : undefined}>
      {!fixed && (
        <SelectField
          label={ft("fromCollection")}
          value={chosen}
          disabled={busy}
          options={[
            { value: "", label: ft("chooseCollection") },
            ...regions.map((r) => {
              const problem = namedRegionProblem(r, ft, appStore.ui.language);
              return { value: String(r.id), label: `${r.name} (${(r.region_tags ?? []).length})${problem ? ` · ${problem}` : ""}`, disabled: !!problem };
            }),
          ]}
          onChange={setChosen}
        />
      )}
      {region && skipped > 0 && <Note>{ft("collectionHidden", { visible: tags.length, hidden: skipped })}</Note>}
      {region && !fixed && <CollectionPreview regionId={String(region.id)} level={level} tags={tags} />}
      {region && onAssign && (
        <Button size="sm" className="self-start" disabled={busy || tags.length === 0} onClick={() => onAssign(tags)}>
          {ft("assignToMaterial")}
        </Button>
      )}
      {region && !onAssign && (
        <div className="flex flex-wrap gap-1">
          <Button size="sm" disabled={busy || scope?.kind === "all" || stale} title={scope?.kind === "all" ? ft("scopeIsAll") : stale ? ft("repairStaleFirst") : undefined} onClick={() => onAdopt(tags, false)}>
            {ft("addToScope")}
          </Button>
          <Button size="sm" disabled={busy} onClick={() => onAdopt(tags, true)}>
            {ft("replaceScope")}
          </Button>
        </div>
      )}
      {region && <Note>{ft("adoptedIndependent")}</Note>}
      {own}
    </div>
  );
});
