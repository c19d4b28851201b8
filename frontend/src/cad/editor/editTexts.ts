// The geometry editor's texts of the edit workspace store in the interface
// language ("local.cadEdit."): the status line by activity and state, and the
// store's messages.

import { interfaceLanguage } from "../../i18n/interfaceLanguage";
import { localText, type LocalTextName } from "../../i18n/localTexts";
import type { Values } from "../../i18n/translate";

type EditText = LocalTextName<"cadEdit">;

const edit = (name: EditText, values?: Values): string => localText(interfaceLanguage(), "cadEdit", name, values);

const ACTIVITIES: Record<string, EditText> = {
  loading: "activityLoading",
  input: "activityInput",
  preview: "activityPreview",
  saving: "activitySaving",
  refreshing: "activityRefreshing",
  inspecting: "activityInspecting",
  exporting: "activityExporting",
};

/** The status line's text of an activity, in the interface language. */
export function activityText(activity: string): string | undefined {
  const name = ACTIVITIES[activity];
  return name && edit(name);
}

const PLANAR_NAMES: Record<string, EditText> = { rectangle: "planarRectangle", circle: "planarCircle", polygon: "planarPolygon", outline: "planarOutline" };

const PICKS: Record<string, readonly [target: EditText, tool: EditText]> = {
  face: ["pickTargetFace", "pickToolFace"],
  edge: ["pickTargetEdge", "pickToolEdge"],
};

// Each read gives the text in the interface language of that moment.
export const EDIT_TEXT = {
  repairStep: (index: number, count: number) => edit("repairStep", { index, count }),
  get saveFailed() { return edit("saveFailed"); },
  get previewFailed() { return edit("previewFailed"); },
  get refreshPending() { return edit("refreshPending"); },
  get circleSource() { return edit("circleSource"); },
  get circleDestination() { return edit("circleDestination"); },
  get planarTargetFace() { return edit("planarTargetFace"); },
  get pickCentre() { return edit("pickCentre"); },
  get dragging() { return edit("dragging"); },
  get untouched() { return edit("untouched"); },
  get waiting() { return edit("waiting"); },
  get ready() { return edit("ready"); },
  get dirty() { return edit("dirty"); },
  get saved() { return edit("saved"); },
  get inspectionCancelled() { return edit("inspectionCancelled"); },
  get evaluationCancelled() { return edit("evaluationCancelled"); },
  get unsupportedInput() { return edit("unsupportedInput"); },
  get stlDeviation() { return edit("stlDeviation"); },
  get bodyRegion() { return edit("bodyRegion"); },
  get faceRegion() { return edit("faceRegion"); },
  edgesPicked: (count: number) => edit("edgesPicked", { count }),
  pick: (tool: boolean, level: string) => edit((PICKS[level] ?? ["pickTarget", "pickTool"])[tool ? 1 : 0]),
  downstream: (count: number) => edit("downstream", { count }),
  exported: (path: string) => edit("exported", { path }),
  exportFailed: (message: string) => edit("exportFailed", { message }),
  exportTitle: (format: string) => edit("exportTitle", { format: format.toUpperCase() }),
  exportName: (format: string) => edit("exportName", { extension: format }),
  exportFilter: (format: string) => edit("exportFilter", { format: format.toUpperCase() }),
  planarName: (tool: string): string | undefined => {
    const name = PLANAR_NAMES[tool];
    return name && edit(name);
  },
};

/** The backend's refusal of a source it cannot edit. */
export const UNSUPPORTED_INPUT_ERROR = "CAD editing requires STEP or BREP input";

export const EXPORT_EXTENSIONS: Record<string, string[]> = {
  step: ["step", "stp"],
  iges: ["iges", "igs"],
  brep: ["brep"],
  stl: ["stl"],
};
