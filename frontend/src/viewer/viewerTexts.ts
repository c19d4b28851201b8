// Texts of the viewer that the dictionaries do not hold (their Chinese form
// is the one the viewer's rules quote), one entry per language, so that the
// English and French interfaces show no Chinese text.
import { inLanguage, type LanguageTexts } from "../i18n/inLanguage";

const TEXTS = {
  /** Before the value and unit of a field that has one value everywhere. */
  constantValue: { zh: "恒定值：", en: "Constant value: ", fr: "Valeur constante : " },
  /** Before the displacement display's factor. */
  deformationFactor: { zh: "变形 ×", en: "Deformation ×", fr: "Déformation ×" },
  trueDisplacement: { zh: "数值为真实位移", en: "Values are true displacements", fr: "Valeurs en déplacements réels" },
  /** Selection filters and tool rail of a planar model. */
  regionFilter: { zh: "区域", en: "Region", fr: "Région" },
  boundaryLineFilter: { zh: "边界线", en: "Boundary line", fr: "Ligne de bord" },
  planarTools: { zh: "二维选择工具", en: "2D selection tools", fr: "Outils de sélection 2D" },
  /** The area pick's shortcut in a pick session. */
  areaPick: { zh: "Ctrl+拖动 框选（加 Shift 移除）", en: "Ctrl+Drag area pick (with Shift: remove)", fr: "Ctrl+Glisser sélection par zone (avec Maj : retirer)" },
  /** The pick hint while a region collection's draft is edited. */
  regionDraftPickHint: {
    zh: "点选只修改集合草稿；请在区域集合面板保存或取消。",
    en: "Clicks only change the collection draft; save or cancel it in the region collections panel.",
    fr: "Les clics ne modifient que le brouillon de la collection ; enregistrez-le ou annulez-le dans le panneau des collections de régions.",
  },
} as const satisfies Record<string, LanguageTexts>;

export type ViewerText = keyof typeof TEXTS;

export const VIEWER_TEXT_NAMES = Object.keys(TEXTS) as ViewerText[];

export function viewerText(language: string, name: ViewerText): string {
  return inLanguage(language, TEXTS[name]);
}
