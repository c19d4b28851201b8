import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { appStore } from "../../stores/appStore";
import type { CameraState, Vec3 } from "../../viewer/cameraSteps";
import { EditOrientationCube, type CubeController } from "./EditOrientationCube";

afterEach(() => appStore.ui.setLanguage("zh"));

/** A camera that setView moves, telling its subscribers after each change as a rendered frame would. */
function fakeController(): CubeController & { camera: CameraState; fit: ReturnType<typeof vi.fn>; setView: ReturnType<typeof vi.fn> } {
  const listeners = new Set<() => void>();
  const c = {
    camera: { position: [1, -1, 1] as Vec3, focalPoint: [0, 0, 0] as Vec3, viewUp: [0, 0, 1] as Vec3, parallelProjection: false, parallelScale: 1, viewAngle: 38 },
    getCamera: () => c.camera,
    setView: vi.fn((direction: Vec3, viewUp: Vec3) => {
      c.camera = { ...c.camera, position: direction, viewUp };
      for (const l of listeners) l();
    }),
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    fit: vi.fn(),
  };
  return c;
}

describe("the orientation cube", () => {
  test("a face looks along its axis and the cube turns with the camera; Home fits", () => {
    appStore.ui.setLanguage("en");
    const controller = fakeController();
    render(<EditOrientationCube controller={controller} testId="cube" />);
    const turned = () => (screen.getByTestId("cube").querySelector('[style*="matrix3d"]') as HTMLElement).style.transform;
    const before = turned();
    fireEvent.click(screen.getByRole("button", { name: "Switch to RIGHT view" }));
    expect(controller.setView).toHaveBeenCalledTimes(1);
    const [direction] = controller.setView.mock.calls[0];
    expect(direction.map((x: number) => Math.round(x * 1e6) / 1e6)).toEqual([1, 0, 0]);
    // The camera change reached the cube through the subscription.
    expect(turned()).not.toBe(before);
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Fit all (Home)" })));
    expect(controller.fit).toHaveBeenCalledTimes(1);
  });
});
