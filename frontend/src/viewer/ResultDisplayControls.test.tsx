// The display controls panel in jsdom: its states, the locked field, the
// log-scale hint, arrows' settings only outside the cloud.
import { fireEvent, render, screen } from "@testing-library/react";
import { observer } from "mobx-react-lite";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appStore } from "../stores/appStore";
import { ResultDisplayState } from "../stores/resultDisplay";
import type { FieldDescriptor } from "./fieldDescriptors";
import { ResultDisplayControls } from "./ResultDisplayControls";
import { resultControlRecord } from "./resultControls";

beforeEach(() => act(() => appStore.ui.setLanguage("en")));
afterEach(() => act(() => appStore.ui.setLanguage("zh")));

const potential: FieldDescriptor = { name: "Potential", arrayName: "Potential", dataType: "scalar", components: 1, range: [0, 10], unit: "V", description: "Potential", location: "point" };
const e: FieldDescriptor = { name: "Mag_E_Field", arrayName: "Mag_E_Field", dataType: "vector", components: 3, range: [5000, 5000], unit: "V/m", description: "Mag_E_Field", location: "cell" };

function record(fields: FieldDescriptor[]) {
  const d = new ResultDisplayState();
  d.setData(true, [0, 1, 0, 1, 0, 0]);
  d.setAvailableFields(fields);
  return { d, controls: () => resultControlRecord({ resultDisplay: d, viewportMode: "scalar_result", activeResultArtifactId: "a" }) };
}

/** The panel as its hosts draw it: the record built again at every change of the display. */
const Panel = observer(function Panel({ controls, locked }: { controls: () => ReturnType<typeof resultControlRecord>; locked?: [string, string] }) {
  return <ResultDisplayControls renderer={controls()} lockedFieldName={locked?.[0]} lockedFieldAssociation={locked?.[1]} />;
});

describe("result display controls", () => {
  it("without a record or without fields, says so", () => {
    const { unmount } = render(<ResultDisplayControls renderer={null} />);
    expect(screen.getByText("Renderer unavailable")).toBeTruthy();
    unmount();
    render(<ResultDisplayControls renderer={record([]).controls()} />);
    expect(screen.getByText("No field data is available for this result")).toBeTruthy();
  });

  it("a locked panel shows and selects its field; log scale is disabled with its hint on 0 to 10 V", () => {
    const { d, controls } = record([e, potential]);
    render(<Panel controls={controls} locked={["Potential", "point"]} />);
    expect(screen.getByTestId("locked-field").textContent).toBe("Potential(V)");
    expect(d.selectedField?.arrayName).toBe("Potential");
    expect((screen.getByRole("switch", { name: "Log scale" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Log scale requires a positive color range.")).toBeTruthy();
    expect(screen.getByTestId("field-range").textContent).toBe("0 – 10.00 V");
  });

  it("a vector offers components and presentations; arrow settings only outside the cloud", () => {
    const { d, controls } = record([e]);
    render(<Panel controls={controls} />);
    expect(screen.getByTestId("arrow-settings")).toBeTruthy();
    fireEvent.click(screen.getByTestId("presentation-cloud"));
    expect(d.resultFieldPresentation).toBe("cloud");
    expect(screen.queryByTestId("arrow-settings")).toBeNull();
    fireEvent.click(screen.getByTestId("component-1"));
    expect(d.resultFieldComponent).toBe(1);
  });
});
