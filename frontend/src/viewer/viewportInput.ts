// The pointer and keyboard input layer of the 3-D viewports: one listener set
// per canvas element, shared by every binding on it (camera navigation,
// selection, manipulation tools), turning raw events into presses, drags past
// 4 px, clicks, hover once per animation frame, wheel steps and keys. The
// camera binding applies one camera step per event and writes it back.
import { DRAG_THRESHOLD_PX, panStep, rotateStep, wheelPixels, zoomStep, type CameraState, type Vec3 } from "./cameraSteps";

export type DragMode = "rotate" | "pan";

export interface CameraHandlers {
  drag(mode: DragMode, dx: number, dy: number): void;
  zoom(event: WheelEvent): void;
  /** A drag of the camera ended (released or cancelled). */
  end?(): void;
}

export interface SelectionHandlers {
  start?(event: PointerEvent): void;
  move?(event: PointerEvent): void;
  click?(event: PointerEvent): void;
  /** Returns true when it consumed the wheel (the camera then does not zoom). */
  wheel?(event: WheelEvent): boolean;
  key?(event: KeyboardEvent): void;
  leave?(): void;
  /** Drops hover and selection previews. */
  clear?(): void;
}

export interface ManipulationHandlers {
  /** Offered a left press; returns true when it starts a tool. */
  begin?(event: PointerEvent): boolean;
  move?(event: PointerEvent): void;
  end?(event: PointerEvent): void;
  cancel?(): void;
  active?(): boolean;
  /** Returns true when it claims the hovering pointer. */
  hover?(event: PointerEvent): boolean;
  /** Returns true when it consumed the key. */
  key?(event: KeyboardEvent): boolean;
  keyup?(event: KeyboardEvent): void;
}

export interface InputHandlers {
  camera?: CameraHandlers;
  selection?: SelectionHandlers;
  manipulation?: ManipulationHandlers;
}

export interface InputBinding {
  /** Ends any gesture or tool and drops previews. */
  reset(): void;
  /** Starts a manipulation from a pointer event (a tool started from a control outside the canvas). */
  beginTool(event: PointerEvent): boolean;
  dispose(): void;
}

interface Gesture {
  pointerId: number;
  button: number;
  mode: DragMode;
  start: { x: number; y: number };
  latest: { x: number; y: number };
  dragged: boolean;
}

const GROUPS = ["camera", "selection", "manipulation"] as const;

function isTyping(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== "string") return false;
  return ["INPUT", "TEXTAREA", "SELECT"].includes(element.tagName) || element.isContentEditable === true;
}

/** The listener set of one element and the bindings merged into it. */
class ElementInput {
  private bindings: InputHandlers[] = [];
  private merged: InputHandlers = {};
  private gesture: Gesture | null = null;
  private toolPointer: number | null = null;
  private hoverFrame = 0;
  private hoverEvent: PointerEvent | null = null;
  private readonly listeners: [EventTarget, string, EventListener, AddEventListenerOptions?][];

  constructor(readonly element: HTMLElement) {
    if (!element.hasAttribute("tabindex")) element.tabIndex = 0;
    const win = element.ownerDocument.defaultView ?? window;
    this.listeners = [
      [element, "pointerdown", this.onDown as EventListener],
      [element, "pointermove", this.onMove as EventListener],
      [element, "pointerup", this.onUp as EventListener],
      [element, "pointerleave", this.onLeave as EventListener],
      [element, "pointercancel", this.onCancel as EventListener],
      [element, "lostpointercapture", this.onLostCapture as EventListener],
      [element, "wheel", this.onWheel as EventListener, { capture: true, passive: false }],
      [element, "contextmenu", this.onContextMenu as EventListener],
      [win, "keydown", this.onKeyDown as EventListener],
      [win, "keyup", this.onKeyUp as EventListener],
      [win, "blur", this.onCancel as EventListener],
    ];
    for (const [target, type, listener, options] of this.listeners) target.addEventListener(type, listener, options);
  }

  add(handlers: InputHandlers): void {
    this.bindings.push(handlers);
    this.merge();
  }

  /** Returns whether bindings remain. */
  remove(handlers: InputHandlers): boolean {
    this.bindings = this.bindings.filter((b) => b !== handlers);
    this.merge();
    return this.bindings.length > 0;
  }

  private merge(): void {
    const merged: Record<string, object> = {};
    for (const binding of this.bindings) {
      for (const group of GROUPS) if (binding[group]) merged[group] = { ...(merged[group] ?? {}), ...binding[group] };
    }
    this.merged = merged as InputHandlers;
  }

  dispose(): void {
    this.cancel();
    for (const [target, type, listener, options] of this.listeners) target.removeEventListener(type, listener, options);
  }

  private local(event: { clientX: number; clientY: number }) {
    return { x: event.clientX, y: event.clientY };
  }

  private clearPreviews(): void {
    this.merged.selection?.clear?.();
  }

  private capture(pointerId: number): void {
    try {
      this.element.setPointerCapture?.(pointerId);
    } catch {
      // A pointer that is already gone cannot be captured.
    }
  }

  /** Ends any tool and gesture; previews are dropped. */
  cancel(): void {
    if (this.hoverFrame) cancelAnimationFrame(this.hoverFrame);
    this.hoverFrame = 0;
    this.hoverEvent = null;
    const hadTool = this.toolPointer !== null;
    const dragged = this.gesture?.dragged ?? false;
    this.toolPointer = null;
    this.gesture = null;
    if (hadTool) this.merged.manipulation?.cancel?.();
    if (dragged) this.merged.camera?.end?.();
    this.clearPreviews();
  }

  beginTool(event: PointerEvent): boolean {
    if (this.toolPointer !== null || this.gesture) return false;
    if (!this.merged.manipulation?.begin?.(event)) return false;
    this.toolPointer = event.pointerId;
    this.capture(event.pointerId);
    this.clearPreviews();
    return true;
  }

  private onDown = (event: PointerEvent) => {
    if (!event.isPrimary || event.defaultPrevented || this.gesture || this.toolPointer !== null) return;
    const manipulation = this.merged.manipulation;
    if (manipulation?.active?.()) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    if (event.button === 0 && this.beginTool(event)) return;
    if (event.button > 2) return;
    this.element.focus({ preventScroll: true });
    this.merged.selection?.start?.(event);
    const at = this.local(event);
    this.gesture = { pointerId: event.pointerId, button: event.button, mode: event.button === 1 || event.shiftKey ? "pan" : "rotate", start: at, latest: at, dragged: false };
    this.capture(event.pointerId);
    if (event.button === 1) event.preventDefault();
  };

  private onMove = (event: PointerEvent) => {
    if (this.toolPointer !== null) {
      if (event.pointerId === this.toolPointer) this.merged.manipulation?.move?.(event);
      return;
    }
    const gesture = this.gesture;
    if (gesture) {
      if (event.pointerId !== gesture.pointerId) return;
      const at = this.local(event);
      if (!gesture.dragged && Math.hypot(at.x - gesture.start.x, at.y - gesture.start.y) > DRAG_THRESHOLD_PX) {
        gesture.dragged = true;
        this.clearPreviews();
      }
      if (gesture.dragged && gesture.button !== 2) this.merged.camera?.drag(gesture.mode, at.x - gesture.latest.x, at.y - gesture.latest.y);
      if (gesture.dragged) gesture.latest = at;
      return;
    }
    if (event.buttons !== 0) {
      this.clearPreviews();
      return;
    }
    this.hoverEvent = event;
    if (this.hoverFrame) return;
    this.hoverFrame = requestAnimationFrame(() => {
      this.hoverFrame = 0;
      const latest = this.hoverEvent;
      this.hoverEvent = null;
      if (!latest || this.gesture || this.toolPointer !== null) return;
      if (this.merged.manipulation?.hover?.(latest)) this.merged.selection?.clear?.();
      else this.merged.selection?.move?.(latest);
    });
  };

  private onUp = (event: PointerEvent) => {
    if (this.toolPointer !== null) {
      if (event.pointerId !== this.toolPointer) return;
      this.toolPointer = null;
      this.merged.manipulation?.end?.(event);
      return;
    }
    const gesture = this.gesture;
    if (!gesture || event.pointerId !== gesture.pointerId || event.button !== gesture.button) return;
    this.gesture = null;
    const at = this.local(event);
    const click = !gesture.dragged && Math.hypot(at.x - gesture.start.x, at.y - gesture.start.y) <= DRAG_THRESHOLD_PX;
    if (gesture.dragged) this.merged.camera?.end?.();
    if (click && gesture.button !== 1) this.merged.selection?.click?.(event);
  };

  private onLeave = () => {
    if (this.gesture || this.toolPointer !== null) return;
    if (this.hoverFrame) cancelAnimationFrame(this.hoverFrame);
    this.hoverFrame = 0;
    this.hoverEvent = null;
    const selection = this.merged.selection;
    if (selection?.leave) selection.leave();
    else selection?.clear?.();
  };

  private onCancel = () => {
    if (this.gesture || this.toolPointer !== null || this.hoverFrame) this.cancel();
  };

  // The capture ends after a release too; only a capture lost mid-gesture cancels.
  private onLostCapture = (event: PointerEvent) => {
    if (event.pointerId === this.gesture?.pointerId || event.pointerId === this.toolPointer) this.cancel();
  };

  private onWheel = (event: WheelEvent) => {
    if (this.toolPointer !== null) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    if (this.merged.selection?.wheel?.(event)) {
      event.preventDefault();
      return;
    }
    if (event.altKey) return;
    event.preventDefault();
    this.clearPreviews();
    this.merged.camera?.zoom(event);
  };

  private onContextMenu = (event: Event) => event.preventDefault();

  private onKeyDown = (event: KeyboardEvent) => {
    if (isTyping(event.target)) return;
    if (this.merged.manipulation?.key?.(event)) return;
    if (this.toolPointer !== null) return;
    const doc = this.element.ownerDocument;
    const focused = doc.activeElement !== null && this.element.contains(doc.activeElement);
    if (focused || event.key === "Escape") this.merged.selection?.key?.(event);
  };

  private onKeyUp = (event: KeyboardEvent) => {
    if (!isTyping(event.target)) this.merged.manipulation?.keyup?.(event);
  };
}

const inputs = new WeakMap<HTMLElement, ElementInput>();

/** Binds handlers to an element; every binding of an element shares its one listener set. */
export function bindInput(element: HTMLElement, handlers: InputHandlers): InputBinding {
  let input = inputs.get(element);
  if (!input) {
    input = new ElementInput(element);
    inputs.set(element, input);
  }
  const shared = input;
  shared.add(handlers);
  let disposed = false;
  return {
    reset: () => shared.cancel(),
    beginTool: (event) => !disposed && shared.beginTool(event),
    dispose: () => {
      if (disposed) return;
      disposed = true;
      if (!shared.remove(handlers)) {
        shared.dispose();
        inputs.delete(element);
      }
    },
  };
}

export interface CameraAccess {
  read(): CameraState;
  write(camera: CameraState): void;
}

export interface CameraInputOptions {
  onRotate?: () => void;
  /** The world point the wheel zooms towards (the first surface hit under the cursor), or none. */
  zoomPoint?: (x: number, y: number) => Vec3 | null;
  rotationEnabled?: () => boolean;
  /** Called before each rotate or pan step, and when the drag ends. */
  onDrag?: () => void;
  onEnd?: () => void;
}

/** Camera navigation on an element: rotate (left), pan (middle or Shift), zoom at the cursor. */
export function bindCameraInput(element: HTMLElement, camera: CameraAccess, options: CameraInputOptions = {}): InputBinding {
  const height = () => Math.max(1, element.getBoundingClientRect().height);
  return bindInput(element, {
    camera: {
      drag(mode, dx, dy) {
        if (dx === 0 && dy === 0) return;
        if (mode === "rotate" && options.rotationEnabled && !options.rotationEnabled()) return;
        options.onDrag?.();
        if (mode === "rotate") {
          camera.write(rotateStep(camera.read(), dx, dy, height()));
          options.onRotate?.();
        } else camera.write(panStep(camera.read(), dx, dy, height()));
      },
      zoom(event) {
        const box = element.getBoundingClientRect();
        const x = event.clientX - box.left;
        const y = event.clientY - box.top;
        const pixels = wheelPixels(event, box.height);
        if (pixels === 0) return;
        camera.write(zoomStep(camera.read(), pixels, { x, y, width: box.width, height: box.height }, options.zoomPoint?.(x, y) ?? null));
      },
      end: () => options.onEnd?.(),
    },
  });
}
