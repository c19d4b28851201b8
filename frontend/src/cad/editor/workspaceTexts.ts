// The geometry editor workspace's own texts (header, tool ribbon, model
// structure, named regions, properties, geometry check, leave dialog) and
// the project's named-region views' in the interface language
// ("local.cadWorkspace."): a fixed text by its name, a text with values
// through a function.

import { interfaceLanguage } from "../../i18n/interfaceLanguage";
import { localText, type LocalTextName } from "../../i18n/localTexts";
import type { Values } from "../../i18n/translate";

export type WorkspaceText = LocalTextName<"cadWorkspace">;

/** A text of the workspace in the interface language. */
export const ws = (name: WorkspaceText, values?: Values): string => localText(interfaceLanguage(), "cadWorkspace", name, values);

const FILTER_KINDS: Record<string, readonly [solid: WorkspaceText, planar: WorkspaceText]> = {
  body: ["bodyKind", "regionKind"],
  face: ["faceKind", "faceKind"],
  edge: ["edgeKind", "boundaryLineKind"],
};

// The workspace's texts with values, in the interface language when called.
export const WS = {
  bodyCount: (count: number, planar: boolean) => ws(planar ? "regionCount" : "bodyCount", { count }),
  version: (number: number) => ws("version", { number }),
  history: (count: number) => ws("history", { count }),
  removeFeature: (index: number) => ws("removeFeature", { index }),
  clickHint: (planar: boolean) => ws(planar ? "clickHintRegions" : "clickHintBodies"),
  /** The selection filter's line: level "body", "face" or "edge". */
  filter: (level: string, planar: boolean) => ws("selectionFilter", { kind: ws((FILTER_KINDS[level] ?? FILTER_KINDS.edge)[planar ? 1 : 0]) }),
  edgesPicked: (count: number) => ws("edgesPicked", { count }),
  facesPicked: (count: number) => ws("facesPicked", { count }),
  entity: (kind: string, id: unknown) => `${ws(kind === "face" ? "faceKind" : "edgeKind")} ${id}`,
  area: (value: string) => ws("area", { value }),
  volume: (value: string) => ws("volume", { value }),
  facesEdges: (faces: number, edges: number) => ws("facesEdges", { faces, edges }),
  refreshFailed: (error: string, dirty: boolean) => ws(dirty ? "refreshFailedDirty" : "refreshFailed", { error }),
  escape: (transform: boolean) => ws(transform ? "escapeTransform" : "escapeOperation"),
  referenceNodes: (count: number) => ws("referenceNodes", { count }),
  untriangulated: (count: number) => ws("untriangulated", { count }),
  regionSet: (face: boolean, count: number) => ws(face ? "faceSet" : "bodySet", { count }),
  memberFace: (id: unknown) => ws("memberFace", { id }),
  selectedScope: (name: string | null) => (name ? ws("selectedScope", { name }) : ws("selectedScopeNone")),
  checked: (objects: number, results: number) => ws("checked", { objects, results }),
  simulationOf: (name: string) => ws("simulationOf", { name }),
  // The count goes in as text: the words after it stay plural, as they always read here.
  showMore: (left: number) => ws("showMore", { count: String(left) }),
};
