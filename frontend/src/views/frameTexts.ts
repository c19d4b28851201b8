// Title-bar texts that are not in the dictionaries.
import { localText, type LocalTextName } from "../i18n/localTexts";


export type FrameText = LocalTextName<"frame">;

export function frameText(language: string, name: FrameText): string {
  return localText(language, "frame", name);
}

/** The last four letters or digits of a project id, upper case. */
export function idSuffix(projectId: string): string {
  return projectId.replace(/[^A-Za-z0-9]/g, "").slice(-4).toUpperCase();
}
