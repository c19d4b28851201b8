// The collections tab of the mesh-region list: the mesh's region collections
// with a search, a new empty collection of a chosen kind or one from the
// current visible selection, and, for the opened collection, locate, rename,
// member edit, delete, show and hide of its regions, its preview in the
// viewport and its reuse for the scope being edited; with an open
// collection edit, that edit (name, member count, save and cancel).
import { observer } from "mobx-react-lite";
import { useState } from "react";
import type { Json, MeshBinding } from "../../authoring/commandEngine";
import { hiddenLevelTags, levelDimension, levelIndex, type EntityLevel } from "../../authoring/pickScopes";
import { localText, type LocalTextName } from "../../i18n/localTexts";
import { useT } from "../../i18n/useT";
import { Button, cx } from "../../kit/controls";
import { ConfirmDialog } from "../../kit/Modal";
import { appStore } from "../../stores/appStore";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { materialOwners } from "./materialOwners";
import { CollectionPreview, CollectionReuse, ENTITY_LABEL_KEYS, namedRegionProblem } from "./panelKit";
import { usePanelText } from "./panelTexts";

const INPUT = "kor-focus-ring h-7 min-w-0 rounded-kor border border-line bg-inset px-2 text-xs text-ink disabled:opacity-50";
const LEVELS: EntityLevel[] = ["domain", "boundary", "edge", "point"];

const text = (key: LocalTextName<"meshRegionCollections">) => localText(appStore.ui.language, "meshRegionCollections", key);

/** The active generation's collections. */
function collectionsOf(store: ProjectDetailStore): Json[] {
  const mesh = store.mesh.projectAssets?.mesh;
  const generation = (mesh?.generations ?? []).find((g: Json) => g?.id === mesh?.active) as Json;
  return Array.isArray(generation?.named_regions) ? generation.named_regions : [];
}

/** The tags none of whose regions is hidden (none without a binding). */
function shownTags(tags: readonly number[], level: string, binding: MeshBinding | null, hidden: ReadonlySet<string>): number[] {
  if (!binding) return [];
  const off = hiddenLevelTags(binding, level, hidden);
  return tags.filter((tag) => !off.has(tag));
}

/** The collections whose names hold the query (any case). */
export function searchCollections(regions: readonly Json[], query: string): Json[] {
  const q = query.trim().toLowerCase();
  return q ? regions.filter((r) => String(r?.name ?? "").toLowerCase().includes(q)) : [...regions];
}

/** The levels the binding has regions of, in the order domain, boundary, edge, point. */
export function bindingLevels(binding: { entries?: { entity_level: string }[] } | null | undefined): EntityLevel[] {
  const present = new Set((binding?.entries ?? []).map((e) => e.entity_level));
  return LEVELS.filter((l) => present.has(l));
}

/** The mesh's region collections, and the open collection edit (its name, members count, save and cancel). */
export const CollectionsTab = observer(function CollectionsTab({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const draft = store.mesh.meshRegionDraft;
  const binding = store.mesh.meshBindingStatus?.binding ?? null;
  const D = Number(binding?.model_dimension ?? store.authoring.params?.model?.dimension) === 2 ? 2 : 3;
  const kindWord = (level: string) => t(ENTITY_LABEL_KEYS[levelDimension(level, D)] ?? ENTITY_LABEL_KEYS[3]);
  const regions = collectionsOf(store);
  const context = store.meshPickContext;
  const levels = bindingLevels(binding);
  const [newLevel, setNewLevel] = useState<EntityLevel | null>(null);
  const [query, setQuery] = useState("");
  const [openedId, setOpenedId] = useState<string | null>(null);
  if (draft) {
    return (
      <div className="flex flex-col gap-2" data-testid="mesh-region-draft">
        <div className="font-semibold text-ink">{draft.mode === "rename" ? text("renameCollection") : text("editCollection")}</div>
        <label className="flex flex-col gap-1 text-ink-dim">
          <span>{text("name")}</span>
          <input className={INPUT} value={String(draft.name ?? "")} disabled={store.mesh.meshRegionSaving} onChange={(e) => store.setMeshRegionDraftName(e.target.value)} />
        </label>
        <div className="text-ink-dim">{`${kindWord(draft.level)} · ${(draft.tags ?? []).length}${text((draft.tags ?? []).length === 1 ? "member" : "members")}`}</div>
        {draft.mode === "members" && <p className="text-[11px] text-ink-faint">{text("membersMode")}</p>}
        {store.mesh.meshRegionError && (
          <p className="text-danger" role="alert">
            {store.mesh.meshRegionError}
          </p>
        )}
        <div className="flex gap-1">
          <Button size="sm" variant="primary" disabled={store.mesh.meshRegionSaving} onClick={() => void store.saveMeshRegionEdit()}>
            {store.mesh.meshRegionSaving ? text("saving") : text("save")}
          </Button>
          <Button size="sm" variant="ghost" disabled={store.mesh.meshRegionSaving} onClick={() => store.cancelMeshRegionEdit()}>
            {text("cancel")}
          </Button>
        </div>
      </div>
    );
  }
  const level = newLevel && levels.includes(newLevel) ? newLevel : context && levels.includes(context.level as EntityLevel) ? (context.level as EntityLevel) : (levels[0] ?? "domain");
  const owner = store.record.selectedItemId ?? "";
  // The visible selection of the level shown (the scope's members or the browse selection).
  const hidden = store.effectiveHiddenMeshGroups;
  const visibleSelected = context ? shownTags(context.selected, context.level, binding, hidden) : [];
  const staleScope = context?.target?.kind === "assignment" && (() => {
    const scope = store.highlightPickTarget?.assignment?.scope;
    return scope?.kind === "direct" && scope.mesh_generation_id !== binding?.mesh_generation_id;
  })();
  const shown = searchCollections(regions, query);
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2" data-testid="mesh-region-collections">
      <label className="flex items-center gap-2 text-ink-dim">
        <span>{text("newKind")}</span>
        <select className={cx(INPUT, "flex-1")} value={level} onChange={(e) => setNewLevel(e.target.value as EntityLevel)} disabled={levels.length === 0}>
          {levels.map((l) => (
            <option key={l} value={l}>
              {kindWord(l)}
            </option>
          ))}
        </select>
      </label>
      <div className="flex flex-wrap gap-1">
        <Button size="sm" variant="secondary" icon="add" disabled={levels.length === 0 || store.mesh.meshRegionSaving} onClick={() => store.beginMeshRegionEdit({ name: "", level, tags: [] }, "members", owner)}>
          {text("create")}
        </Button>
        <Button
          size="sm"
          variant="secondary"
          icon="library_add"
          disabled={!context || visibleSelected.length === 0 || staleScope || store.mesh.meshRegionSaving}
          onClick={() => context && store.beginMeshRegionEdit({ name: "", level: context.level as EntityLevel, tags: [...visibleSelected] }, "members", owner)}
        >
          {text("saveSelection")}
        </Button>
      </div>
      {store.mesh.meshRegionError && (
        <p className="text-danger" role="alert">
          {store.mesh.meshRegionError}
        </p>
      )}
      <input type="search" className={INPUT} placeholder={text("search")} aria-label={text("search")} value={query} onChange={(e) => setQuery(e.target.value)} />
      {regions.length === 0 ? (
        <p className="text-ink-faint">{text("noCollections")}</p>
      ) : (
        <ul className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto" data-testid="mesh-region-collection-rows">
          {shown.map((region) => {
            const id = String(region.id);
            const open = openedId === id;
            return (
              <li key={id} className={cx("rounded border px-1 py-0.5", open ? "border-primary" : "border-transparent")} data-testid={`mesh-region-collection-${id}`}>
                <button type="button" className="flex w-full flex-col items-start text-left" aria-expanded={open} onClick={() => setOpenedId(open ? null : id)}>
                  <span className="text-ink">{String(region.name)}</span>
                  <span className="text-ink-faint">{`${kindWord(String(region.entity_level))} · ${(region.region_tags ?? []).length}`}</span>
                </button>
                {open && <OpenedCollection store={store} region={region} owner={owner} />}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
});

/** The buttons of the opened collection, then its reuse for the scope being edited when the levels agree. */
const OpenedCollection = observer(function OpenedCollection({ store, region, owner }: { store: ProjectDetailStore; region: Json; owner: string }) {
  const t = useT();
  const ft = usePanelText();
  const [confirm, setConfirm] = useState<"delete" | { tags: number[]; names: string[] } | null>(null);
  const binding = store.mesh.meshBindingStatus?.binding ?? null;
  const context = store.meshPickContext;
  const level = String(region.entity_level) as EntityLevel;
  const problem = namedRegionProblem(region, ft, appStore.ui.language);
  const tags: number[] = (region.region_tags ?? []).map(Number);
  const groups = binding ? tags.flatMap((tag) => levelIndex(binding, level).groups.get(tag) ?? []) : [];
  const hidden = store.effectiveHiddenMeshGroups;
  const visible = shownTags(tags, level, binding, hidden);
  const sameLevel = context?.level === level;
  const busy = store.mesh.meshRegionDraft !== null || store.mesh.meshRegionSaving;
  const canLocate = sameLevel && !problem && visible.length > 0;
  const target = context?.target ?? null;
  const scope = target?.kind === "assignment" ? store.highlightPickTarget?.assignment?.scope : target?.kind === "result-request" ? store.highlightPickTarget?.request?.scope : null;
  const stale = scope?.kind === "direct" && scope.mesh_generation_id !== binding?.mesh_generation_id;
  const materialId = target?.kind === "material" ? target.materialId : null;
  const assign = (list: number[]) => {
    const owners = materialOwners(store);
    const names = [...new Set(list.map((tag) => owners.get(tag)).filter((o) => o && o.id !== materialId).map((o) => o!.name))];
    if (names.length) setConfirm({ tags: list, names });
    else store.applyMeshPick(list, true);
  };
  return (
    <div className="flex flex-col gap-1 pb-1 pt-1" data-testid="mesh-region-collection-open">
      {problem && <p className="text-warning">{problem}</p>}
      <div className="flex flex-wrap gap-1">
        <Button size="sm" variant="ghost" icon="center_focus_strong" disabled={!canLocate} title={sameLevel ? undefined : text("locateOtherKind")} onClick={() => store.locateMeshRegions(level, visible)}>
          {text("locate")}
        </Button>
        <Button size="sm" variant="ghost" disabled={busy} onClick={() => store.beginMeshRegionEdit({ id: String(region.id), name: String(region.name), level, tags }, "rename", owner)}>
          {text("rename")}
        </Button>
        <Button size="sm" variant="ghost" disabled={busy} onClick={() => store.beginMeshRegionEdit({ id: String(region.id), name: String(region.name), level, tags }, "members", owner)}>
          {text("editMembers")}
        </Button>
        <Button size="sm" variant="ghost" disabled={busy} onClick={() => setConfirm("delete")}>
          {text("delete")}
        </Button>
        <Button size="sm" variant="ghost" disabled={!groups.some((g) => hidden.has(g))} onClick={() => store.showMeshRegions(groups)}>
          {text("show")}
        </Button>
        <Button size="sm" variant="ghost" disabled={groups.length === 0 || groups.every((g) => hidden.has(g))} onClick={() => store.hideMeshRegions(groups)}>
          {text("hide")}
        </Button>
      </div>
      {!problem && <CollectionPreview regionId={String(region.id)} level={level} tags={visible} />}
      {target && sameLevel ? (
        !problem && (
          <CollectionReuse
            level={level}
            scope={scope}
            stale={stale}
            fixed={region}
            selected={context.selected}
            onAdopt={(list, replace) => store.applyMeshPick(list, true, replace)}
            onAssign={materialId ? assign : undefined}
          />
        )
      ) : target ? (
        <p className="text-[11px] text-ink-faint">{text("otherKind")}</p>
      ) : null}
      <ConfirmDialog
        open={confirm === "delete"}
        tone="danger"
        title={text("deleteTitle")}
        message={text("deleteMessage")}
        detail={String(region.name)}
        confirmLabel={text("delete")}
        cancelLabel={text("keep")}
        busy={store.mesh.meshRegionSaving}
        onConfirm={() => void store.deleteMeshRegion({ id: String(region.id), name: String(region.name), entity_level: level }).then(() => setConfirm(null))}
        onCancel={() => setConfirm(null)}
      />
      <ConfirmDialog
        open={!!confirm && confirm !== "delete"}
        tone="warning"
        title={ft("replaceRegionMaterialTitle")}
        message={confirm && confirm !== "delete" ? ft("replaceRegionMaterial", { names: confirm.names.join("、") }) : ""}
        confirmLabel={ft("assignToMaterial")}
        cancelLabel={t("common.cancel")}
        onConfirm={() => {
          if (confirm && confirm !== "delete") store.applyMeshPick(confirm.tags, true);
          setConfirm(null);
        }}
        onCancel={() => setConfirm(null)}
      />
    </div>
  );
});
