// The viewport frame of the project page: the viewport behind everything and
// the properties panel beside the tree, docked, floating or collapsed.
import { reaction } from "mobx";
import { observer } from "mobx-react-lite";
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ReactNode } from "react";
import { useT } from "../../i18n/useT";
import { Icon } from "../../kit/controls";
import { useProjectDetailStore } from "../projectDetailContext";
import {
  clampDockedWidth,
  clampFloatingBounds,
  defaultFloatingBounds,
  initialInspectorLayout,
  inspectorLayoutReducer,
  type Bounds,
  type InspectorMode,
  type Size,
  type ViewportInspector,
} from "./inspectorLayout";
import { layoutNodeType } from "./editorDispatch";
import { nodeIcon, nodeLabel } from "./treeRows";
import { PropertiesPanel } from "./PropertiesPanel";

const InspectorContext = createContext<ViewportInspector | null>(null);

/** The open viewport control and its operations, for the viewport's control region. */
export interface ViewportControlState {
  activeId: string | null;
  frameHeight: number;
  /** Opens the control, or closes it when open; refused while a mesh-region draft may not be left. */
  toggle: (id: string) => void;
  /** Opens the control (on the store's request to show the mesh-region panel). */
  open: (id: string) => void;
  close: () => void;
  /** The open control is no longer enabled. */
  unavailable: () => void;
}

const ControlContext = createContext<ViewportControlState | null>(null);

/** The frame's control state; null outside the frame. */
export function useViewportControls(): ViewportControlState | null {
  return useContext(ControlContext);
}

export function useViewportInspector(): ViewportInspector {
  const value = useContext(InspectorContext);
  if (!value) throw new Error("useViewportInspector must be used inside ProjectViewportFrame");
  return value;
}

/** The tree sits outside the frame, so the frame's left inset is 0. */
const LEFT_INSET = 0;

export const ProjectViewportFrame = observer(function ProjectViewportFrame({ children }: { children?: ReactNode }) {
  const store = useProjectDetailStore();
  const t = useT();
  const [layout, dispatch] = useReducer(inspectorLayoutReducer, store.viewport.viewportMode, initialInspectorLayout);
  const [frame, setFrame] = useState<Size | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const node = store.selectedItem;
  const isLog = node?.type === "job_log";
  const mode: InspectorMode = isLog ? layout.logInspectorMode : layout.inspectorMode;
  const stored = isLog ? layout.logInspectorFloatingBounds : layout.inspectorFloatingBounds;
  const target = isLog ? ("log" as const) : undefined;
  const nodeType = layoutNodeType(node);

  useLayoutEffect(() => {
    const element = root.current;
    if (!element) return;
    const measure = () => {
      const size = { width: element.clientWidth, height: element.clientHeight };
      setFrame(size);
      dispatch({ type: "frame-resized", size });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(
    () =>
      reaction(
        () => store.record.selectedItemId,
        (id) => dispatch({ type: "selected-item-changed", selectedItemId: id, target: store.selectedItem?.type === "job_log" ? "log" : undefined }),
      ),
    [store],
  );
  useEffect(() => reaction(() => store.viewport.viewportMode, (key) => dispatch({ type: "control-context-changed", key })), [store]);

  // A floating panel without bounds takes the default ones; bounds that no longer fit are clamped.
  useEffect(() => {
    if (mode !== "floating" || !frame || frame.width === 0) return;
    const next = stored ? clampFloatingBounds(stored, frame, LEFT_INSET) : defaultFloatingBounds(nodeType, frame, LEFT_INSET);
    if (!stored || next.left !== stored.left || next.top !== stored.top || next.width !== stored.width || next.height !== stored.height) {
      dispatch({ type: "set-inspector-floating-bounds", bounds: next, target });
    }
  }, [mode, frame, stored, nodeType, target]);

  const inspector = useMemo<ViewportInspector>(
    () => ({
      mode,
      dock: () => dispatch({ type: "set-inspector-mode", mode: "docked", target }),
      float: () => dispatch({ type: "set-inspector-mode", mode: "floating", target }),
      collapse: () => dispatch({ type: "set-inspector-mode", mode: "collapsed", target }),
      // A docked panel is drawn with or without a selected node.
      cameraLeftInset: mode === "docked" ? clampDockedWidth(layout.inspectorDockedWidth, nodeType) : 0,
    }),
    [mode, target, nodeType, layout.inspectorDockedWidth],
  );

  const draftHeld = store.mesh.meshRegionDraft !== null || store.mesh.meshRegionSaving;
  const frameHeight = frame?.height ?? 0;
  const controls = useMemo<ViewportControlState>(
    () => ({
      activeId: layout.activeControlId,
      frameHeight,
      toggle: (id) => !draftHeld && dispatch({ type: "toggle-control", controlId: id }),
      open: (id) => layout.activeControlId !== id && dispatch({ type: "toggle-control", controlId: id }),
      close: () => !draftHeld && dispatch({ type: "dismiss-control" }),
      unavailable: () => dispatch({ type: "active-control-became-unavailable" }),
    }),
    [layout.activeControlId, frameHeight, draftHeld],
  );

  const setBounds = (bounds: Bounds) => frame && dispatch({ type: "set-inspector-floating-bounds", bounds: clampFloatingBounds(bounds, frame, LEFT_INSET), target });
  const panelHidden = store.record.simulationSwitching || store.authoring.paramsLoading || store.authoring.paramsError ? false : !node && mode !== "docked";

  return (
    <InspectorContext.Provider value={inspector}>
      <ControlContext.Provider value={controls}>
      <div ref={root} className="relative min-h-0 flex-1 overflow-hidden" data-testid="viewport-frame" data-compact={layout.compact ? "true" : "false"}>
        <div className="absolute inset-0">{children}</div>
        {mode === "collapsed" && !store.record.simulationSwitching && !store.authoring.paramsLoading && !store.authoring.paramsError ? (
          <button
            type="button"
            className="absolute left-4 top-4 z-10 flex max-w-[240px] items-center gap-2 rounded-kor border border-line bg-surface px-3 py-1.5 text-sm text-ink shadow"
            aria-label={t("projectDetail.sidebar.restorePropertiesPanel")}
            title={t("projectDetail.sidebar.restorePropertiesPanel")}
            data-testid="properties-restore"
            onClick={() => dispatch({ type: "set-inspector-mode", mode: "floating", target })}
          >
            <Icon name={node ? nodeIcon(node) : "tune"} />
            <span className="truncate">{node ? nodeLabel(node, t) : t("projectDetail.properties.selectNode")}</span>
          </button>
        ) : (
          !panelHidden && (
            <PropertiesPanel
              mode={mode}
              dockedWidth={layout.inspectorDockedWidth}
              bounds={mode === "floating" ? stored : null}
              nodeType={nodeType}
              onDockedWidth={(width) => dispatch({ type: "set-inspector-docked-width", width })}
              onBounds={setBounds}
              inspector={inspector}
            />
          )
        )}
      </div>
      </ControlContext.Provider>
    </InspectorContext.Provider>
  );
});
