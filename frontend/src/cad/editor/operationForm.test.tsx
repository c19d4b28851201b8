import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { setInterfaceLanguageSource } from "../../i18n/interfaceLanguage";
import type { CadEditorStore } from "./CadEditorStore";
import { TransformCard } from "./OperationForm";

const editorWith = (planar: boolean) =>
  ({
    isPlanar: planar,
    busy: false,
    dragStart: null,
    picking: null,
    error: "",
    statusText: "",
    canFinishOperation: true,
    canCancelEvaluation: false,
    circleAlignment: null,
    invalidFields: new Set<string>(),
    setDraft: vi.fn(),
    setFieldValidity: vi.fn(),
    previewDraft: vi.fn(async () => true),
    beginCircleAlignment: vi.fn(),
    beginPick: vi.fn(),
  }) as unknown as CadEditorStore & { setDraft: ReturnType<typeof vi.fn>; beginCircleAlignment: ReturnType<typeof vi.fn> };

describe("the move and rotate card", () => {
  test("a 3-D rotation's custom axis and centre are typed as triples; planar models have none", () => {
    const editor = editorWith(false);
    const draft = { id: "r1", kind: "rotate", target: "b", axis: [0, 0, 1], origin: [1, 2, 3], angle: 10 };
    const view = render(<TransformCard editor={editor} draft={draft} targetName="b" />);
    const custom = screen.getByTestId("cad-rotation-custom");
    expect(within(custom).getByText("自定义轴与中心")).toBeTruthy();
    const centre = within(custom).getByText("旋转中心 (mm)").closest("fieldset")!;
    fireEvent.change(within(centre as HTMLElement).getByLabelText("Y"), { target: { value: "-4" } });
    expect(editor.setDraft).toHaveBeenLastCalledWith({ ...draft, origin: [1, -4, 3] });
    const axis = within(custom).getByText("轴方向").closest("fieldset")!;
    fireEvent.change(within(axis as HTMLElement).getByLabelText("X"), { target: { value: "1" } });
    expect(editor.setDraft).toHaveBeenLastCalledWith({ ...draft, axis: [1, 0, 1] });
    view.unmount();
    render(<TransformCard editor={editorWith(true)} draft={{ ...draft, axis: [0, 0, 1] }} targetName="b" />);
    expect(screen.queryByTestId("cad-rotation-custom")).toBeNull();
  });

  test("a 3-D move offers the circle alignment once it has a target, by the cylinder rule or by hand", () => {
    const editor = editorWith(false);
    const draft = { id: "t1", kind: "translate", target: null, offset: [0, 0, 0] };
    const view = render(<TransformCard editor={editor} draft={draft} targetName={null} />);
    expect((screen.getByRole("button", { name: "圆心对齐到孔口" }) as HTMLButtonElement).disabled).toBe(true);
    view.unmount();
    render(<TransformCard editor={editor} draft={{ ...draft, target: "pin" }} targetName="pin" />);
    fireEvent.click(screen.getByRole("button", { name: "圆心对齐到孔口" }));
    fireEvent.click(screen.getByRole("button", { name: "手动选择基准圆边" }));
    expect(editor.beginCircleAlignment.mock.calls).toEqual([[], [true]]);
    expect(screen.queryByLabelText("轴向偏移 (mm)")).toBeNull();
  });
});

describe("the rotate block of the operation form", () => {
  const rotateEditor = (over: Record<string, unknown>) =>
    ({
      isPlanar: false,
      busy: false,
      dragStart: null,
      picking: null,
      error: "",
      draftChanged: false,
      canApply: false,
      operations: [],
      steps: [],
      stepIndex: 0,
      inputPreview: { bodies: [{ id: "b", name: "rotor", bounds: [[0, 0, 0], [2, 4, 6]] }] },
      preview: { bodies: [] },
      invalidFields: new Set<string>(),
      setDraft: vi.fn(),
      setFieldValidity: vi.fn(),
      previewDraft: vi.fn(async () => true),
      beginPick: vi.fn(),
      useBodyCenter: vi.fn(),
      ...over,
    }) as any;
  const draft = { id: "r1", kind: "rotate", target: "b", axis: [0, 0, 1], origin: [1, 2, 3], angle: 30 };

  test("axis triple, axis buttons, centre buttons and note, then the angle; an axis button sets the unit axis and previews", async () => {
    const { OperationForm } = await import("./OperationForm");
    const editor = rotateEditor({});
    render(<OperationForm editor={editor} operation={draft} />);
    const block = screen.getByTestId("cad-rotate-block");
    expect(within(block).getAllByRole("button").map((b) => b.textContent)).toEqual(["X 轴", "Y 轴", "Z 轴", "使用包围盒中心", "在视图中点选旋转中心"]);
    expect(within(block).getByText("拖动旋转环或角度标签；Shift 按 15° 吸附，Esc 撤回。改变轴或中心会重新定义当前旋转。")).toBeTruthy();
    const axis = screen.getByText("轴方向").closest("fieldset")!;
    const angle = screen.getByLabelText("角度 (°)");
    expect(axis.compareDocumentPosition(block) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(block.compareDocumentPosition(angle) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "绕 Y 轴旋转" }));
    expect(editor.setDraft).toHaveBeenLastCalledWith({ ...draft, axis: [0, 1, 0] });
    expect(editor.previewDraft).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "使用包围盒中心" }));
    fireEvent.click(screen.getByRole("button", { name: "在视图中点选旋转中心" }));
    expect([editor.useBodyCenter.mock.calls.length, editor.beginPick.mock.calls]).toEqual([1, [["center"]]]);
    fireEvent.change(angle, { target: { value: "-45" } });
    expect(editor.setDraft).toHaveBeenLastCalledWith({ ...draft, angle: -45 });
  });

  test.each([
    ["a target among the bodies", rotateEditor({}), draft, false],
    ["the result among the bodies", rotateEditor({ inputPreview: null, preview: { bodies: [{ id: "r1" }] } }), { ...draft, target: "gone" }, false],
    ["neither", rotateEditor({}), { ...draft, target: "gone" }, true],
  ])("the bounding-box centre with %s: disabled %s", async (_name, editor, operation, disabled) => {
    const { OperationForm } = await import("./OperationForm");
    render(<OperationForm editor={editor} operation={operation} />);
    expect((screen.getByRole("button", { name: "使用包围盒中心" }) as HTMLButtonElement).disabled).toBe(disabled);
  });

  test("while the centre is picked the button says so; a planar model rotates about Z only", async () => {
    const { OperationForm } = await import("./OperationForm");
    render(<OperationForm editor={rotateEditor({ picking: "center", isPlanar: true })} operation={draft} />);
    const block = screen.getByTestId("cad-rotate-block");
    expect(within(block).getAllByRole("button").map((b) => b.textContent)).toEqual(["Z 轴", "使用包围盒中心", "请点击模型上的旋转中心…"]);
  });
});

describe("preparation and union forms", () => {
  const formEditor = (over: Record<string, unknown>) =>
    ({
      isPlanar: false,
      busy: false,
      dragStart: null,
      picking: "target",
      error: "",
      draftChanged: false,
      canApply: true,
      operations: [],
      steps: [],
      stepIndex: 0,
      inputPreview: { bodies: [{ id: "air", name: "air", volume: 1234567.891 }, { id: "coil", name: "coil", volume: 10 }] },
      preview: { bodies: [{ id: "g1", name: "air", volume: 1234557.5 }] },
      invalidFields: new Set<string>(),
      setDraft: vi.fn(),
      setFieldValidity: vi.fn(),
      previewDraft: vi.fn(async () => true),
      beginPick: vi.fn(),
      finishPreparationSelection: vi.fn(),
      ...over,
    }) as any;

  test("a face removal lists its faces as chips (a removal picks again), continues picking and shows its result once previewed", async () => {
    const { OperationForm } = await import("./OperationForm");
    const editor = formEditor({});
    const draft = { id: "r1", kind: "remove_faces", target: "air", faces: [3, 7] };
    const view = render(<OperationForm editor={editor} operation={draft} />);
    expect(screen.getByText("已选择 2 个面，点击模型加选或移除。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "面 7 ×" }));
    expect(editor.setDraft).toHaveBeenLastCalledWith({ ...draft, faces: [3] });
    expect(editor.beginPick).toHaveBeenLastCalledWith("target");
    fireEvent.click(screen.getByRole("button", { name: "查看处理结果" }));
    expect(editor.finishPreparationSelection).toHaveBeenCalledTimes(1);
    view.unmount();
    render(<OperationForm editor={formEditor({ draftChanged: true })} operation={draft} />);
    expect((screen.getByRole("button", { name: "查看处理结果" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("a union picks its tools repeatedly; a gas-domain repair shows the volumes before and after", async () => {
    const { OperationForm } = await import("./OperationForm");
    const editor = formEditor({});
    const view = render(<OperationForm editor={editor} operation={{ id: "u1", kind: "union", target: "air", tools: ["coil"] }} />);
    expect(screen.getByText("已选 2 个实体。合并主体与所有工具，结果替代这些输入对象。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "连续点选合并实体" }));
    expect(editor.beginPick).toHaveBeenLastCalledWith("tool");
    fireEvent.click(screen.getByRole("button", { name: "查看合并结果" }));
    expect(editor.finishPreparationSelection).toHaveBeenCalledTimes(1);
    view.unmount();
    render(<OperationForm editor={editor} operation={{ id: "g1", kind: "repair_gas_domain", target: "air", tools: ["coil"] }} />);
    expect(screen.getByTestId("cad-gas-volumes").textContent).toBe("对象体积：1,234,567.89 → 1,234,557.5 mm³");
  });

  test.each([
    ["zh", "subtract", "从蓝色主体中扣除橙色工具体。确定后两者由结果实体替代。"],
    ["en", "subtract", "Subtracts the orange tool body from the blue main body. Once confirmed, the result replaces both."],
    ["fr", "intersect", "Ne garde que le recouvrement du corps principal et du corps outil. Une fois validé, le résultat remplace les deux."],
  ])("a Boolean's note reads whole in the interface language (%s %s)", async (language, kind, note) => {
    const { OperationForm } = await import("./OperationForm");
    setInterfaceLanguageSource(() => language);
    try {
      render(<OperationForm editor={formEditor({})} operation={{ id: "s1", kind, target: "air", tool: "coil" }} />);
      expect(screen.getByText(note)).toBeTruthy();
    } finally {
      setInterfaceLanguageSource(() => "zh");
    }
  });
});

describe("forms of large models", () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `b${i + 1}`, name: `part ${i + 1}`, volume: 1 }));
  const editorOf = (bodies: unknown[]) =>
    ({
      isPlanar: false,
      busy: false,
      dragStart: null,
      picking: null,
      error: "",
      draftChanged: false,
      canApply: false,
      operations: [],
      steps: [],
      stepIndex: 0,
      inputPreview: { bodies },
      preview: { bodies },
      invalidFields: new Set<string>(),
      setDraft: vi.fn(),
      setFieldValidity: vi.fn(),
      previewDraft: vi.fn(async () => true),
      beginPick: vi.fn(),
      finishPreparationSelection: vi.fn(),
    }) as any;

  test("with 150 other bodies the union's tool list shows 100, more shows the remaining 50, and a search starts again at 100", async () => {
    const { OperationForm } = await import("./OperationForm");
    const editor = editorOf(many(151));
    render(<OperationForm editor={editor} operation={{ id: "u1", kind: "union", target: "b151", tools: [] }} />);
    const boxes = () => screen.getAllByRole("checkbox").length;
    expect(boxes()).toBe(100);
    fireEvent.click(screen.getByRole("button", { name: "显示更多" }));
    expect(boxes()).toBe(150);
    expect(screen.queryByRole("button", { name: "显示更多" })).toBeNull();
    fireEvent.change(screen.getByLabelText("搜索零件名称或对象编号"), { target: { value: "part 1" } });
    // part 1, 10..19 and 100..150 (151 is the target): 1 + 10 + 51.
    expect(boxes()).toBe(62);
    fireEvent.change(screen.getByLabelText("搜索零件名称或对象编号"), { target: { value: "" } });
    expect(boxes()).toBe(100);
    // The target is chosen in the tree or the view.
    fireEvent.click(screen.getByRole("button", { name: "part 151" }));
    expect(editor.beginPick).toHaveBeenLastCalledWith("target");
  });

  test("with 100 bodies the target is a select and the tools need no search", async () => {
    const { OperationForm } = await import("./OperationForm");
    render(<OperationForm editor={editorOf(many(100))} operation={{ id: "u1", kind: "union", target: null, tools: [] }} />);
    expect(screen.getByRole("combobox", { name: "主体（蓝色）" })).toBeTruthy();
    expect(screen.queryByLabelText("搜索零件名称或对象编号")).toBeNull();
    expect(screen.queryByRole("button", { name: "从模型树或视图选择" })).toBeNull();
  });
});
