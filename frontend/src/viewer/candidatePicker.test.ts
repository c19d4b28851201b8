// @vitest-environment node
// The hover, depth stack and menu state over a fake query: two candidates
// stacked at every point (front "a", back "b"), none in the left half.
import { describe, expect, it, vi } from "vitest";
import { CandidatePicker, type PickerHost, type ViewportPoint } from "./candidatePicker";
import type { Candidate } from "./pickCandidates";

const candidate = (key: string, cellId: number, cells: number[] = [cellId]): Candidate => ({
  key,
  target: { kind: "result-sample", cellId },
  hit: { cellId, distance: cellId, position: [0, 0, cellId], normal: null },
  highlight: { key: "viewport-candidate", kind: "face", cellIds: cells, shape: "surface" },
  occluderCellIds: [cellId],
});

function setup(over: Partial<PickerHost> = {}) {
  const front = candidate("a", 1, [1, 2]);
  const back = candidate("b", 3);
  const activate = vi.fn((): { clearPreview?: boolean } | void => undefined);
  const host = {
    query: vi.fn((p: ViewportPoint, limit: number) => (p.x < 100 ? [] : [front, back].slice(0, limit))),
    allowed: () => true,
    viewportSize: () => ({ width: 400, height: 300 }),
    activate,
    escape: vi.fn(),
    resetCamera: vi.fn(),
    focusCells: vi.fn(),
    ...over,
  };
  return { picker: new CandidatePicker(host), host, activate, front, back };
}

const at = { x: 200, y: 150 };
const alt = (deltaY: number, deltaMode = 0) => ({ deltaY, deltaMode, altKey: true });
const depth = (p: CandidatePicker) => (p.stack ? `${p.stack.index + 1}/${p.stack.candidates.length}` : "none");

describe("Alt and the wheel walk the depth stack", () => {
  it("a 40 px turn does not step, a second one does; the occluders are the candidates in front", () => {
    const { picker, back, front } = setup();
    picker.move(at);
    expect(picker.hovered?.key).toBe("a");
    expect(picker.wheel(at, alt(40))).toBe(true);
    expect(depth(picker)).toBe("1/2");
    picker.wheel(at, alt(40));
    expect(depth(picker)).toBe("2/2");
    expect(picker.active).toBe(back);
    expect(picker.stack?.occluders).toEqual([front]);
    // Past the end the index stays on the last candidate.
    picker.wheel(at, alt(3, 1));
    expect(depth(picker)).toBe("2/2");
  });

  it("a change of direction starts the count again", () => {
    const { picker } = setup();
    picker.wheel(at, alt(160));
    expect(depth(picker)).toBe("2/2");
    picker.wheel(at, alt(40));
    picker.wheel(at, alt(-60));
    expect(depth(picker)).toBe("2/2");
    picker.wheel(at, alt(-20));
    expect(depth(picker)).toBe("1/2");
  });

  it("the wheel without Alt ends the stack and is left to the camera; no candidate clears everything", () => {
    const { picker } = setup();
    picker.wheel(at, alt(80));
    expect(picker.wheel(at, { deltaY: 80, deltaMode: 0, altKey: false })).toBe(false);
    expect(picker.stack).toBeNull();
    picker.move(at);
    expect(picker.wheel({ x: 10, y: 10 }, alt(80))).toBe(true);
    expect([picker.stack, picker.hovered]).toEqual([null, null]);
  });

  it("with a stack, a move makes current the first candidate behind its occluders", () => {
    const { picker } = setup();
    picker.wheel(at, alt(80));
    picker.move({ x: 210, y: 150 });
    expect(picker.active?.key).toBe("b");
    expect(picker.hovered).toBeNull();
  });
});

describe("clicks, menu and keys", () => {
  it("a click activates the stack's current candidate; clearPreview ends hover and stack", () => {
    const { picker, activate, back } = setup();
    picker.wheel(at, alt(80));
    picker.click({ ...at, button: 0, shiftKey: true });
    expect(activate).toHaveBeenCalledWith(back, { additive: true }, expect.objectContaining(at));
    activate.mockReturnValueOnce({ clearPreview: true });
    picker.click({ ...at, button: 0 });
    expect([picker.stack, picker.hovered]).toEqual([null, null]);
  });

  it("clicks are ignored while picking is not allowed, except the right button (background menu)", () => {
    const { picker, host } = setup({ allowed: () => false });
    picker.click({ ...at, button: 0 });
    expect(host.activate).not.toHaveBeenCalled();
    picker.click({ x: 390, y: 290, button: 2 });
    expect(picker.menu).toMatchObject({ target: { kind: "background" }, candidate: null, position: { x: 104, y: 204 } });
  });

  it("the menu of the stack's current candidate carries its depth; Escape closes menu, then stack, then hover", () => {
    const { picker, host } = setup();
    picker.move(at);
    picker.wheel(at, alt(80));
    picker.click({ ...at, button: 2 });
    expect(picker.menu?.depth).toEqual({ index: 1, total: 2 });
    picker.key({ key: "Escape", focused: false });
    expect(picker.menu).toBeNull();
    expect(depth(picker)).toBe("2/2");
    picker.key({ key: "Escape", focused: false });
    expect(picker.stack).toBeNull();
    picker.move(at);
    picker.key({ key: "Escape", focused: false });
    expect(picker.hovered).toBeNull();
    expect(host.escape).toHaveBeenCalledTimes(1);
  });

  it("ContextMenu and Shift+F10 open the menu at the centre; other keys need the focus", () => {
    const { picker, host } = setup();
    expect(picker.key({ key: "ContextMenu", focused: false })).toBe(false);
    picker.key({ key: "F10", shiftKey: true, focused: true });
    // The centre of a 400 px wide viewport is clamped like any menu position.
    expect(picker.menu).toMatchObject({ candidate: { key: "a" }, position: { x: 104, y: 150 } });
    expect(host.query).toHaveBeenLastCalledWith({ x: 200, y: 150 }, 1);
    picker.key({ key: "Home", focused: true });
    expect(host.resetCamera).toHaveBeenCalled();
  });

  it("F focuses the active candidate's highlight cells, else its hit cell", () => {
    const { picker, host } = setup();
    expect(picker.key({ key: "f", focused: true })).toBe(false);
    picker.move(at);
    picker.key({ key: "f", focused: true });
    expect(host.focusCells).toHaveBeenLastCalledWith([1, 2]);
    picker.wheel(at, alt(80));
    picker.active!.highlight = null;
    picker.key({ key: "F", focused: true });
    expect(host.focusCells).toHaveBeenLastCalledWith([3]);
  });

  it("a new identity (data, filter, tool...) drops hover, stack and menu; pressing closes the menu", () => {
    const { picker } = setup();
    picker.setIdentity("data-1");
    picker.move(at);
    picker.click({ ...at, button: 2 });
    picker.press();
    expect(picker.menu).toBeNull();
    picker.wheel(at, alt(80));
    picker.setIdentity("data-1");
    expect(picker.stack).not.toBeNull();
    picker.setIdentity("data-2");
    expect([picker.stack, picker.hovered, picker.menu]).toEqual([null, null, null]);
  });
});
