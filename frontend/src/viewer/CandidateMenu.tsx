// The viewport's context menu for a pick candidate (or the background): its
// title and detail by target kind, the depth badge of a stack, and the
// actions (focus, hide, copy an id or the world coordinates, hide selected,
// fit, restore all, probe, export). Arrow keys, Home and End move among the
// enabled items; Escape, Tab, a press outside and the window's blur close it.
import { observer } from "mobx-react-lite";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useT } from "../i18n/useT";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import type { ContextMenuModel } from "./candidatePicker";
import type { Candidate, SceneKind, Translate } from "./pickCandidates";

export interface MenuCallbacks {
  fitView(): void;
  exportImage(): void;
  notice(tone: "success" | "warning" | "danger", message: string): void;
}

const KIND_LABELS: Record<string, string> = {
  point: "cae.entity.kind.point",
  curve: "cae.entity.kind.curve",
  face: "cae.entity.kind.face",
  volume: "cae.entity.kind.volume",
};
const CLASSIFICATIONS: Record<string, string> = {
  external: "cae.depthSelection.external",
  internal: "cae.depthSelection.internal",
  orphan: "cae.depthSelection.orphan",
  unknown: "cae.depthSelection.unknown",
};

/** A world position as three numbers of 7 significant digits. */
export const positionText = (p: readonly number[]) => p.map((x) => String(Number(x.toPrecision(7)))).join(", ");

/** The menu's title and detail lines. */
export function menuHeading(model: Pick<ContextMenuModel, "target" | "candidate">, t: Translate): { title: string; detail: string } {
  const target = model.target;
  const h = model.candidate?.highlight;
  switch (target.kind) {
    case "cad-entity": {
      const volumes = target.adjacentVolumes.map((v) => `#${v}`).join(" ↔ ");
      const classification = target.classification ? t(CLASSIFICATIONS[target.classification]) : "";
      return { title: `${t(KIND_LABELS[target.entity.kind])} #${target.entity.id}`, detail: [classification, volumes].filter(Boolean).join(" · ") };
    }
    case "calculation-region":
      return { title: `${t(KIND_LABELS[{ top_domains: "volume", boundaries: "face", edges: "curve" }[target.scopeKind]])} #${target.id}`, detail: "" };
    case "mesh-element": {
      const detail = h?.pointId !== undefined ? String(h.pointId) : h?.edgePointIds ? h.edgePointIds.join(" - ") : "";
      if (target.domainId !== null) return { title: `${t("cae.contextMenu.meshRegion")} #${target.regionTag ?? target.domainId}`, detail };
      if (target.facetRef !== null) {
        const kind = h?.kind === "point" ? "point" : h?.kind === "edge" ? "curve" : "face";
        return { title: `${t(KIND_LABELS[kind])} #${target.regionTag ?? target.facetRef}`, detail };
      }
      return { title: `${t("cae.contextMenu.meshElement")} #${target.cellId}`, detail };
    }
    case "result-sample":
    case "postprocess-position":
      return { title: t(target.kind === "result-sample" ? "cae.contextMenu.resultPosition" : "cae.contextMenu.postprocessPosition"), detail: `cell #${target.cellId}` };
    default:
      return { title: t("cae.contextMenu.viewport"), detail: "" };
  }
}

/** The text "Copy entity ID" copies: the kind, ":" and the id. */
export function entityIdText(candidate: Candidate, planar: boolean): string | null {
  const target = candidate.target;
  if (target.kind === "cad-entity") return `${target.entity.kind}:${target.entity.id}`;
  if (target.kind === "calculation-region") return `${target.scopeKind}:${target.id}`;
  if (target.kind !== "mesh-element") return null;
  const h = candidate.highlight;
  if (target.domainId !== null) return `domain:${target.domainId}`;
  if (target.pointRef != null || h?.kind === "point") return `point:${target.pointRef ?? h?.pointId ?? target.cellId}`;
  if (target.edgeRef != null) return `edge:${target.edgeRef}`;
  if (target.facetRef === null) return `cell:${target.cellId}`;
  return `${h?.kind === "edge" && !planar ? "edge" : "boundary"}:${target.facetRef}`;
}

interface Action {
  id: string;
  label: string;
  enabled: boolean;
  run(): void;
}

export interface CandidateMenuProps {
  model: ContextMenuModel;
  stackSize: number;
  scene: SceneKind;
  is3d: boolean;
  canProbe: boolean;
  store: ProjectDetailStore;
  groupOf(candidate: Candidate): string | null;
  onFocus(cells: readonly number[]): void;
  onClose(): void;
  callbacks: MenuCallbacks;
}

export const CandidateMenu = observer(function CandidateMenu({ model, stackSize, scene, is3d, canProbe, store, groupOf, onFocus, onClose, callbacks }: CandidateMenuProps) {
  const t = useT();
  const interaction = store.viewport.viewportInteraction;
  const menu = useRef<HTMLDivElement | null>(null);
  const layer = useRef<HTMLDivElement | null>(null);
  const [place, setPlace] = useState(model.position);
  const candidate = model.candidate;
  const modelScene = scene === "mesh" || scene === "geometry";
  const copy = (text: string) => {
    const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
    if (!clipboard?.writeText) return callbacks.notice("warning", t("cae.contextMenu.copyFailed"));
    clipboard.writeText(text).then(
      () => callbacks.notice("success", t("cae.entity.copied")),
      () => callbacks.notice("warning", t("cae.contextMenu.copyFailed")),
    );
  };
  const actions: Action[] = [];
  if (candidate) {
    const cells = candidate.highlight?.cellIds.length ? candidate.highlight.cellIds : [candidate.hit.cellId];
    actions.push({ id: "focus", label: t("cae.contextMenu.focusTarget"), enabled: true, run: () => onFocus(cells) });
    const group = groupOf(candidate);
    const target = candidate.target;
    if (group && (target.kind === "cad-entity" || (target.kind === "mesh-element" && scene === "mesh"))) {
      actions.push({ id: "hide", label: t("cae.entity.hide"), enabled: !interaction.isHidden(group), run: () => interaction.hideGroup(group) });
    }
    if (target.kind === "result-sample" || target.kind === "postprocess-position") {
      actions.push({ id: "copy-position", label: t("cae.contextMenu.copyPosition"), enabled: true, run: () => copy(positionText(candidate.hit.position)) });
    } else {
      const id = entityIdText(candidate, !is3d);
      if (id) actions.push({ id: "copy-id", label: t("cae.entity.copyId"), enabled: true, run: () => copy(id) });
    }
  }
  const selectedGroup = interaction.selected?.group ?? null;
  const bodies = is3d && modelScene;
  actions.push({
    id: "hide-selected",
    label: t(bodies ? "cae.entity.hideSelectedVolumes" : "cae.entity.hideSelected"),
    enabled: !!selectedGroup && !interaction.isHidden(selectedGroup),
    run: () => selectedGroup && interaction.hideGroup(selectedGroup),
  });
  actions.push({ id: "fit", label: t("cae.contextMenu.fitView"), enabled: true, run: callbacks.fitView });
  if (modelScene) actions.push({ id: "restore", label: t("cae.entity.restoreAll"), enabled: interaction.hiddenGroups.length > 0, run: interaction.showAll });
  if (canProbe) actions.push({ id: "probe", label: t("cae.contextMenu.openProbe"), enabled: interaction.tool !== "probe", run: () => interaction.setTool("probe") });
  actions.push({ id: "export", label: t("cae.contextMenu.exportImage"), enabled: true, run: callbacks.exportImage });
  const { title, detail } = menuHeading(model, t);

  // Kept at least 8 px inside the layer, at most the layer's height less 16.
  useLayoutEffect(() => {
    const box = menu.current?.getBoundingClientRect();
    const frame = layer.current?.getBoundingClientRect();
    if (!box || !frame) return;
    setPlace({
      x: Math.max(8, Math.min(model.position.x, frame.width - box.width - 8)),
      y: Math.max(8, Math.min(model.position.y, frame.height - box.height - 8)),
    });
  }, [model.position.x, model.position.y]);

  // The first enabled item takes the focus; closing gives it back; the window's blur closes.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    menu.current?.querySelector<HTMLButtonElement>("button:not([disabled])")?.focus();
    const blur = () => onClose();
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("blur", blur);
      before?.focus?.({ preventScroll: true });
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const moveFocus = (step: number | "first" | "last") => {
    const items = [...(menu.current?.querySelectorAll<HTMLButtonElement>("button[role=menuitem]:not([disabled])") ?? [])];
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const next = step === "first" ? 0 : step === "last" ? items.length - 1 : (at + step + items.length) % items.length;
    items[next].focus();
  };

  return (
    <div
      ref={layer}
      className="absolute inset-0 z-30"
      data-region="menu"
      onPointerDown={(e) => {
        if (e.target === layer.current) onClose();
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        if (e.target === layer.current) onClose();
      }}
    >
      <div
        ref={menu}
        role="menu"
        aria-label={t("cae.contextMenu.label")}
        className="kor-card absolute min-w-[200px] overflow-y-auto py-1 text-sm shadow-panel"
        style={{ left: place.x, top: place.y, maxHeight: "calc(100% - 16px)" }}
        data-testid="viewport-menu"
        data-target={model.target.kind}
        onKeyDown={(e) => {
          const keys: Record<string, () => void> = {
            Escape: onClose,
            Tab: onClose,
            ArrowDown: () => moveFocus(1),
            ArrowUp: () => moveFocus(-1),
            Home: () => moveFocus("first"),
            End: () => moveFocus("last"),
          };
          const act = keys[e.key];
          if (!act) return;
          e.preventDefault();
          e.stopPropagation();
          act();
        }}
      >
        <div className="flex items-center justify-between gap-2 px-3 py-1">
          <div className="min-w-0">
            <div className="truncate text-xs font-semibold text-ink" data-testid="viewport-menu-title">
              {title}
            </div>
            {detail && <div className="truncate text-xs text-ink-dim">{detail}</div>}
          </div>
          {model.depth && stackSize > 1 && (
            <span className="rounded-kor bg-inset px-1 font-mono text-xs text-ink" data-testid="viewport-menu-depth">
              {`${model.depth.index + 1}/${model.depth.total}`}
            </span>
          )}
        </div>
        {actions.map((action) => (
          <button
            key={action.id}
            role="menuitem"
            type="button"
            disabled={!action.enabled}
            className="kor-focus-ring block w-full px-3 py-1 text-left text-ink enabled:hover:bg-inset disabled:text-ink-faint"
            data-action={action.id}
            onClick={() => {
              onClose();
              action.run();
            }}
          >
            {action.label}
          </button>
        ))}
      </div>
    </div>
  );
});
