// The geometry editor's drawing texts in the interface language: the profile
// editor, the planar drawing layer and the edit view's handles and menus
// ("local.cadDraw."), and the feature rules' messages ("local.cadRule."; the
// rules give them in Chinese, as their tests compare them, and `ruleText`
// shows them).

import { shownText } from "../../authoring/checkTexts";
import { interfaceLanguage } from "../../i18n/interfaceLanguage";
import { localText, localTextNameOfChinese, type LocalTextName } from "../../i18n/localTexts";
import type { Values } from "../../i18n/translate";

export type DrawText = LocalTextName<"cadDraw">;

/** A drawing text in the interface language. */
export const dt = (name: DrawText, values?: Values): string => localText(interfaceLanguage(), "cadDraw", name, values);

/** A message for the editor's alert: a feature rule's in the interface language, any other through the checks' table. */
export function ruleText(message: string): string {
  const name = localTextNameOfChinese("cadRule", message);
  return name ? localText(interfaceLanguage(), "cadRule", name) : shownText(message);
}

/** A distance handle's label (given in Chinese, as the handles carry it) in the interface language. */
export function handleLabelText(label: string): string {
  const name = localTextNameOfChinese("cadDraw", label);
  return name ? dt(name) : label;
}

const DRAG_HANDLES: Partial<Record<DrawText, DrawText>> = { filletRadius: "filletRadiusDragHandle", chamferDistance: "chamferDistanceDragHandle" };

// The drawing texts with values, in the interface language when called.
export const DT = {
  vertex: (index: number) => dt("vertex", { index }),
  vertexAxis: (index: number, axis: string) => dt("vertexAxis", { index, axis }),
  segment: (index: number) => dt("segment", { index }),
  lineFromTo: (from: number, to: number) => dt("lineFromTo", { from, to }),
  arcMiddle: (index: number, axis: string) => dt("arcMiddle", { index, axis }),
  constraintVertex: (index: number) => dt("constraintVertex", { index }),
  piece: (index: number) => dt("piece", { index }),
  removeConstraint: (index: number) => dt("removeConstraint", { index }),
  freedom: (count: number) => dt("freedom", { count }),
  moveAlong: (axis: string) => dt("moveAlong", { axis }),
  rotateAbout: (axis: string) => dt("rotateAbout", { axis }),
  gridCaption: (spacing: string) => dt("gridCaption", { spacing }),
  distanceEntry: (label: string) => `${label ? handleLabelText(label) : dt("distance")} (mm)`,
  dragHandle: (label: string) => {
    const name = localTextNameOfChinese("cadDraw", label);
    return dt((name && DRAG_HANDLES[name]) || "distanceDragHandle");
  },
};
