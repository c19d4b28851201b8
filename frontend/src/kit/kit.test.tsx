import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, test, vi } from "vitest";
import { axisTitle, curveGeometry, formatChartNumber, paddedDomain, surfaceGeometry, SURFACE_AXIS_ERROR, SURFACE_GRID_ERROR } from "./charts/chartMath";
import { Modal } from "./Modal";
import { NumberInput } from "./NumberInput";
import { acceptsDraft, formatPlain, formatScientific, parseCompleteDraft, stepValue } from "./numberDraft";

describe("number drafts", () => {
  test.each([
    ["-", false, true],
    ["1.", false, true],
    ["1.2.3", false, false],
    ["1e", false, false],
    ["1e", true, true],
    ["1e-", true, true],
    ["-2.5E+3", true, true],
    ["abc", true, false],
  ])("acceptsDraft(%j, scientific=%s) = %s", (text, scientific, expected) => {
    expect(acceptsDraft(text, scientific)).toBe(expected);
  });

  test.each([
    ["1e", true, null],
    ["1e3", true, 1000],
    ["1e3", false, null],
    ["-.5", false, -0.5],
    ["3.", false, 3],
    ["-", false, null],
  ])("parseCompleteDraft(%j, %s) = %s", (text, scientific, expected) => {
    expect(parseCompleteDraft(text, scientific)).toBe(expected);
  });

  test.each([
    [1e-7, "0.0000001", "1e-7"],
    [1500000, "1500000", "1.5e6"],
    [1.5e21, "1500000000000000000000", "1.5e21"],
    [0.01, "0.01", "0.01"],
    [9999, "9999", "9999"],
    [0, "0", "0"],
    [-2.5e-4, "-0.00025", "-2.5e-4"],
  ])("format %s: plain %s, scientific %s", (value, plain, scientific) => {
    expect(formatPlain(value)).toBe(plain);
    expect(formatScientific(value)).toBe(scientific);
  });

  test.each([
    ["0.1", 0.1, 1, { step: 0.2 }, 0.3],
    ["", null, 1, {}, 1],
    ["", 5, -1, { step: "any" as const }, 4],
    ["9", 9, 1, { step: 5, max: 10 }, 10],
    ["1", 1, -1, { step: -3, min: 0.5 }, 0.5],
  ])("step from %j", (draft, value, direction, options, expected) => {
    expect(stepValue(draft, value, direction as 1 | -1, options, false)).toBe(expected);
  });
});

function Harness({ onChange }: { onChange: (v: number | null) => void }) {
  const [value, setValue] = useState<number | null>(2);
  return (
    <NumberInput
      scientific
      aria-label="value"
      value={value}
      onChange={(v) => {
        setValue(v);
        onChange(v);
      }}
    />
  );
}

describe("scientific number input", () => {
  test("'1e' keeps the draft and publishes nothing; '1e3' publishes 1000; blur shows 1000", () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const input = screen.getByLabelText("value") as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "1e" } });
    expect(input.value).toBe("1e");
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: "1e3" } });
    expect(onChange).toHaveBeenLastCalledWith(1000);
    fireEvent.blur(input);
    expect(input.value).toBe("1000");
  });

  test("an emptied draft publishes null; an unparsable one reverts", () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const input = screen.getByLabelText("value") as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "1e" } });
    fireEvent.blur(input);
    expect(input.value).toBe("2");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "" } });
    fireEvent.blur(input);
    expect(onChange).toHaveBeenLastCalledWith(null);
  });
});

describe("chart math", () => {
  test.each([
    [0.0005, "5.000e-4"],
    [123456, "1.235e+5"],
    [1.23456789, "1.2346"],
    [2.5, "2.5"],
    [0, "0"],
  ])("formatChartNumber(%s) = %s", (value, text) => {
    expect(formatChartNumber(value)).toBe(text);
  });

  test("axis titles", () => {
    expect(axisTitle({ label: "B", unit: "T" })).toBe("B [T]");
    expect(axisTitle({ label: "B" })).toBe("B");
    expect(axisTitle({ unit: "T" })).toBe("[T]");
  });

  test("domains are padded; flat domains widened", () => {
    expect(paddedDomain([0, 10], 0.02)).toEqual([-0.2, 10.2]);
    expect(paddedDomain([5, 5], 0.08)).toEqual([4.75, 5.25]);
    expect(paddedDomain([0, 0], 0.08)).toEqual([-1, 1]);
    expect(paddedDomain([NaN], 0.08)).toBeNull();
  });

  test("a null in the middle breaks the line into two pieces", () => {
    const g = curveGeometry(
      [{ id: "s", points: [{ id: "1", x: 0, y: 0 }, { id: "2", x: 1, y: 1 }, { id: "3", x: 2, y: null }, { id: "4", x: 3, y: 0 }, { id: "5", x: 4, y: 1 }] }],
      "full",
    )!;
    const d = g.paths[0].d;
    expect(d.match(/M/g)).toHaveLength(2);
    expect(d.match(/L/g)).toHaveLength(2);
    // x = 0 maps to the left edge plus the 2 % padding.
    expect(Number(d.split(" ")[0].slice(1))).toBeCloseTo(66 + (0.08 / 4.16) * 550, 1);
  });

  test("no finite values give no chart", () => {
    expect(curveGeometry([{ id: "s", points: [{ id: "1", x: 1, y: null }] }])).toBeNull();
  });

  test("surface checks and projection", () => {
    expect(() => surfaceGeometry([0, 1, 2], [0, 1], [[1, 2], [3, 4]])).toThrow(SURFACE_GRID_ERROR);
    expect(() => surfaceGeometry([0, NaN], [0, 1], [[1, 2], [3, 4]])).toThrow(SURFACE_AXIS_ERROR);
    expect(surfaceGeometry([0], [0], [[1]])).toBeNull();
    const g = surfaceGeometry([0, 1], [0, 1], [[0, 0], [0, 1]])!;
    expect(g.cells).toHaveLength(1);
    expect(g.cells[0].opacity).toBeCloseTo(0.22 + 0.68 * 0.25);
    expect(g.project(0, 0, 0.5)).toEqual([300, 147]);
    expect(g.project(1, 1, 1)).toEqual([300, 205 + 58 - 66]);
  });
});

describe("modal", () => {
  test("Escape in a dialog inside a dialog closes only the inner one", () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <Modal open onClose={outer} title="Outer">
        <Modal open onClose={inner} title="Inner">
          <button>inside</button>
        </Modal>
      </Modal>,
    );
    fireEvent.keyDown(screen.getByText("inside"), { key: "Escape" });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });

  test("focus moves into the dialog and returns on close", () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const { rerender } = render(
      <Modal open onClose={() => {}} title="T">
        <input data-autofocus aria-label="first" />
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText("first"));
    rerender(
      <Modal open={false} onClose={() => {}} title="T">
        <input aria-label="first" />
      </Modal>,
    );
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

import { ProgressBar } from "./controls";
import { Select } from "./Select";

describe("select and progress", () => {
  test("keyboard: open, move, pick; a press outside closes", () => {
    const onChange = vi.fn();
    render(
      <div>
        <Select value="a" onChange={onChange} label="pick" options={[{ value: "a", label: "A" }, { value: "b", label: "B" }, { value: "c", label: "C" }]} />
        <span>outside</span>
      </div>,
    );
    const trigger = screen.getByRole("button", { name: "pick" });
    fireEvent.keyDown(trigger, { key: "ArrowDown" });
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.keyDown(trigger, { key: "ArrowDown" });
    fireEvent.keyDown(trigger, { key: "ArrowDown" });
    fireEvent.keyDown(trigger, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith("c");
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.click(trigger);
    fireEvent.pointerDown(screen.getByText("outside"));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  test("progress bars carry their value, or none when indeterminate", () => {
    render(<ProgressBar value={140} label="p1" />);
    render(<ProgressBar value={null} label="p2" />);
    expect(screen.getByRole("progressbar", { name: "p1" }).getAttribute("aria-valuenow")).toBe("100");
    expect(screen.getByRole("progressbar", { name: "p2" }).getAttribute("aria-valuenow")).toBeNull();
  });

  test("Tab cycles inside a dialog", () => {
    render(
      <Modal open onClose={() => {}} title="T">
        <button>first</button>
        <button>last</button>
      </Modal>,
    );
    const last = screen.getByText("last");
    last.focus();
    fireEvent.keyDown(last, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByText("first"));
    fireEvent.keyDown(screen.getByText("first"), { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);
  });
});
