// The rows of the project tree: toggle, icon, label, counts, status dot, job
// badges, add buttons and the node context menu.
import { observer } from "mobx-react-lite";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { TreeNode } from "../../authoring/projectTree";
import { hiddenByDefault } from "../../authoring/projectTree";
import { useT } from "../../i18n/useT";
import { Icon, cx } from "../../kit/controls";
import { useProjectDetailStore } from "../projectDetailContext";
import { clampMenu, countBadge, derivedViewsBadge, jobBadge, nodeIcon, nodeLabel, shownStatus } from "./treeRows";

const STATUS_DOT: Record<string, string> = { ok: "bg-success", dirty: "bg-info", warning: "bg-warning", error: "bg-danger" };

interface MenuState {
  node: TreeNode;
  x: number;
  y: number;
}

export const ProjectTreeView = observer(function ProjectTreeView({ nodes, depth = 0 }: { nodes: readonly TreeNode[]; depth?: number }) {
  const [menu, setMenu] = useState<MenuState | null>(null);
  // One handler for every row, so that a row whose node is unchanged is not drawn again.
  const openMenu = useCallback((node: TreeNode, event: React.MouseEvent) => setMenu({ node, x: event.clientX, y: event.clientY }), []);
  return (
    <>
      <ul role={depth === 0 ? "tree" : "group"} className="flex flex-col">
        {nodes.map((node) => (
          <TreeRow key={node.id} node={node} depth={depth} onMenu={openMenu} />
        ))}
      </ul>
      {menu && <NodeMenu state={menu} onClose={() => setMenu(null)} />}
    </>
  );
});

const TreeRow = observer(function TreeRow({ node, depth, onMenu }: { node: TreeNode; depth: number; onMenu: (node: TreeNode, e: React.MouseEvent) => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const rowRef = useRef<HTMLDivElement>(null);
  const hasChildren = !!node.children?.length;
  const collapsed = store.record.isCategoryCollapsed(node.id);
  const selected = store.record.selectedItemId === node.id;
  const highlighted = store.record.highlightedArtifactId === node.id;
  const status = shownStatus(node, collapsed);
  const badge = jobBadge(node, t) ?? derivedViewsBadge(node, t);
  const count = countBadge(node);
  const label = nodeLabel(node, t);

  useEffect(() => {
    if (selected) rowRef.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [selected, store.record.activeWorkflowStepId, store.record.workflowOverviewMode]);

  return (
    <li role="treeitem" aria-selected={selected} aria-expanded={hasChildren ? !collapsed : undefined}>
      <div
        ref={rowRef}
        data-testid={`tree-node-${node.id}`}
        className={cx(
          "group flex h-7 cursor-pointer items-center gap-1 rounded-kor pr-1 text-sm",
          selected ? "bg-primary/15 text-ink" : "text-ink-dim hover:bg-raised hover:text-ink",
          highlighted && "ring-1 ring-primary",
          node.visible === false && "opacity-60",
        )}
        style={{ paddingLeft: 4 + depth * 14 }}
        onClick={() => void store.selectItemForPanel(node.id)}
        onContextMenu={(event) => {
          event.preventDefault();
          onMenu(node, event);
        }}
      >
        {hasChildren ? (
          <button
            type="button"
            className="kor-focus-ring flex h-5 w-5 items-center justify-center rounded text-ink-faint hover:text-ink"
            aria-label={t("projectDetail.tree.toggleExpanded")}
            onClick={(event) => {
              event.stopPropagation();
              store.toggleCategoryCollapsed(node.id);
            }}
          >
            <Icon name={collapsed ? "chevron_right" : "expand_more"} className="!text-[16px]" />
          </button>
        ) : (
          <span className="w-5" />
        )}
        <Icon name={nodeIcon(node)} className="!text-[16px] text-ink-faint" />
        <span className="min-w-0 flex-1 truncate" title={label}>
          {label}
        </span>
        {badge && <span className="rounded bg-raised px-1.5 text-[11px] text-ink-dim">{badge}</span>}
        {count !== null && node.type !== "job" && <span className="text-[11px] text-ink-faint">{count}</span>}
        {status && <span className={cx("h-2 w-2 rounded-full", STATUS_DOT[status])} data-status={status} />}
        {node.addable && (
          <button
            type="button"
            className="kor-focus-ring hidden h-5 w-5 items-center justify-center rounded text-ink-faint hover:text-primary group-hover:flex"
            aria-label={t("projectDetail.tree.add")}
            onClick={(event) => {
              event.stopPropagation();
              store.addTreeItem(node);
            }}
          >
            <Icon name="add" className="!text-[16px]" />
          </button>
        )}
      </div>
      {hasChildren && !collapsed && <ProjectTreeView nodes={node.children!} depth={depth + 1} />}
    </li>
  );
});

interface MenuItem {
  label: string;
  run: () => void;
  disabled?: boolean;
}

const NodeMenu = observer(function NodeMenu({ state, onClose }: { state: MenuState; onClose: () => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ left: state.x, top: state.y });
  const { node } = state;
  const items: MenuItem[] = [{ label: t("projectDetail.tree.contextMenu.open"), run: () => void store.selectItemForPanel(node.id) }];
  if (node.children?.length) {
    const collapsed = store.record.isCategoryCollapsed(node.id);
    items.push({ label: t(collapsed ? "projectDetail.tree.contextMenu.expand" : "projectDetail.tree.contextMenu.collapse"), run: () => store.toggleCategoryCollapsed(node.id) });
  }
  if (hiddenByDefault(node)) {
    items.push({ label: t(node.visible ? "projectDetail.tree.contextMenu.hide" : "projectDetail.tree.contextMenu.show"), run: () => store.toggleItemVisibility(node.id) });
  }
  if (node.addable) items.push({ label: t("projectDetail.tree.add"), run: () => store.addTreeItem(node) });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPosition(clampMenu(state.x, state.y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
    el.querySelector<HTMLButtonElement>("button:not([disabled])")?.focus();
  }, [state.x, state.y]);

  useEffect(() => {
    const close = () => onClose();
    const press = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    window.addEventListener("scroll", close, true);
    window.addEventListener("pointerdown", press, true);
    return () => {
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
      window.removeEventListener("pointerdown", press, true);
    };
  }, [onClose]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    const buttons = [...(ref.current?.querySelectorAll<HTMLButtonElement>("button:not([disabled])") ?? [])];
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const focus = (i: number) => buttons[(i + buttons.length) % buttons.length]?.focus();
    if (event.key === "Escape") onClose();
    else if (event.key === "ArrowDown") focus(index + 1);
    else if (event.key === "ArrowUp") focus(index - 1);
    else if (event.key === "Home") focus(0);
    else if (event.key === "End") focus(buttons.length - 1);
    else return;
    event.preventDefault();
  };

  return (
    <div
      ref={ref}
      role="menu"
      aria-label={t("projectDetail.tree.contextMenu.label")}
      className="fixed z-50 min-w-[160px] rounded-kor border border-line bg-overlay py-1 shadow-lg"
      style={position}
      onKeyDown={onKeyDown}
    >
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          role="menuitem"
          disabled={item.disabled}
          className="kor-focus-ring block w-full px-3 py-1.5 text-left text-sm text-ink hover:bg-raised disabled:opacity-40"
          onClick={() => {
            item.run();
            onClose();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
});
