import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { rectangleProfile } from "../sketchGeometry";
import type { CadEditorStore } from "./CadEditorStore";
import { PlanarFaceFields, rectangleOf } from "./OperationForm";

const editorWith = (tool: string | null) => ({ planarDrawTool: tool, setFieldValidity: vi.fn(), previewDraft: vi.fn(async () => true) }) as unknown as CadEditorStore;
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("planar face fields", () => {
  test("a drawn rectangle is edited by its corner and size, each change rebuilding the constrained rectangle; a zero width is refused", () => {
    const onChange = vi.fn();
    const profile = { ...rectangleProfile(2, 3, 10, 5), origin: [0, 0, 0] };
    render(<PlanarFaceFields editor={editorWith("rectangle")} profile={profile} disabled={false} onChange={onChange} />);
    expect(["左下 X (mm)", "左下 Y (mm)", "宽度 (mm)", "高度 (mm)"].map((l) => (screen.getByLabelText(l) as HTMLInputElement).value)).toEqual(["2", "3", "10", "5"]);
    type("宽度 (mm)", "12");
    expect(onChange).toHaveBeenLastCalledWith({ ...rectangleProfile(2, 3, 12, 5), origin: [0, 0, 0] });
    expect(onChange.mock.calls[0][0].constraints.map((c: { kind: string }) => c.kind)).toEqual(["horizontal", "vertical", "horizontal", "vertical"]);
    onChange.mockClear();
    type("宽度 (mm)", "0");
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByLabelText("宽度 (mm)").getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText("顶点、圆弧与草图约束")).toBeTruthy();
  });

  test("a drawn circle by centre and radius; a typed profile by its sketch origin", () => {
    const onChange = vi.fn();
    const circle = { kind: "circle", origin: [0, 0, 0], normal: [0, 0, 1], x_axis: [1, 0, 0], points: [], center: [1, 2], radius: 4 };
    const view = render(<PlanarFaceFields editor={editorWith("circle")} profile={circle} disabled={false} onChange={onChange} />);
    type("半径 (mm)", "6");
    expect(onChange).toHaveBeenLastCalledWith({ ...circle, radius: 6 });
    type("圆心 Y (mm)", "-1");
    expect(onChange).toHaveBeenLastCalledWith({ ...circle, center: [1, -1] });
    expect(screen.queryByLabelText("左下 X (mm)")).toBeNull();
    view.unmount();
    render(<PlanarFaceFields editor={editorWith(null)} profile={{ ...circle, origin: [5, 0, 0] }} disabled={false} onChange={onChange} />);
    type("草图原点 Y (mm)", "7");
    expect(onChange).toHaveBeenLastCalledWith({ ...circle, origin: [5, 7, 0] });
    expect(screen.queryByText("顶点、圆弧与草图约束")).toBeNull();
  });

  test("only the four corners of an axis-aligned rectangle make one", () => {
    expect(rectangleOf([[0, 0], [4, 0], [4, 2], [0, 2]])).toEqual({ x: 0, y: 0, width: 4, height: 2 });
    expect(rectangleOf([[0, 0], [4, 0], [4, 2]])).toBeNull();
    expect(rectangleOf([[0, 0], [4, 0], [3, 2], [0, 2]])).toBeNull();
    expect(rectangleOf([[0, 0], [4, 0], [4, 2], [4, 2]])).toBeNull();
    expect(rectangleOf(null)).toBeNull();
  });
});
