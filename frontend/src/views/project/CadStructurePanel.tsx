// The CAD structure panel: the assembly tree of the project's CAD geometry
// beside the assembly viewport, with the backend's preparation state, search,
// selection, focus, isolation and hiding, and the use of a part as the scope
// of the running pick (a material's domains or a condition's boundaries).
import { observer } from "mobx-react-lite";
import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../api/client";
import { assemblyNodeNames, compareNames, isTranslatorName, type NodeNames } from "../../cad/displayNames";
import { useT } from "../../i18n/useT";
import { Icon } from "../../kit/controls";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";

type Json = Record<string, any>;

const ICONS: Record<string, string> = {
  document: "account_tree",
  assembly_instance: "deployed_code",
  part_instance: "view_in_ar",
  body_instance: "deployed_code_account",
  cad_face: "layers",
};

const STAGE_KEYS: Record<string, string> = {
  prepare_input: "stagePrepareInput",
  step_read: "stageStepRead",
  xcaf_transfer: "stageXcafTransfer",
  assembly_graph: "stageAssemblyGraph",
  semantic_extract: "stageSemanticExtract",
  topology_index: "stageTopologyIndex",
  assembly_write: "stageAssemblyWrite",
  display_tessellation: "stageDisplayTessellation",
  artifact_write: "stageArtifactWrite",
  topology_links: "stageTopologyLinks",
};
const REASON_KEYS: Record<string, string> = {
  mapping_non_separable: "mappingNonSeparable",
  mapping_ambiguous: "mappingAmbiguous",
  mapping_unresolved: "mappingUnresolved",
};

/** Above this many rows only those in the scrolled window (and a margin) are drawn, each ROW_PX high. */
export const WINDOW_ROWS = 400;
export const ROW_PX = 20;
const MARGIN_ROWS = 20;

const caeReady = (node: Json) => !!(node?.capabilities?.material_domain || node?.capabilities?.boundary_pick || node?.capabilities?.mesh_domain);

/** The use a pick target asks of a part, or null when the panel does not serve it. */
function pickUse(target: Json | null): "material_domain" | "boundary_pick" | null {
  if (!target) return null;
  if (target.kind === "material" || (target.entityLevel === "domain" && target.kind !== "mesh-refinement")) return "material_domain";
  if (target.entityLevel === "boundary") return "boundary_pick";
  return null;
}

/** The name of the scope being picked, as the CAD entity picker labels it. */
function targetLabel(store: ProjectDetailStore, target: Json): string {
  if (target.kind === "material") {
    const material = (store.authoring.params?.materials ?? []).find((m: Json) => m?.id === target.materialId);
    return material?.name ? String(material.name) : `ID: ${target.materialId}`;
  }
  if (target.kind === "assignment") return String(store.findAssignment(target.assignmentKind, target.assignmentId)?.name || target.assignmentId);
  if (target.kind === "selection") return String(store.authoring.selectionCatalog?.items?.find((i: Json) => i?.id === target.selectionId)?.name ?? target.selectionId);
  return "";
}

/** A row of the tree: a node, or the collapsible group of a node's faces (`faces` their count). */
interface Entry {
  id: string;
  depth: number;
  kids: number;
  open: boolean;
  faces?: number;
}

interface TreeState {
  nodes: Record<string, Json>;
  roots: string[];
  names: NodeNames;
  sortedChildren: Map<string, string[]>;
  expanded: ReadonlySet<string>;
  faceGroups: ReadonlySet<string>;
  query: string;
  full: boolean;
  picking: boolean;
  /** The selected node when it is an assembly level (a selected level never passes through). */
  selected: string | null;
}

/** The tree's rows in order: open nodes show their children, then their faces' group. */
function treeEntries({ nodes, roots, names, sortedChildren, expanded, faceGroups, query, full, picking, selected }: TreeState): Entry[] {
  const name = (id: string) => names.get(id) ?? String(nodes[id]?.name ?? id);
  // Each node's children in name order, sorted when first drawn (10^4 parts under one root).
  const childrenOf = (id: string) => {
    let sorted = sortedChildren.get(id);
    if (!sorted) sortedChildren.set(id, (sorted = ((nodes[id]?.children ?? []) as string[]).filter((c) => nodes[c]).sort((a, b) => compareNames(name(a), name(b)))));
    return sorted;
  };
  const matches = new Set<string>();
  if (query) {
    for (const [id, node] of Object.entries(nodes)) {
      if (!name(id).toLowerCase().includes(query) && !String(node?.name ?? "").toLowerCase().includes(query)) continue;
      for (let at: string | undefined = id; at; at = nodes[at]?.parent_id) matches.add(at);
    }
  }
  const passThrough = (id: string) => {
    const node = nodes[id];
    const parent = node?.parent_id ? nodes[node.parent_id] : null;
    return !full && !query && !picking && node?.kind === "assembly_instance" && !caeReady(node) && selected !== id && (node.children ?? []).length === 1 && parent && node.name === parent.name && isTranslatorName(node.name);
  };
  const entries: Entry[] = [];
  const row = (id: string, depth: number) => {
    if (query && !matches.has(id)) return;
    if (passThrough(id)) {
      for (const c of childrenOf(id)) row(c, depth);
      return;
    }
    const kids = childrenOf(id);
    const open = !!query || expanded.has(id);
    if (!open) {
      entries.push({ id, depth, kids: kids.length, open });
      return;
    }
    const faces = kids.filter((c) => nodes[c].kind === "cad_face");
    entries.push({ id, depth, kids: kids.length, open });
    for (const c of kids) if (nodes[c].kind !== "cad_face") row(c, depth + 1);
    if (faces.length === 0) return;
    const groupOpen = !!query || faceGroups.has(id);
    entries.push({ id, depth: depth + 1, kids: faces.length, open: groupOpen, faces: faces.length });
    if (groupOpen) for (const f of faces) row(f, depth + 2);
  };
  for (const r of roots.filter((r) => nodes[r])) row(r, 0);
  return entries;
}

interface Props {
  store: ProjectDetailStore;
  placement?: "card" | "panel";
  hideHeader?: boolean;
  viewportActive?: boolean;
}

export const CadStructurePanel = observer(function CadStructurePanel({ store, placement = "card", hideHeader = false, viewportActive = false }: Props) {
  const t = useT();
  const tt = (key: string, values?: Record<string, unknown>) => t(`projectDetail.authored.topology.${key}`, values as never);
  const view = store.cad.cadAssembly;
  const nodes: Record<string, Json> = view?.nodes ?? {};
  const roots: string[] = view?.root_node_ids ?? [];
  const names = useMemo(() => assemblyNodeNames(nodes, t), [nodes, t]);
  const sortedChildren = useMemo(() => new Map<string, string[]>(), [nodes, names]);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(roots));
  const [faceGroups, setFaceGroups] = useState<Set<string>>(new Set());
  const [full, setFull] = useState(false);
  const [search, setSearch] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const selected = store.cad.selectedCadAssemblyNodeID;
  const target = store.viewport.viewportPickSession?.target as Json | null;
  const selectedRow = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // The tree's scroll window in rows: only drawn when the tree has more than WINDOW_ROWS rows.
  const [scroll, setScroll] = useState({ top: 0, height: 800 });
  const entriesRef = useRef<Entry[]>([]);

  const query = search.trim().toLowerCase();
  // The rows change with the tree's state; a selection only where it keeps an assembly level from passing through, hiding never.
  const selectedAssembly = selected && nodes[selected]?.kind === "assembly_instance" ? selected : null;
  const entries = useMemo(
    () => treeEntries({ nodes, roots, names, sortedChildren, expanded, faceGroups, query, full, picking: !!target, selected: selectedAssembly }),
    [nodes, roots, names, sortedChildren, expanded, faceGroups, query, full, !!target, selectedAssembly], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const bodyCount = useMemo(() => Object.values(nodes).filter((n) => n?.kind === "body_instance").length, [nodes]);

  useEffect(() => {
    setExpanded(new Set(roots));
    setFaceGroups(new Set());
    setError(null);
    setMessage(null);
  }, [view?.view_id, roots.join("|")]);
  useEffect(() => {
    setError(null);
    setMessage(null);
  }, [store.viewport.viewportPickSession]);
  useEffect(() => {
    if (!selected || !nodes[selected]) return;
    // The selected row's ancestors open; the rows are only built again when one was closed.
    const closed: string[] = [];
    for (let at = nodes[selected]?.parent_id; at; at = nodes[at]?.parent_id) if (!expanded.has(at)) closed.push(at);
    if (closed.length) setExpanded(new Set([...expanded, ...closed]));
    const body = nodes[selected].parent_id;
    if (nodes[selected].kind === "cad_face" && body) setFaceGroups((g) => (g.has(body) ? g : new Set([...g, body])));
    setSearch("");
    requestAnimationFrame(() => {
      const entries = entriesRef.current;
      const box = list.current;
      if (entries.length <= WINDOW_ROWS || !box) return selectedRow.current?.scrollIntoView?.({ block: "nearest" });
      // A windowed tree may not have drawn the row: scroll to its place.
      const at = entries.findIndex((e) => e.faces === undefined && e.id === selected) * ROW_PX;
      if (at >= 0 && (at < box.scrollTop || at + ROW_PX > box.scrollTop + box.clientHeight)) box.scrollTop = Math.max(0, at - box.clientHeight / 2);
    });
  }, [selected]);

  if (!view) {
    return store.cad.cadAssemblyError ? <div className="p-2 text-xs text-warning">{store.cad.cadAssemblyError}</div> : null;
  }

  const name = (id: string) => names.get(id) ?? String(nodes[id]?.name ?? id);
  const dimmed = (node: Json) => {
    if (!target) return false;
    // Refinements and named regions take their entities through the prepared topology's CAD references.
    if (target.kind === "mesh-refinement" || target.kind === "selection") return !node.display_ref;
    const use = pickUse(target);
    // Without the backend's resolution a part's entities come from the prepared topology's references.
    if (use === "material_domain") return !node.capabilities?.material_domain && !node.display_ref;
    if (use === "boundary_pick") return !node.capabilities?.boundary_pick && !node.display_ref;
    return false;
  };

  const applyPick = async (id: string): Promise<boolean> => {
    if (!target || (target.kind !== "mesh-refinement" && target.kind !== "selection" && !pickUse(target))) return false;
    if (busy) return true;
    const session = store.viewport.viewportPickSession;
    setBusy(true);
    setMessage(target.kind === "mesh-refinement" ? null : tt("resolvingPart"));
    setError(null);
    try {
      const result = await store.pickCadAssemblyNode(id);
      if (store.viewport.viewportPickSession !== session && !result.error) return true;
      setMessage(
        target.kind !== "mesh-refinement" && result.changed
          ? tt("materialApplied", { count: Math.abs(result.changed), label: result.label ?? "" })
          : null,
      );
      if (result.error) setError(result.error);
      return result.handled;
    } finally {
      setBusy(false);
    }
  };

  const useForMesh = async (id: string) => {
    setError(null);
    try {
      await store.prepareCadAssemblyUse(id, "mesh_domain");
      store.cad.selectCadAssemblyNode(id);
      store.selectWorkflowStep("mesh");
      await store.selectItemForPanel("mesh");
    } catch (e) {
      setError(errorText(e));
    }
  };

  const indent = placement === "panel" ? 14 : 18;
  entriesRef.current = entries;

  const nodeRow = ({ id, depth, kids, open }: Entry) => {
    const node = nodes[id];
    const isSelected = selected === id;
    const hidden = store.cad.isCadAssemblyNodeHidden(id);
    const reasonKey = !caeReady(node) && view.state?.topology_links === "ready" && node.reason_code ? REASON_KEYS[node.reason_code] : null;
    return (
      <div
        key={id}
        ref={isSelected ? selectedRow : undefined}
        role="treeitem"
        aria-selected={isSelected}
        aria-expanded={kids ? open : undefined}
        data-testid={`cad-node-${id}`}
        className={`flex items-center gap-1 rounded px-1 py-0.5 text-xs ${isSelected ? "bg-primary/15 text-ink" : "text-ink-dim hover:bg-primary/5"} ${dimmed(node) ? "opacity-40" : ""} ${hidden ? "italic" : ""}`}
        style={{ paddingLeft: depth * indent + 4 }}
        onClick={() => {
          if (busy) return;
          void applyPick(id).then((applied) => !applied && store.cad.selectCadAssemblyNode(id));
        }}
        onDoubleClick={() => !target && node.kind !== "cad_face" && viewportActive && store.cad.focusCadAssemblyNode(id)}
      >
        {kids > 0 ? (
          <button
            type="button"
            className="w-4 shrink-0"
            aria-label={`${t(open ? "geometryTree.collapse" : "geometryTree.expand")} ${name(id)}`}
            onClick={(e) => {
              e.stopPropagation();
              const next = new Set(expanded);
              if (open) next.delete(id);
              else next.add(id);
              setExpanded(next);
            }}
          >
            <Icon name={open ? "expand_more" : "chevron_right"} />
          </button>
        ) : (
          <span className="w-4 shrink-0" />
        )}
        <Icon name={ICONS[node.kind] ?? "deployed_code"} />
        <span className="min-w-0 flex-1 truncate" title={String(node.name ?? "")}>
          {name(id)}
        </span>
        {caeReady(node) ? (
          <span className="h-2 w-2 shrink-0 rounded-full bg-success" title={tt("caeReady")} />
        ) : reasonKey ? (
          <span title={tt(reasonKey)}>
            <Icon name="info" />
          </span>
        ) : null}
        {node.capabilities?.mesh_domain && (
          <button type="button" className="shrink-0" title={tt("useMeshSeed", { name: name(id) })} aria-label={tt("useMeshSeed", { name: name(id) })} onClick={(e) => (e.stopPropagation(), void useForMesh(id))}>
            <Icon name="grid_on" />
          </button>
        )}
        {node.kind !== "cad_face" && viewportActive && (
          <button
            type="button"
            className="shrink-0"
            data-testid={`cad-node-visibility-${id}`}
            aria-label={`${t(hidden ? "cae.entity.show" : "cae.entity.hide")} ${name(id)}`}
            onClick={(e) => {
              e.stopPropagation();
              store.cad.setCadAssemblyNodeHidden(id, !hidden);
            }}
          >
            <Icon name={hidden ? "visibility_off" : "visibility"} />
          </button>
        )}
      </div>
    );
  };
  const facesRow = ({ id, depth, open: groupOpen, faces }: Entry) => (
    <button
      key={`${id}:faces`}
      type="button"
      className="flex w-full items-center gap-1 px-1 py-0.5 text-left text-xs text-ink-dim"
      style={{ paddingLeft: depth * indent + 4 }}
      onClick={() => {
        const next = new Set(faceGroups);
        if (groupOpen) next.delete(id);
        else next.add(id);
        setFaceGroups(next);
      }}
    >
      <Icon name={groupOpen ? "expand_more" : "chevron_right"} />
      {t("geometryTree.faces", { count: faces })}
    </button>
  );
  const windowed = entries.length > WINDOW_ROWS;
  const first = windowed ? Math.max(0, Math.floor(scroll.top / ROW_PX) - MARGIN_ROWS) : 0;
  const last = windowed ? Math.min(entries.length, Math.ceil((scroll.top + scroll.height) / ROW_PX) + MARGIN_ROWS) : entries.length;
  const drawn = entries.slice(first, last).map((e) => {
    const element = e.faces === undefined ? nodeRow(e) : facesRow(e);
    return windowed ? (
      <div key={element.key} className="overflow-hidden" style={{ height: ROW_PX }}>
        {element}
      </div>
    ) : (
      element
    );
  });
  const rows = windowed ? [<div key=":before" style={{ height: first * ROW_PX }} />, ...drawn, <div key=":after" style={{ height: (entries.length - last) * ROW_PX }} />] : drawn;

  const state: Json = view.state ?? {};
  const processing = state.assembly === "processing" || state.display === "processing";
  const stage = STAGE_KEYS[String(view.stage ?? "")];
  const progressText = processing
    ? stage
      ? tt("assemblyProgress", { stage: tt(stage), progress: Math.round(100 * Number(view.progress ?? 0)) })
      : tt("assemblyProcessing")
    : tt("xcafAssembly");
  const failed = !!store.cad.cadAssemblyError || state.display === "failed";
  const ready = state.assembly === "ready" && state.display === "ready";
  const readiness = processing ? t("geometry.preparingSelection") : failed ? t("geometry.selectionFailed") : ready ? t("geometry.ready") : state.display === "cancelled" ? t("geometry.selectionCancelled") : tt("viewOnly");
  const selectedNode = selected ? nodes[selected] : null;
  const path: string[] = [];
  if (selectedNode) for (let at: string | undefined = selected!; at; at = nodes[at]?.parent_id) if (nodes[at].kind === "document" || !isTranslatorName(nodes[at].name)) path.unshift(name(at));
  const boundarySeed = store.cad.cadAssemblyBoundarySeed;

  return (
    <div className={`flex min-h-0 flex-col gap-1 ${placement === "card" ? "kor-card p-2" : ""}`} data-testid="cad-structure-panel">
      {!hideHeader && (
        <div className="flex items-baseline justify-between text-sm font-semibold text-ink">
          <span>{tt("structureTitle")}</span>
          <span className="text-xs font-normal text-ink-dim">{tt("bodyCount", { count: bodyCount })}</span>
        </div>
      )}
      <div className="text-xs text-ink-dim">{progressText}</div>
      <div className={`flex items-center gap-2 text-xs ${ready && !failed ? "text-success" : "text-warning"}`}>
        <span>{readiness}</span>
        {!processing && !(ready && !failed) && (
          <button type="button" className="underline" onClick={() => void store.loadCadAssembly({ ensure: true })}>
            {failed || state.display === "cancelled" ? t("common.retry") : t("geometry.prepare")}
          </button>
        )}
      </div>
      <input className="h-7 rounded border border-line bg-inset px-2 text-xs text-ink" placeholder={tt("searchParts")} aria-label={tt("searchParts")} value={search} onChange={(e) => setSearch(e.target.value)} />
      {target && (
        <div className="rounded bg-primary/10 px-2 py-1 text-xs text-ink">
          {boundarySeed ? (
            <>
              {tt("boundaryFilter", { count: boundarySeed.length })}{" "}
              <button type="button" className="underline" onClick={() => store.cad.clearCadAssemblyBoundaryFilter()}>
                {tt("clearBoundaryFilter")}
              </button>
            </>
          ) : (
            tt("useLinkedPartOrBody", { label: target.kind === "mesh-refinement" ? t("viewport.context.refinement") : targetLabel(store, target) })
          )}
        </div>
      )}
      <div
        ref={list}
        className="min-h-0 flex-1 overflow-auto"
        role="tree"
        onScroll={windowed ? (e) => setScroll({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight || 800 }) : undefined}
      >
        {entries.length ? rows : query ? <div className="p-2 text-xs text-ink-dim">{tt("noSearchResults")}</div> : null}
      </div>
      {selectedNode && (
        <div className="border-t border-line pt-1 text-xs text-ink-dim" data-testid="cad-structure-footer">
          <div className="truncate">{path.join(" / ")}</div>
          <div className="mt-1 flex flex-wrap gap-2">
            {viewportActive && selectedNode.kind !== "cad_face" && (
              <>
                <button type="button" className="underline" onClick={() => store.cad.focusCadAssemblyNode(selected!)}>
                  {tt("focusPart")}
                </button>
                <button type="button" className="underline" onClick={() => store.cad.isolateCadAssemblyNode(selected!)}>
                  {tt("isolatePart")}
                </button>
              </>
            )}
            <button type="button" className="underline" onClick={() => store.cad.showAllCadAssemblyNodes()}>
              {tt("showAllParts")}
            </button>
          </div>
          {(selectedNode.kind === "part_instance" || selectedNode.kind === "body_instance") && !caeReady(selectedNode) && state.topology_links === "ready" ? (
            <div className="mt-1">{tt(selectedNode.reason_code === "mapping_non_separable" ? "nonSeparableHelp" : "mappingHelp")}</div>
          ) : !target ? (
            <div className="mt-1">{tt("authoringHelp")}</div>
          ) : null}
        </div>
      )}
      {message && <div className="text-xs text-ink-dim" role="status">{message}</div>}
      {(error || store.cad.cadAssemblyError || view.message) && <div className="text-xs text-warning">{error ?? store.cad.cadAssemblyError ?? view.message}</div>}
      {placement === "panel" && (
        <label className="flex items-center gap-1 text-xs text-ink-dim">
          <input type="checkbox" checked={full} onChange={(e) => setFull(e.target.checked)} />
          {t("geometryTree.fullStructure")}
        </label>
      )}
    </div>
  );
});
