import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, test } from "vitest";
import { defaultRectangle, type SketchProfile } from "../featureCatalog";
import { ProfileEditor, profilePath, vertexCount } from "./ProfileEditor";

function Host({ start }: { start: SketchProfile }) {
  const [profile, setProfile] = useState(start);
  return (
    <>
      <ProfileEditor profile={profile} onChange={setProfile} />
      <output data-testid="profile">{JSON.stringify(profile)}</output>
    </>
  );
}

describe("sketch profile editor", () => {
  test("redraw, then three clicks on the canvas draw a closed triangle with vertices in millimetres", () => {
    render(<Host start={defaultRectangle()} />);
    fireEvent.click(screen.getByRole("button", { name: "重新绘制" }));
    expect(screen.getByText("依次点击添加顶点，完成后自动闭合。")).toBeTruthy();
    const canvas = screen.getByTestId("cad-sketch-canvas");
    // The canvas spans ±50 mm over 200 px: 2 px per millimetre, y upwards.
    canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: 200, height: 200, right: 200, bottom: 200, x: 0, y: 0, toJSON: () => ({}) });
    for (const [x, y] of [
      [100, 100],
      [140, 100],
      [100, 60.0005],
    ])
      fireEvent.pointerDown(canvas, { clientX: x, clientY: y });
    fireEvent.click(screen.getByRole("button", { name: "完成轮廓" }));
    const profile = JSON.parse(screen.getByTestId("profile").textContent!);
    expect(profile.points).toEqual([
      [0, 0],
      [20, 0],
      [0, 20],
    ]);
    expect(profile.constraints).toEqual([]);
    expect(screen.getByTestId("cad-sketch-path").getAttribute("d")).toBe("M 0 0 L 20 0 L 0 -20 L 0 0 Z");
    expect(screen.getByLabelText("顶点 3 Y")).toBeTruthy();
  });

  test("arcs are drawn through their middle point, collinear ones as lines; constraint vertex counts", () => {
    // A half disc below the x axis: clockwise in the plane, so the flipped display sweeps the positive way.
    expect(profilePath([[-10, 0], [10, 0]], [{ kind: "line" }, { kind: "arc", through: [0, -10] }], true)).toBe("M -10 0 L 10 0 A 10 10 0 0 1 -10 0 Z");
    expect(profilePath([[0, 0], [10, 0]], [{ kind: "arc", through: [5, 0] }], true)).toBe("M 0 0 L 10 0 L 0 0 Z");
    expect(["radius", "fixed", "distance", "parallel"].map(vertexCount)).toEqual([0, 1, 2, 4]);
  });
});
