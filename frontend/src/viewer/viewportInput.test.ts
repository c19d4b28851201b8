// The shared input layer on a jsdom element: clicks against drags, the drag
// modes, wheel units and Alt, keys and focus, hover once per frame, shared
// listeners, cancelling; and the camera binding's steps.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CameraState } from "./cameraSteps";
import { bindCameraInput, bindInput, type InputHandlers } from "./viewportInput";

let element: HTMLDivElement;
let frames: FrameRequestCallback[] = [];

beforeEach(() => {
  element = document.createElement("div");
  document.body.appendChild(element);
  element.getBoundingClientRect = () => ({ left: 0, top: 0, width: 400, height: 200, right: 400, bottom: 200, x: 0, y: 0, toJSON: () => ({}) });
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
  vi.stubGlobal("cancelAnimationFrame", () => {});
});

afterEach(() => {
  element.remove();
  vi.unstubAllGlobals();
});

const runFrames = () => frames.splice(0).forEach((cb) => cb(0));

function pointer(type: string, x: number, y: number, init: Partial<PointerEventInit> = {}) {
  const event = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true, button: 0, buttons: 0, ...init }) as unknown as PointerEvent;
  Object.defineProperty(event, "pointerId", { value: init.pointerId ?? 1 });
  Object.defineProperty(event, "isPrimary", { value: init.isPrimary ?? true });
  element.dispatchEvent(event);
  return event;
}

function wheel(deltaY: number, deltaMode: number, init: Partial<WheelEventInit> = {}) {
  const event = new WheelEvent("wheel", { deltaY, deltaMode, clientX: 100, clientY: 50, bubbles: true, cancelable: true, ...init });
  element.dispatchEvent(event);
  return event;
}

function recorder() {
  const calls: string[] = [];
  const handlers: InputHandlers = {
    camera: { drag: (mode, dx, dy) => calls.push(`drag ${mode} ${dx},${dy}`), zoom: (e) => calls.push(`zoom ${e.deltaY}`), end: () => calls.push("end") },
    selection: {
      start: (e) => calls.push(`start ${e.button}`),
      move: (e) => calls.push(`move ${e.clientX}`),
      click: (e) => calls.push(`click ${e.button}`),
      key: (e) => calls.push(`key ${e.key}`),
      clear: () => calls.push("clear"),
    },
  };
  return { calls, handlers };
}

describe("pointer gestures", () => {
  const cases = [
    { name: "3 px apart is a click", button: 0, moves: [[3, 0]], shift: false, want: ["start 0", "click 0"] },
    { name: "5 px apart is a drag that rotates", button: 0, moves: [[5, 0]], shift: false, want: ["start 0", "clear", "drag rotate 5,0", "end"] },
    { name: "later moves drag by the step since the previous one", button: 0, moves: [[6, 0], [9, 2]], shift: false, want: ["start 0", "clear", "drag rotate 6,0", "drag rotate 3,2", "end"] },
    { name: "the middle button pans and never clicks", button: 1, moves: [[0, 8]], shift: false, want: ["start 1", "clear", "drag pan 0,8", "end"] },
    { name: "a middle press without moving is no click", button: 1, moves: [], shift: false, want: ["start 1"] },
    { name: "Shift with the left button pans", button: 0, moves: [[-7, 0]], shift: true, want: ["start 0", "clear", "drag pan -7,0", "end"] },
    { name: "a right drag moves no camera and is no click", button: 2, moves: [[10, 0]], shift: false, want: ["start 2", "clear", "end"] },
    { name: "a right click is a click", button: 2, moves: [], shift: false, want: ["start 2", "click 2"] },
  ];
  it.each(cases)("$name", ({ button, moves, shift, want }) => {
    const { calls, handlers } = recorder();
    const binding = bindInput(element, handlers);
    pointer("pointerdown", 100, 50, { button, shiftKey: shift });
    for (const [dx, dy] of moves) pointer("pointermove", 100 + dx, 50 + dy, { buttons: 1 << button });
    const [lx, ly] = moves.at(-1) ?? [0, 0];
    pointer("pointerup", 100 + lx, 50 + ly, { button });
    expect(calls).toEqual(want);
    binding.dispose();
  });

  it("a secondary pointer starts nothing; a press during a gesture starts no second one", () => {
    const { calls, handlers } = recorder();
    const binding = bindInput(element, handlers);
    pointer("pointerdown", 10, 10, { isPrimary: false });
    pointer("pointerdown", 10, 10);
    pointer("pointerdown", 10, 10, { button: 2 });
    expect(calls).toEqual(["start 0"]);
    binding.dispose();
  });

  it("hover moves are coalesced to the last one per animation frame; moves with a button held only clear", () => {
    const { calls, handlers } = recorder();
    const binding = bindInput(element, handlers);
    pointer("pointermove", 1, 1);
    pointer("pointermove", 2, 1);
    pointer("pointermove", 3, 1);
    expect(calls).toEqual([]);
    runFrames();
    expect(calls).toEqual(["move 3"]);
    pointer("pointermove", 4, 1, { buttons: 1 });
    runFrames();
    expect(calls).toEqual(["move 3", "clear"]);
    binding.dispose();
  });

  it("a capture lost mid-gesture, a cancel or a blur ends the gesture without a click", () => {
    for (const end of ["lostpointercapture", "pointercancel"]) {
      const { calls, handlers } = recorder();
      const binding = bindInput(element, handlers);
      pointer("pointerdown", 0, 0);
      pointer("pointermove", 20, 0, { buttons: 1 });
      pointer(end, 20, 0);
      pointer("pointerup", 20, 0);
      expect(calls, end).toEqual(["start 0", "clear", "drag rotate 20,0", "end", "clear"]);
      binding.dispose();
    }
    const { calls, handlers } = recorder();
    const binding = bindInput(element, handlers);
    pointer("pointerdown", 0, 0);
    window.dispatchEvent(new Event("blur"));
    pointer("pointerup", 0, 0);
    expect(calls).toEqual(["start 0", "clear"]);
    binding.dispose();
  });

  it("a manipulation that accepts a left press takes the pointer until release; while active, presses are swallowed", () => {
    const { calls, handlers } = recorder();
    let active = false;
    handlers.manipulation = {
      begin: () => (calls.push("begin"), true),
      move: (e) => calls.push(`tool ${e.clientX}`),
      end: () => calls.push("tool end"),
      active: () => active,
    };
    const binding = bindInput(element, handlers);
    pointer("pointerdown", 0, 0);
    pointer("pointermove", 30, 0, { buttons: 1 });
    pointer("pointerup", 30, 0);
    wheel(3, 1);
    active = true;
    const press = pointer("pointerdown", 0, 0, { button: 2 });
    expect(press.defaultPrevented).toBe(true);
    expect(calls).toEqual(["begin", "clear", "tool 30", "tool end", "clear", "zoom 3"]);
    binding.dispose();
  });
});

describe("wheel, keys and the browser menu", () => {
  it("zooms unless the selection consumes the wheel or Alt is held", () => {
    const { calls, handlers } = recorder();
    let consume = false;
    handlers.selection!.wheel = () => consume;
    const binding = bindInput(element, handlers);
    expect(wheel(3, 1).defaultPrevented).toBe(true);
    wheel(3, 1, { altKey: true });
    consume = true;
    wheel(40, 0);
    expect(calls).toEqual(["clear", "zoom 3"]);
    binding.dispose();
  });

  it("Escape always reaches the selection, other keys only with the element focused, typing never", () => {
    const { calls, handlers } = recorder();
    const binding = bindInput(element, handlers);
    const input = document.createElement("input");
    document.body.appendChild(input);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "f" }));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    element.focus();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "f" }));
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(calls).toEqual(["key Escape", "key f"]);
    input.remove();
    binding.dispose();
  });

  it("a manipulation sees keys first and may consume them", () => {
    const { calls, handlers } = recorder();
    handlers.manipulation = { key: (e) => e.key === "Escape" };
    const binding = bindInput(element, handlers);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(calls).toEqual([]);
    binding.dispose();
  });

  it("suppresses the browser menu and gives the element a tab stop", () => {
    const binding = bindInput(element, {});
    const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    element.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    expect(element.tabIndex).toBe(0);
    binding.dispose();
  });
});

describe("shared listeners", () => {
  it("merges later bindings in, and the last disposal removes the listeners", () => {
    const spy = vi.spyOn(element, "addEventListener");
    const first = recorder();
    const second: string[] = [];
    const a = bindInput(element, first.handlers);
    const b = bindInput(element, { selection: { click: () => second.push("second click") } });
    expect(spy.mock.calls.filter(([type]) => type === "pointerdown")).toHaveLength(1);
    pointer("pointerdown", 0, 0);
    pointer("pointerup", 0, 0);
    expect(second).toEqual(["second click"]);
    expect(first.calls).toEqual(["start 0"]);
    b.dispose();
    pointer("pointerdown", 0, 0);
    pointer("pointerup", 0, 0);
    expect(first.calls).toEqual(["start 0", "start 0", "click 0"]);
    a.dispose();
    a.dispose();
    pointer("pointerdown", 0, 0);
    pointer("pointerup", 0, 0);
    expect(first.calls).toHaveLength(3);
  });
});

describe("camera binding", () => {
  const start: CameraState = { position: [0, 0, 10], focalPoint: [0, 0, 0], viewUp: [0, 1, 0], parallelProjection: false, parallelScale: 1, viewAngle: 30 };

  function camera() {
    const state = { current: start };
    return { state, access: { read: () => state.current, write: (c: CameraState) => void (state.current = c) } };
  }

  it("a drag of half the element's height turns the view by 90 degrees about the view-up", () => {
    const { state, access } = camera();
    const onRotate = vi.fn();
    const binding = bindCameraInput(element, access, { onRotate });
    pointer("pointerdown", 100, 100);
    pointer("pointermove", 200, 100, { buttons: 1 });
    pointer("pointerup", 200, 100);
    // h = 200: a = −π·100/200 about y turns (0, 0, 10) to (−10, 0, 0).
    expect(state.current.position[0]).toBeCloseTo(-10, 9);
    expect(state.current.position[2]).toBeCloseTo(0, 9);
    expect(onRotate).toHaveBeenCalledTimes(1);
    binding.dispose();
  });

  it("three wheel lines zoom like 48 px, towards the zoom point when there is one", () => {
    const lines = camera();
    const pixels = camera();
    const a = bindCameraInput(element, lines.access);
    wheel(3, 1);
    a.dispose();
    const b = bindCameraInput(element, pixels.access);
    wheel(48, 0);
    b.dispose();
    expect(lines.state.current.position[2]).toBeCloseTo(pixels.state.current.position[2], 12);
    expect(lines.state.current.position[2]).toBeCloseTo(10 * Math.exp(0.0015 * 48), 9);
    const aimed = camera();
    const c = bindCameraInput(element, aimed.access, { zoomPoint: () => [1, 0, 0] });
    wheel(-100, 0);
    c.dispose();
    const f = Math.exp(-0.15);
    expect(aimed.state.current.focalPoint).toEqual([1 - f, 0, 0]);
  });

  it("rotation can be switched off while panning still works", () => {
    const { state, access } = camera();
    const binding = bindCameraInput(element, access, { rotationEnabled: () => false });
    pointer("pointerdown", 0, 0);
    pointer("pointermove", 50, 0, { buttons: 1 });
    pointer("pointerup", 50, 0);
    expect(state.current).toBe(start);
    pointer("pointerdown", 0, 0, { button: 1 });
    pointer("pointermove", 50, 0, { buttons: 4 });
    pointer("pointerup", 50, 0, { button: 1 });
    expect(state.current.focalPoint[0]).toBeLessThan(0);
    binding.dispose();
  });
});
