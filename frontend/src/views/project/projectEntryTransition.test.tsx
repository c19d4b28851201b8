import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ProjectOpenTransition } from "../../stores/workspaceTabsStore";
import { ANCHOR_SETTLE_MS, HANDOFF_MS, ProjectEntryTransition } from "./ProjectEntryTransition";

const entry = { projectId: "p1", sourceRect: { left: 10, top: 20, width: 240, height: 135 }, imageUrl: "blob:card-1" };

describe("project entry transition", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function mount(ready: boolean) {
    const finish = vi.fn();
    const onComplete = vi.fn();
    const view = (r: boolean) => (
      <ProjectEntryTransition entry={entry} ready={r} finish={finish} onComplete={onComplete}>
        <span>figure</span>
      </ProjectEntryTransition>
    );
    const result = render(view(ready));
    const phase = () => result.getByTestId("project-entry-transition").dataset.phase;
    return { ...result, finish, onComplete, phase, setReady: (r: boolean) => result.rerender(view(r)) };
  }

  test("loading until the workspace is ready and the anchor settled, then 360 ms of handoff, then complete", () => {
    const t = mount(false);
    expect(t.getByTestId("project-entry-image").getAttribute("src")).toBe("blob:card-1");
    expect(t.phase()).toBe("loading");
    act(() => void vi.advanceTimersByTime(ANCHOR_SETTLE_MS));
    expect(t.phase()).toBe("loading");
    t.setReady(true);
    expect(t.phase()).toBe("handoff");
    act(() => void vi.advanceTimersByTime(HANDOFF_MS - 1));
    expect(t.phase()).toBe("handoff");
    expect(t.finish).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(t.phase()).toBe("complete");
    expect(t.finish).toHaveBeenCalledTimes(1);
    expect(t.onComplete).toHaveBeenCalledTimes(1);
    t.unmount();
    expect(t.finish).toHaveBeenCalledTimes(1);
  });

  test("a workspace ready at once still waits for the anchor to settle", () => {
    const t = mount(true);
    act(() => void vi.advanceTimersByTime(ANCHOR_SETTLE_MS - 1));
    expect(t.phase()).toBe("loading");
    act(() => void vi.advanceTimersByTime(1));
    expect(t.phase()).toBe("handoff");
    act(() => void vi.advanceTimersByTime(HANDOFF_MS));
    expect(t.onComplete).toHaveBeenCalledTimes(1);
  });

  test("leaving before completion finishes the record; no timer fires afterwards", () => {
    const t = mount(false);
    t.unmount();
    expect(t.finish).toHaveBeenCalledTimes(1);
    act(() => void vi.advanceTimersByTime(10_000));
    expect(t.onComplete).not.toHaveBeenCalled();
  });
});

describe("project-open transition record", () => {
  afterEach(() => vi.restoreAllMocks());

  test("a card's image that the transition shows is released by the record, once; any other by the card", () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const record = new ProjectOpenTransition();
    record.start(entry);
    expect(record.retain("blob:other")).toBe(false);
    expect(record.retain("blob:card-1")).toBe(true);
    expect(revoke).not.toHaveBeenCalled();
    record.finish();
    expect(record.active).toBeNull();
    expect(revoke.mock.calls).toEqual([["blob:card-1"]]);
    record.finish();
    expect(revoke).toHaveBeenCalledTimes(1);
    // A card still shown when the transition ends keeps its image (it revokes it itself).
    record.start(entry);
    record.finish();
    expect(revoke).toHaveBeenCalledTimes(1);
    expect(record.retain("blob:card-1")).toBe(false);
  });

  test("a new opening releases the image the previous one retained", () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const record = new ProjectOpenTransition();
    record.start(entry);
    record.retain("blob:card-1");
    record.start({ ...entry, projectId: "p2", imageUrl: null });
    expect(revoke.mock.calls).toEqual([["blob:card-1"]]);
    expect(record.active?.projectId).toBe("p2");
  });
});
