// The pointer's pick state of one viewport: the hovered candidate, the depth
// stack that Alt and the wheel walk from front to back, and the context
// menu; clicks and keys act on them. The candidates come from a query at a
// viewport point; everything else arrives as plain events, so the same
// object serves as the selection handlers of the shared pointer layer.
import { makeAutoObservable, observable } from "mobx";
import { clampStepIndex, SteppedWheel, wheelPixels } from "./cameraSteps";
import { contextMenuPosition, type Candidate } from "./pickCandidates";

export const STACK_QUERY_LIMIT = 64;

export interface ViewportPoint {
  /** CSS pixels from the viewport's top left. */
  x: number;
  y: number;
}

export interface DepthStack {
  anchor: ViewportPoint;
  candidates: Candidate[];
  /** The current candidate, −1 when none qualifies. */
  index: number;
  /** The candidates in front of the current one (what the user walked through). */
  occluders: Candidate[];
}

export interface ContextMenuModel {
  target: Candidate["target"] | { kind: "background" };
  candidate: Candidate | null;
  position: ViewportPoint;
  depth: { index: number; total: number } | null;
}

export interface PickerHost {
  /** Candidates under a viewport point, front to back, at most `limit`. */
  query(point: ViewportPoint, limit: number): Candidate[];
  /** Whether picking is allowed now (scene, tool). */
  allowed(): boolean;
  viewportSize(): { width: number; height: number };
  /** A click's candidate; {clearPreview: true} ends hover and stack. */
  activate(candidate: Candidate | null, options: { additive: boolean }, point: ViewportPoint): { clearPreview?: boolean } | void;
  /** Escape with nothing else to close. */
  escape(): void;
  resetCamera(): void;
  /** Fits the camera to cells (F). */
  focusCells(cells: readonly number[]): void;
  /** The section tool ignores clicks. */
  ignoresClicks?(): boolean;
}

export interface WheelInput {
  deltaY: number;
  deltaMode: number;
  altKey: boolean;
}

export interface KeyInput {
  key: string;
  shiftKey?: boolean;
  /** The viewport (or its content) holds the focus. */
  focused: boolean;
}

export interface ClickInput extends ViewportPoint {
  button: number;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
}

const occluderCells = (stack: DepthStack): Set<number> => {
  const cells = new Set<number>();
  for (const c of stack.occluders) {
    for (const cell of c.highlight?.cellIds ?? []) cells.add(cell);
    for (const cell of c.occluderCellIds) cells.add(cell);
  }
  return cells;
};

/** The first candidate behind the stack's occluders (by key or by the hit cell). */
function firstBehind(stack: DepthStack, candidates: Candidate[]): number {
  const keys = new Set(stack.occluders.map((c) => c.key));
  const cells = occluderCells(stack);
  return candidates.findIndex((c) => !keys.has(c.key) && !cells.has(c.hit.cellId));
}

export class CandidatePicker {
  hovered: Candidate | null = null;
  stack: DepthStack | null = null;
  menu: ContextMenuModel | null = null;
  private readonly steps = new SteppedWheel();
  private identity = "";

  constructor(private readonly host: PickerHost) {
    makeAutoObservable<this, "host" | "steps" | "identity">(this, { host: false, steps: false, identity: false, hovered: observable.ref, stack: observable.ref, menu: observable.ref }, { autoBind: true });
  }

  /** The stack's current candidate, else the hovered one. */
  get active(): Candidate | null {
    const s = this.stack;
    return (s && s.index >= 0 ? s.candidates[s.index] : null) ?? this.hovered;
  }

  /** Hover, stack and menu start over whenever the identity (data, filter, scene, tool, hidden entities...) changes. */
  setIdentity(identity: string): void {
    if (identity === this.identity) return;
    this.identity = identity;
    this.reset();
  }

  reset(): void {
    this.hovered = null;
    this.stack = null;
    this.menu = null;
    this.steps.reset();
  }

  clearStack(): void {
    this.stack = null;
    this.steps.reset();
  }

  closeMenu(): void {
    this.menu = null;
  }

  /** A pointer move without buttons. */
  move(point: ViewportPoint): void {
    if (this.menu) return;
    if (!this.host.allowed()) {
      this.hovered = null;
      return;
    }
    if (this.stack) this.requery(point);
    else this.hovered = this.host.query(point, 1)[0] ?? null;
  }

  /** The stack at a new point: the first candidate there behind its occluders becomes current. */
  private requery(point: ViewportPoint): void {
    const stack = this.stack!;
    const candidates = this.host.query(point, STACK_QUERY_LIMIT);
    this.stack = { ...stack, anchor: point, candidates, index: firstBehind(stack, candidates) };
  }

  leave(): void {
    this.hovered = null;
  }

  /** A button press anywhere in the viewport closes the menu. */
  press(): void {
    this.menu = null;
  }

  /**
   * The wheel: with Alt it builds or walks the stack (consumed: the camera
   * does not zoom); without Alt it ends the stack and lets the camera zoom.
   * Returns whether the event was consumed.
   */
  wheel(point: ViewportPoint, input: WheelInput): boolean {
    if (!input.altKey || !this.host.allowed()) {
      this.clearStack();
      return input.altKey;
    }
    const candidates = this.host.query(point, STACK_QUERY_LIMIT);
    if (candidates.length === 0) {
      this.reset();
      return true;
    }
    const previous = this.active?.key;
    const start = previous ? candidates.findIndex((c) => c.key === previous) : -1;
    const steps = this.steps.push(wheelPixels(input, this.host.viewportSize().height));
    const index = clampStepIndex((start >= 0 ? start : 0) + steps, candidates.length);
    this.stack = { anchor: point, candidates, index, occluders: candidates.slice(0, index) };
    return true;
  }

  /** The candidate a click or menu at a point resolves to (through the stack when there is one). */
  private resolve(point: ViewportPoint): Candidate | null {
    if (this.stack) {
      this.requery(point);
      const s = this.stack!;
      return s.index >= 0 ? s.candidates[s.index] : null;
    }
    return this.host.query(point, 1)[0] ?? null;
  }

  /** A click (press and release within the drag threshold). */
  click(input: ClickInput): void {
    if (input.button === 2) {
      this.openMenu(input, this.host.allowed() ? this.resolve(input) : null);
      return;
    }
    if (input.button !== 0 || !this.host.allowed() || this.host.ignoresClicks?.()) return;
    const candidate = this.resolve(input);
    const result = this.host.activate(candidate, { additive: !!(input.shiftKey || input.ctrlKey || input.metaKey) }, input);
    if (result && result.clearPreview) {
      this.hovered = null;
      this.clearStack();
    } else if (!this.stack) this.hovered = candidate;
  }

  private openMenu(point: ViewportPoint, candidate: Candidate | null): void {
    const s = this.stack;
    const current = s && s.index >= 0 ? s.candidates[s.index] : null;
    this.menu = {
      target: candidate?.target ?? { kind: "background" },
      candidate,
      position: contextMenuPosition(point, this.host.viewportSize()),
      depth: candidate && current && current.key === candidate.key ? { index: s!.index, total: s!.candidates.length } : null,
    };
  }

  /** Keys: Escape always; the others only while the viewport holds the focus. Returns whether the key was used. */
  key(input: KeyInput): boolean {
    if (input.key === "Escape") {
      if (this.menu) this.menu = null;
      else if (this.stack) this.clearStack();
      else {
        this.hovered = null;
        this.host.escape();
      }
      return true;
    }
    if (!input.focused) return false;
    if (input.key === "Home") {
      this.host.resetCamera();
      return true;
    }
    if ((input.key === "f" || input.key === "F") && !input.shiftKey) {
      const active = this.active;
      if (!active || !this.host.allowed()) return false;
      const cells = active.highlight?.cellIds.length ? active.highlight.cellIds : [active.hit.cellId];
      this.host.focusCells(cells);
      return true;
    }
    if (input.key === "ContextMenu" || (input.key === "F10" && input.shiftKey)) {
      const { width, height } = this.host.viewportSize();
      const centre = { x: width / 2, y: height / 2 };
      const s = this.stack;
      const candidate = (s && s.index >= 0 ? s.candidates[s.index] : null) ?? this.hovered ?? (this.host.allowed() ? this.host.query(centre, 1)[0] ?? null : null);
      this.openMenu(centre, candidate);
      return true;
    }
    return false;
  }
}
