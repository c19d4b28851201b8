// Title-bar texts that are not in the dictionaries.
import { inLanguage, type LanguageTexts } from "../i18n/inLanguage";

const TEXTS = {
  projects: { en: "My projects", fr: "Mes projets", zh: "我的项目" },
  rename: { en: "Rename project", fr: "Renommer le projet", zh: "修改项目名称" },
  cases: { en: "Public cases", fr: "Cas publics", zh: "公共案例" },
  closeTab: { en: "Close project tab", fr: "Fermer l’onglet du projet", zh: "关闭工程标签" },
  minimize: { en: "Minimize", fr: "Réduire", zh: "最小化" },
  maximize: { en: "Maximize", fr: "Agrandir", zh: "最大化" },
  restore: { en: "Restore", fr: "Restaurer", zh: "还原" },
  closeWindow: { en: "Close window", fr: "Fermer la fenêtre", zh: "关闭窗口" },
  switchFailed: { en: "Cannot switch: ", fr: "Impossible de changer : ", zh: "无法切换：" },
} as const satisfies Record<string, LanguageTexts>;

export type FrameText = keyof typeof TEXTS;

export function frameText(language: string, name: FrameText): string {
  return inLanguage(language, TEXTS[name]);
}

/** The last four letters or digits of a project id, upper case. */
export function idSuffix(projectId: string): string {
  return projectId.replace(/[^A-Za-z0-9]/g, "").slice(-4).toUpperCase();
}
