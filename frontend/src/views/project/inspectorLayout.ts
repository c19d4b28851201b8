// The properties panel's layout beside the viewport: docked, floating or
// collapsed, with its own floating window while a job log is shown; a pure
// reducer, the geometry rules of the floating bounds, and the operations the
// frame hands to the panel and the viewport.

export type InspectorMode = "docked" | "floating" | "collapsed";

/** The panel's mode and its operations, as the frame hands them to the panel and the viewport. */
export interface ViewportInspector {
  mode: InspectorMode;
  dock: () => void;
  float: () => void;
  collapse: () => void;
  /** The docked panel's drawn width, added to the viewport's left inset when it centres the model. */
  cameraLeftInset: number;
}

export type LogInspectorMode = "floating" | "collapsed";
export interface Bounds {
  left: number;
  top: number;
  width: number;
  height: number;
}
export interface Size {
  width: number;
  height: number;
}

export interface InspectorLayout {
  inspectorMode: InspectorMode;
  inspectorDockedWidth: number;
  inspectorFloatingBounds: Bounds | null;
  logInspectorMode: LogInspectorMode;
  logInspectorFloatingBounds: Bounds | null;
  activeControlId: string | null;
  controlContextKey: string;
  compact: boolean;
}

export type InspectorAction =
  | { type: "frame-resized"; size: Size }
  | { type: "set-inspector-mode"; mode: InspectorMode; target?: "log" }
  | { type: "set-inspector-docked-width"; width: number }
  | { type: "set-inspector-floating-bounds"; bounds: Bounds; target?: "log" }
  | { type: "selected-item-changed"; selectedItemId: string | null; target?: "log" }
  | { type: "control-context-changed"; key: string }
  | { type: "toggle-control"; controlId: string }
  | { type: "active-control-became-unavailable" }
  | { type: "dismiss-control" };

export const COMPACT_WIDTH = 720;
export const COMPACT_HEIGHT = 560;
const MARGIN = 8;
const MIN_WIDTH = 360;
const MIN_HEIGHT = 220;
export const DOCKED_MIN_WIDTH = 280;
export const DOCKED_WIDE_MIN_WIDTH = 480;
export const DOCKED_MAX_WIDTH = 640;
/** Node types whose editors need the wider panel. */
export const WIDE_NODE_TYPES: ReadonlySet<string> = new Set(["job_log", "job_summary", "global_result"]);

export const initialInspectorLayout = (viewportMode: string): InspectorLayout => ({
  inspectorMode: "docked",
  inspectorDockedWidth: 340,
  inspectorFloatingBounds: null,
  logInspectorMode: "floating",
  logInspectorFloatingBounds: null,
  activeControlId: null,
  controlContextKey: viewportMode,
  compact: false,
});

export function inspectorLayoutReducer(state: InspectorLayout, action: InspectorAction): InspectorLayout {
  switch (action.type) {
    case "frame-resized": {
      const compact = action.size.width < COMPACT_WIDTH || action.size.height < COMPACT_HEIGHT;
      if (compact === state.compact) return state;
      if (!compact) return { ...state, compact };
      return { ...state, compact, inspectorMode: "collapsed", logInspectorMode: "collapsed", activeControlId: null };
    }
    case "set-inspector-mode": {
      const next =
        action.target === "log"
          ? { ...state, logInspectorMode: action.mode === "collapsed" ? ("collapsed" as const) : ("floating" as const) }
          : { ...state, inspectorMode: action.mode };
      if (state.compact && action.mode !== "collapsed") next.activeControlId = null;
      return next;
    }
    case "set-inspector-docked-width":
      return { ...state, inspectorDockedWidth: action.width };
    case "set-inspector-floating-bounds":
      return action.target === "log" ? { ...state, logInspectorFloatingBounds: action.bounds } : { ...state, inspectorFloatingBounds: action.bounds };
    case "selected-item-changed": {
      const next = { ...state };
      if (action.target === "log") next.logInspectorMode = "floating";
      else if (action.selectedItemId !== null && state.inspectorMode === "collapsed") next.inspectorMode = "floating";
      if (state.compact) next.activeControlId = null;
      return next;
    }
    case "control-context-changed":
      return action.key === state.controlContextKey ? state : { ...state, controlContextKey: action.key, activeControlId: null };
    case "toggle-control": {
      if (state.activeControlId === action.controlId) return { ...state, activeControlId: null };
      const next = { ...state, activeControlId: action.controlId };
      if (state.compact) {
        next.inspectorMode = "collapsed";
        next.logInspectorMode = "collapsed";
      }
      return next;
    }
    case "active-control-became-unavailable":
    case "dismiss-control":
      return state.activeControlId === null ? state : { ...state, activeControlId: null };
  }
}

/** Floating bounds kept inside the frame, right of the tree (left inset) with an 8 px margin. */
export function clampFloatingBounds(bounds: Bounds, frame: Size, leftInset: number): Bounds {
  const minLeft = leftInset + MARGIN;
  const usableWidth = Math.max(0, frame.width - leftInset - 2 * MARGIN);
  const usableHeight = Math.max(0, frame.height - 2 * MARGIN);
  const minWidth = Math.min(MIN_WIDTH, usableWidth);
  const minHeight = Math.min(MIN_HEIGHT, usableHeight);
  const width = clamp(bounds.width, minWidth, usableWidth);
  const height = clamp(bounds.height, minHeight, usableHeight);
  return {
    left: clamp(bounds.left, minLeft, Math.max(minLeft, frame.width - width - MARGIN)),
    top: clamp(bounds.top, MARGIN, Math.max(MARGIN, frame.height - height - MARGIN)),
    width,
    height,
  };
}

/** Where a floating panel opens without stored bounds. */
export function defaultFloatingBounds(nodeType: string | null, frame: Size, leftInset: number): Bounds {
  const width = nodeType === "job_log" ? 800 : nodeType && WIDE_NODE_TYPES.has(nodeType) ? 672 : 448;
  const height = Math.min(620, Math.max(220, frame.height - 32));
  return clampFloatingBounds({ left: leftInset + 16 + 56, top: 16, width, height }, frame, leftInset);
}

export function clampDockedWidth(width: number, nodeType: string | null): number {
  const min = nodeType && WIDE_NODE_TYPES.has(nodeType) ? DOCKED_WIDE_MIN_WIDTH : DOCKED_MIN_WIDTH;
  return clamp(width, min, DOCKED_MAX_WIDTH);
}

/** One arrow-key step of the resize grip: 16 px, 32 px with Shift; null for other keys. */
export function gripKeyResize(bounds: Bounds, key: string, shift: boolean): Bounds | null {
  const step = shift ? 32 : 16;
  switch (key) {
    case "ArrowRight":
      return { ...bounds, width: bounds.width + step };
    case "ArrowLeft":
      return { ...bounds, width: bounds.width - step };
    case "ArrowDown":
      return { ...bounds, height: bounds.height + step };
    case "ArrowUp":
      return { ...bounds, height: bounds.height - step };
    default:
      return null;
  }
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}
