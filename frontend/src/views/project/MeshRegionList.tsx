// The mesh-region list of the viewport's topology control: the regions of the
// shown calculation mesh at the level being picked, checked when they are in
// the edited scope (or in the browse selection), with a search, a members-only
// filter, pages of 100 and show/hide per region. A check changes the scope the
// same way a viewport click does (the store's applyMeshPick). Rows and the
// footer locate, isolate and hover their regions in the viewport and show the
// selection through the rest; the list keeps its page and scroll position per
// mesh and target. Its second tab lists the mesh's region collections and
// holds the open collection edit.
import { observer } from "mobx-react-lite";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Json } from "../../authoring/commandEngine";
import { assignmentSlots, findAssignment, levelDimension, levelIndex, pickContextLabel, regionGroupKey, slotEntityLevel, type EntityLevel } from "../../authoring/pickScopes";
import { localText, type LocalTextName } from "../../i18n/localTexts";
import { useT } from "../../i18n/useT";
import { Button, cx, Icon, IconButton } from "../../kit/controls";
import { appStore } from "../../stores/appStore";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { CollectionsTab } from "./MeshRegionCollections";
import { materialOwners } from "./materialOwners";
import { ENTITY_LABEL_KEYS, slotLabelKey } from "./panelKit";

export const REGION_PAGE = 100;
const FOOTER_BUTTON = "!h-6 !px-1.5 text-[11px]";
const INPUT = "kor-focus-ring h-7 min-w-0 rounded-kor border border-line bg-inset px-2 text-xs text-ink disabled:opacity-50";

type TextKey = LocalTextName<"meshRegionList">;
const text = (key: TextKey, values: Record<string, string | number> = {}) => localText(appStore.ui.language, "meshRegionList", key).replace(/\{(\w+)\}/g, (_, k) => String(values[k] ?? ""));

export interface RegionRow {
  tag: number;
  groupKey: string;
  hidden: boolean;
  selected: boolean;
  collections: string[];
  /** Material targets: the owning material's id and name (null when unassigned). */
  owner?: { id: string; name: string } | null;
  /** Whether the drawn mesh preview holds the region (absent until a preview of the mesh is drawn). */
  drawn?: boolean;
}

export type Coverage = "all" | "unassigned" | "current" | "other";

/** The rows of the list: the context's candidates with their hidden and selected state and collections. */
export function regionRows(store: ProjectDetailStore): RegionRow[] {
  const context = store.meshPickContext;
  if (!context) return [];
  const hidden = store.effectiveHiddenMeshGroups;
  const selected = new Set(context.selected);
  const mesh = store.mesh.projectAssets?.mesh;
  const generation = (mesh?.generations ?? []).find((g: Json) => g?.id === mesh?.active) as Json;
  const collections = (Array.isArray(generation?.named_regions) ? generation.named_regions : []).filter((r: Json) => r?.entity_level === context.level);
  const owners = context.target?.kind === "material" ? materialOwners(store) : null;
  const preview = store.viewport.meshRegionPreviewGroups?.sourceKey === store.meshRegionSourceKey ? store.viewport.meshRegionPreviewGroups.groups : null;
  const groupsOf = preview && store.mesh.meshBindingStatus?.binding ? levelIndex(store.mesh.meshBindingStatus.binding, context.level).groups : null;
  const rows: RegionRow[] = [];
  const seen = new Set<number>();
  for (const entry of context.candidates) {
    if (seen.has(entry.physical_tag)) continue;
    seen.add(entry.physical_tag);
    const groupKey = regionGroupKey(entry);
    rows.push({
      tag: entry.physical_tag,
      groupKey,
      hidden: hidden.has(groupKey),
      selected: selected.has(entry.physical_tag),
      collections: collections.filter((r: Json) => (r.region_tags ?? []).includes(entry.physical_tag)).map((r: Json) => String(r.name)),
      ...(owners ? { owner: owners.get(entry.physical_tag) ?? null } : {}),
      ...(preview ? { drawn: (groupsOf?.get(entry.physical_tag) ?? [groupKey]).some((g) => preview.has(g)) } : {}),
    });
  }
  return rows;
}

/** The rows a search, the members-only switch and (for materials) the coverage filter leave. */
export function filterRows(rows: readonly RegionRow[], filter: { query: string; kindWord: string; onlySelected: boolean; coverage: Coverage; materialId?: string | null }): RegionRow[] {
  const query = filter.query.trim().toLowerCase();
  return rows.filter((row) => {
    if (filter.onlySelected && !row.selected) return false;
    if (row.owner !== undefined && filter.coverage !== "all") {
      const owner = row.owner?.id ?? null;
      if (filter.coverage === "unassigned" && owner !== null) return false;
      if (filter.coverage === "current" && owner !== filter.materialId) return false;
      if (filter.coverage === "other" && (owner === null || owner === filter.materialId)) return false;
    }
    if (!query) return true;
    const words = [`${filter.kindWord} ${row.tag}`, `${filter.kindWord} #${row.tag}`, String(row.tag), ...row.collections, row.owner?.name ?? ""];
    return words.some((w) => w.toLowerCase().includes(query));
  });
}

/** The page and scroll position of the list, per workspace and per mesh, target and level. */
const listPlaces = new WeakMap<ProjectDetailStore, Map<string, { page: number; top: number }>>();

function placesOf(store: ProjectDetailStore): Map<string, { page: number; top: number }> {
  let places = listPlaces.get(store);
  if (!places) listPlaces.set(store, (places = new Map()));
  return places;
}

/**
 * The list's place: kept per key as it scrolls or turns pages, brought back when the key
 * comes back, page 0 when the filters change; `reveal` turns to a page and scrolls a row in.
 */
function useListPlace(store: ProjectDetailStore, key: string, filters: string, setPage: (page: number) => void) {
  const places = placesOf(store);
  const ref = useRef<HTMLUListElement | null>(null);
  const pending = useRef<{ top?: number; tag?: number } | null>({ top: places.get(key)?.top ?? 0 });
  const last = useRef({ key, filters });
  useLayoutEffect(() => {
    const before = last.current;
    last.current = { key, filters };
    if (before.key !== key) {
      const kept = places.get(key);
      setPage(kept?.page ?? 0);
      pending.current = { top: kept?.top ?? 0 };
    } else if (before.filters !== filters) {
      setPage(0);
      pending.current = { top: 0 };
    }
  }, [key, filters, setPage, places]);
  useLayoutEffect(() => {
    const element = ref.current;
    const wanted = pending.current;
    if (!element || !wanted) return;
    pending.current = null;
    if (wanted.tag !== undefined) element.querySelector<HTMLElement>(`[data-tag="${wanted.tag}"]`)?.scrollIntoView?.({ block: "nearest" });
    else element.scrollTop = wanted.top ?? 0;
  });
  const keep = (page: number, top: number) => places.set(key, { page, top });
  return {
    ref,
    keep,
    turn: (page: number) => {
      setPage(page);
      keep(page, 0);
      pending.current = { top: 0 };
    },
    reveal: (page: number, tag: number) => {
      const row = ref.current?.querySelector<HTMLElement>(`[data-tag="${tag}"]`);
      if (row) row.scrollIntoView?.({ block: "nearest" });
      else {
        setPage(page);
        pending.current = { tag };
      }
    },
  };
}

const MeshRegionList = observer(function MeshRegionList({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const context = store.meshPickContext;
  const draft = store.mesh.meshRegionDraft;
  const tab = draft ? "collections" : store.mesh.meshRegionTab;
  if (!context) {
    return (
      <p className="p-1 text-xs text-ink-dim" data-testid="mesh-region-list" data-state="no-mapping">
        {text("noMapping")}
      </p>
    );
  }
  const session = store.viewport.viewportPickSession;
  const sessionTarget = store.activeViewportPickInfo(true);
  const tabs = (
    <div className="flex flex-wrap items-center gap-1" data-testid="mesh-region-modes">
      <div className="flex gap-1" role="group">
        <Button size="sm" variant={store.viewport.viewportInteractionMode === "scope" && !!context.target ? "primary" : "ghost"} disabled={!sessionTarget || !!draft} onClick={() => store.setViewportInteractionMode("scope")}>
          {text("editScope")}
        </Button>
        <Button size="sm" variant={!context.target ? "primary" : "ghost"} disabled={!!draft} onClick={() => store.setViewportInteractionMode("model")}>
          {text("browse")}
        </Button>
      </div>
      <div className="ml-auto flex gap-1" role="tablist">
        {(["entities", "collections"] as const).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            disabled={!!draft}
            onClick={() => store.mesh.setMeshRegionTab(id)}
            className={cx("rounded-kor border px-2 py-0.5 text-xs", tab === id ? "border-primary text-primary" : "border-line text-ink-dim")}
          >
            {text(id)}
          </button>
        ))}
      </div>
    </div>
  );
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2 text-xs" data-testid="mesh-region-list" data-tab={tab}>
      {tabs}
      {tab === "collections" ? <CollectionsTab store={store} /> : <EntitiesTab store={store} t={t} />}
      {session && sessionTarget && (
        <div className="flex justify-end">
          <Button size="sm" variant={session.active ? "primary" : "secondary"} icon={session.active ? "check" : "ads_click"} data-testid="mesh-region-finish" onClick={() => (session.active ? store.completeViewportPicking() : store.setViewportPickTarget(session.target))}>
            {text("finish")}
          </Button>
        </div>
      )}
    </div>
  );
});

const EntitiesTab = observer(function EntitiesTab({ store, t }: { store: ProjectDetailStore; t: ReturnType<typeof useT> }) {
  const context = store.meshPickContext!;
  const target = context.target;
  const draft = store.mesh.meshRegionDraft;
  const binding = store.mesh.meshBindingStatus?.binding ?? null;
  const D = Number(binding?.model_dimension ?? store.authoring.params?.model?.dimension) === 2 ? 2 : 3;
  const kindWord = t(ENTITY_LABEL_KEYS[levelDimension(context.level, D)] ?? ENTITY_LABEL_KEYS[3]);
  const [query, setQuery] = useState("");
  const [onlySelected, setOnlySelected] = useState(false);
  const [coverage, setCoverage] = useState<Coverage>("all");
  const scrollKey = `${store.meshRegionSourceKey}|${target ? JSON.stringify(target) : "browse"}|${context.level}`;
  const [page, setPage] = useState(() => placesOf(store).get(scrollKey)?.page ?? 0);
  const rows = regionRows(store);
  const materialId = target?.kind === "material" ? target.materialId : null;
  const filtered = filterRows(rows, { query, kindWord, onlySelected, coverage, materialId });
  const pages = Math.max(1, Math.ceil(filtered.length / REGION_PAGE));
  const shownPage = Math.min(page, pages - 1);
  const list = useListPlace(store, scrollKey, JSON.stringify([query, onlySelected, coverage]), setPage);
  useEffect(() => () => store.hoverMeshRegions(context.level, null), [store, context.level]);
  // A tag newly selected alone (a click in the view), with no search or filter, brings its row into view.
  const selectedTags = rows.filter((r) => r.selected).map((r) => r.tag);
  const lastSelected = useRef({ scrollKey, tags: new Set(selectedTags) });
  useEffect(() => {
    const before = lastSelected.current;
    lastSelected.current = { scrollKey, tags: new Set(selectedTags) };
    if (before.scrollKey !== scrollKey || query.trim() || onlySelected || coverage !== "all") return;
    const added = selectedTags.filter((t) => !before.tags.has(t));
    const at = added.length === 1 ? filtered.findIndex((r) => r.tag === added[0]) : -1;
    if (at >= 0) list.reveal(Math.floor(at / REGION_PAGE), added[0]);
  });
  const shown = filtered.slice(shownPage * REGION_PAGE, (shownPage + 1) * REGION_PAGE);
  const selected = rows.filter((r) => r.selected);
  const hiddenSelected = selected.filter((r) => r.hidden);
  const visibleSelected = selected.filter((r) => !r.hidden);
  const selectable = filtered.filter((r) => !r.hidden);
  const allFilteredSelected = selectable.length > 0 && selectable.every((r) => r.selected);
  const isolated = store.viewport.meshRegionIsolation?.sourceKey === store.meshRegionSourceKey;
  const hiddenAny = store.viewport.viewportInteraction.hiddenGroups.length > 0 || isolated;
  const drawnSelected = visibleSelected.filter((r) => r.drawn);
  const unassigned = rows.filter((r) => r.owner === null).map((r) => r.tag);
  const level = context.level;
  const previewKnown = rows.some((r) => r.drawn !== undefined);
  const previewNote = rows.length === 0 ? null : !previewKnown ? text("previewWaiting") : rows.some((r) => r.drawn) ? null : text("previewLacksKind");
  const seeThrough = store.viewport.meshRegionTransparentView?.sourceKey === store.meshRegionSourceKey;

  let slotLine = "";
  let slots: string[] = [];
  let assignment: Json = null;
  if (target?.kind === "assignment") {
    assignment = findAssignment(store.authoring.params, target.assignmentKind, target.assignmentId);
    slots = assignment ? assignmentSlots(store.authoring.params, target.assignmentKind, assignment) : [];
    slotLine = ` · ${t(slotLabelKey(target.slot, target.entityLevel))}`;
  }
  const label = pickContextLabel(context.target, { params: store.authoring.params, regionDraftName: typeof draft?.name === "string" ? draft.name : null }, appStore.ui.language);
  const heading = `${target ? text("editing") : ""}${label}${slotLine}`;
  const hint = draft ? text("draftHint") : target?.kind === "material" ? t("viewport.context.materialHint") : target ? text("targetHint") : text("browseHint");
  const counts = { all: rows.length, unassigned: 0, current: 0, other: 0 };
  for (const r of rows) {
    if (!r.owner) counts.unassigned += 1;
    else if (r.owner.id === materialId) counts.current += 1;
    else counts.other += 1;
  }
  const clearLabel = hiddenSelected.length ? text("clearVisible") : target ? text("clearScope") : text("deselect");
  const pick = (tags: number[], add: boolean) => tags.length && store.applyMeshPick(tags, add);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto" data-testid="mesh-region-entities">
      <div className="font-semibold text-ink" data-testid="mesh-region-heading">
        {heading}
      </div>
      {target?.kind === "assignment" && slots.length > 1 && (
        <label className="flex items-center gap-2 text-ink-dim">
          <span>{text("chooseSlot")}</span>
          <select
            className={cx(INPUT, "flex-1")}
            value={target.slot}
            onChange={(e) => store.setViewportPickTarget({ ...target, slot: e.target.value, entityLevel: slotEntityLevel(target.assignmentKind, e.target.value, assignment?.[e.target.value]) as EntityLevel })}
          >
            {slots.map((slot) => (
              <option key={slot} value={slot}>
                {t(slotLabelKey(slot, slotEntityLevel(target.assignmentKind, slot, assignment?.[slot])))}
              </option>
            ))}
          </select>
        </label>
      )}
      <p className="text-[11px] text-ink-faint">{hint}</p>
      {materialId && (
        <div className="flex flex-col gap-1">
          <label className="flex items-center gap-2 text-ink-dim">
            <span>{t("viewport.material.coverage")}</span>
            <select className={cx(INPUT, "flex-1")} value={coverage} onChange={(e) => setCoverage(e.target.value as Coverage)} data-testid="mesh-region-coverage">
              <option value="all">{`${t("viewport.material.all")} (${counts.all})`}</option>
              <option value="unassigned">{`${t("viewport.material.unassigned")} (${counts.unassigned})`}</option>
              <option value="current">{`${t("viewport.material.current")} (${counts.current})`}</option>
              <option value="other">{`${t("viewport.material.other")} (${counts.other})`}</option>
            </select>
          </label>
          <p className="text-[11px] text-ink-faint">{t("viewport.material.colorHint")}</p>
        </div>
      )}
      <div className="text-ink-dim" data-testid="mesh-region-count">
        {`${kindWord} · ${target ? text("scopeMembers") : text("browseSelected")} ${selected.length}${text("items")}${hiddenSelected.length ? text("hiddenOf", { count: hiddenSelected.length }) : ""}`}
      </div>
      <input type="search" className={INPUT} placeholder={text("search")} aria-label={text("search")} value={query} onChange={(e) => setQuery(e.target.value)} />
      <div className="flex items-center gap-2">
        <label className="flex items-center gap-1 text-ink-dim">
          <input type="checkbox" checked={onlySelected} onChange={(e) => setOnlySelected(e.target.checked)} />
          <span>{`${target ? text("onlyMembers") : text("onlyBrowsed")} (${selected.length})`}</span>
        </label>
        {onlySelected && (
          <Button size="sm" variant="ghost" onClick={() => setOnlySelected(false)}>
            {text("showEverything")}
          </Button>
        )}
      </div>
      <div className="flex items-center justify-between gap-2 text-ink-dim">
        <span>{`${kindWord} · ${filtered.length}${text("items")}`}</span>
        <Button
          size="sm"
          variant="ghost"
          title={text("filteredTip")}
          disabled={selectable.length === 0}
          onClick={() => pick(selectable.filter((r) => r.selected !== !allFilteredSelected).map((r) => r.tag), !allFilteredSelected)}
          data-testid="mesh-region-filtered"
        >
          {`${allFilteredSelected ? text("clearFiltered") : text("selectFiltered")} (${allFilteredSelected ? selectable.length : selectable.filter((r) => !r.selected).length})`}
        </Button>
      </div>
      {previewNote && (
        <p className="text-[11px] text-ink-faint" data-testid="mesh-region-preview-note">
          {previewNote}
        </p>
      )}
      {shown.length === 0 ? (
        <p className="text-ink-faint" data-testid="mesh-region-empty">
          {rows.length === 0 ? text("noneOfKind", { kind: kindWord }) : text("noMatch")}
        </p>
      ) : (
        <ul
          ref={list.ref}
          className="flex min-h-[7.5rem] flex-1 flex-col gap-0.5 overflow-y-auto"
          data-testid="mesh-region-rows"
          onScroll={(e) => list.keep(shownPage, e.currentTarget.scrollTop)}
          onMouseLeave={() => store.hoverMeshRegions(level, null)}
        >
          {shown.map((row) => {
            const label = `${kindWord} #${row.tag}`;
            return (
              <li
                key={row.tag}
                className="flex items-center gap-1 rounded px-1 hover:bg-raised"
                data-testid={`mesh-region-row-${row.tag}`}
                data-tag={row.tag}
                data-hidden={row.hidden || undefined}
                onMouseEnter={() => store.hoverMeshRegions(level, [row.tag])}
              >
                <label className="flex min-w-0 flex-1 items-center gap-1" title={row.hidden ? text("showFirst") : undefined}>
                  <input type="checkbox" aria-label={label} checked={row.selected} disabled={row.hidden} onChange={(e) => pick([row.tag], e.target.checked)} />
                  <span className={cx("shrink-0", row.hidden ? "text-ink-faint" : "text-ink")}>{label}</span>
                  {row.collections.length > 0 && <span className="truncate text-ink-faint">{row.collections.join("、")}</span>}
                  {row.owner !== undefined && (
                    <span className="truncate text-ink-faint">
                      {row.owner ? `${row.owner.name}${row.owner.id === materialId ? ` · ${t("viewport.material.current")}` : ""}` : t("viewport.material.unassigned")}
                    </span>
                  )}
                </label>
                {row.drawn === false && (
                  <span title={text("notDrawn")} aria-label={text("notDrawn")} role="img" className="inline-flex text-ink-faint">
                    <Icon name="info" className="!text-[16px]" />
                  </span>
                )}
                <IconButton icon="center_focus_strong" size={24} label={`${text("locate")} ${label}`} title={text("locate")} disabled={!row.drawn || row.hidden} onClick={() => store.locateMeshRegions(level, [row.tag])} />
                <IconButton icon="filter_center_focus" size={24} label={`${text("isolate")} ${label}`} title={text("isolateTip")} disabled={!row.drawn} onClick={() => store.isolateMeshRegions(level, [row.tag])} />
                <IconButton
                  icon={row.hidden ? "visibility" : "visibility_off"}
                  size={24}
                  label={`${row.hidden ? text("show") : text("hide")} ${label}`}
                  onClick={() => (row.hidden ? store.showMeshRegions([row.groupKey]) : store.hideMeshRegions([row.groupKey]))}
                />
              </li>
            );
          })}
        </ul>
      )}
      {pages > 1 && (
        <div className="flex items-center justify-center gap-2 text-ink-dim" data-testid="mesh-region-pages">
          <Button size="sm" variant="ghost" disabled={shownPage === 0} onClick={() => list.turn(shownPage - 1)}>
            {text("previous")}
          </Button>
          <span>{`${shownPage + 1} / ${pages}`}</span>
          <Button size="sm" variant="ghost" disabled={shownPage >= pages - 1} onClick={() => list.turn(shownPage + 1)}>
            {text("next")}
          </Button>
        </div>
      )}
      <div className="flex flex-wrap gap-1 border-t border-line pt-2" data-testid="mesh-region-footer">
        <Button size="sm" className={FOOTER_BUTTON} variant={seeThrough ? "primary" : "ghost"} aria-pressed={seeThrough} disabled={!seeThrough && drawnSelected.length === 0} onClick={() => store.setMeshRegionTransparentView(!seeThrough)}>
          {text("seeThrough")}
        </Button>
        {materialId && (
          <Button size="sm" className={FOOTER_BUTTON} variant="ghost" disabled={unassigned.length === 0} onClick={() => store.isolateMeshRegions(level, unassigned)}>
            {t("viewport.material.isolateUnassigned")}
          </Button>
        )}
        <Button size="sm" className={FOOTER_BUTTON} variant="ghost" disabled={drawnSelected.length === 0} onClick={() => store.locateMeshRegions(level, drawnSelected.map((r) => r.tag))}>
          {text("locateSelected")}
        </Button>
        <Button size="sm" className={FOOTER_BUTTON} variant="ghost" disabled={drawnSelected.length === 0} onClick={() => store.isolateMeshRegions(level, drawnSelected.map((r) => r.tag))}>
          {text("isolateSelected")}
        </Button>
        <Button size="sm" className={FOOTER_BUTTON} variant="ghost" disabled={visibleSelected.length === 0} onClick={() => store.hideMeshRegions(visibleSelected.map((r) => r.groupKey))}>
          {text("hideSelected")}
        </Button>
        <Button size="sm" className={FOOTER_BUTTON} variant="ghost" disabled={!hiddenAny} onClick={() => store.showAllMeshRegions()}>
          {text("showAll")}
        </Button>
        <Button size="sm" className={FOOTER_BUTTON} variant="ghost" disabled={visibleSelected.length === 0} onClick={() => pick(visibleSelected.map((r) => r.tag), false)} data-testid="mesh-region-clear">
          {clearLabel}
        </Button>
      </div>
    </div>
  );
});

export default MeshRegionList;
