// The geometry editor's operation form and transform card texts in the
// interface language ("local.cadOperation."): a fixed text by its name, a text
// with values through a function.

import { interfaceLanguage } from "../../i18n/interfaceLanguage";
import { localText, type LocalTextName } from "../../i18n/localTexts";
import type { Values } from "../../i18n/translate";
import { DT } from "./drawTexts";

export type OperationText = LocalTextName<"cadOperation">;

/** A text of the operation form in the interface language. */
export const op = (name: OperationText, values?: Values): string => localText(interfaceLanguage(), "cadOperation", name, values);

// The form's texts with values, in the interface language when called.
export const OP = {
  voids: (count: number) => op("voids", { count }),
  featureInput: (id: string) => op("featureInput", { id }),
  body: (index: number) => op("bodyNumber", { index }),
  joined: (count: number, planar: boolean) => op(planar ? "joinedRegions" : "joinedBodies", { count }),
  entitiesChosen: (count: number, edges: boolean) => op(edges ? "edgesChosenHint" : "facesChosenHint", { count }),
  rotateAbout: DT.rotateAbout,
  axis: (axis: string) => op("axisName", { axis }),
  edgesChosen: (count: number) => op("edgesChosen", { count }),
  edge: (id: unknown) => op("edgeChip", { id }),
  face: (id: unknown) => op("faceChip", { id }),
  pushFace: (face: unknown) => (face == null ? op("pushFaceNone") : op("pushFace", { face })),
  gasVolumes: (before: string, after: string) => op("gasVolumes", { before, after }),
  rotationCentre: (at: string) => op("rotationCentreAt", { at }),
  snap: (rotate: boolean) => op(rotate ? "snapRotate" : "snapMove"),
  direction: (at: string) => op("direction", { at }),
  sketchOrigin: (axis: string) => op("sketchOriginAxis", { axis }),
};
