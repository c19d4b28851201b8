// Texts of the viewer that the dictionaries do not hold (their Chinese form
// is the one the viewer's rules quote), one entry per language in the local
// tables ("local.viewer."), so that the English and French interfaces show no
// Chinese text.
import { localText, localTextNames, type LocalTextName } from "../i18n/localTexts";

export type ViewerText = LocalTextName<"viewer">;

export const VIEWER_TEXT_NAMES = localTextNames("viewer");

export function viewerText(language: string, name: ViewerText): string {
  return localText(language, "viewer", name);
}
