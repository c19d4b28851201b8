// The geometry editor's texts of the edit workspace store in the interface
// language (Chinese as the rules quote them): the status line by activity and
// state, and the store's messages.

import { inLanguage } from "../../i18n/inLanguage";
import { interfaceLanguage } from "../../i18n/interfaceLanguage";

/** The text of the interface language when it is read. */
const say = (zh: string, en: string, fr: string): string => inLanguage(interfaceLanguage(), { zh, en, fr });

const ACTIVITIES: Record<string, readonly [string, string, string]> = {
  loading: ["正在打开 CAD…", "Opening the CAD…", "Ouverture de la CAO…"],
  input: ["正在准备特征输入…", "Preparing the feature's input…", "Préparation des entrées de la fonction…"],
  preview: ["正在计算预览…", "Computing the preview…", "Calcul de l’aperçu…"],
  saving: ["正在保存几何…", "Saving the geometry…", "Enregistrement de la géométrie…"],
  refreshing: ["几何已保存，正在刷新工程…", "Geometry saved; refreshing the project…", "Géométrie enregistrée ; actualisation du projet…"],
  inspecting: ["正在检查几何…", "Inspecting the geometry…", "Inspection de la géométrie…"],
  exporting: ["正在导出模型…", "Exporting the model…", "Exportation du modèle…"],
};

/** The status line's text of an activity, in the interface language. */
export function activityText(activity: string): string | undefined {
  const texts = ACTIVITIES[activity];
  return texts && say(...texts);
}

const PLANAR_NAMES: Record<string, readonly [string, string, string]> = {
  rectangle: ["矩形区域", "Rectangle region", "Région rectangulaire"],
  circle: ["圆形区域", "Circle region", "Région circulaire"],
  polygon: ["多边形区域", "Polygon region", "Région polygonale"],
  outline: ["轮廓区域", "Outline region", "Région de contour"],
};

// Each read gives the text in the interface language of that moment.
export const EDIT_TEXT = {
  repairStep: (i: number, n: number) => say(`重选下游引用 ${i}/${n}`, `Choose downstream reference ${i}/${n} again`, `Choisissez à nouveau la référence aval ${i}/${n}`),
  get saveFailed() { return say("保存失败，已应用更改保留，可重试", "Saving failed; the applied changes are kept, try again", "L’enregistrement a échoué ; les modifications appliquées sont conservées, réessayez"); },
  get previewFailed() { return say("预览失败，显示最后成功结果", "The preview failed; showing the last good result", "L’aperçu a échoué ; le dernier résultat réussi est affiché"); },
  get refreshPending() { return say("几何已保存，工程显示待刷新", "Geometry saved; the project view is still to be refreshed", "Géométrie enregistrée ; l’affichage du projet reste à actualiser"); },
  edgesPicked: (n: number) => say(`已选 ${n} 条边 · 点击加选或移除 · 调整后自动预览`, `${n} edge${n === 1 ? "" : "s"} picked · click to add or remove · the preview follows each change`, `${n} arête${n > 1 ? "s" : ""} choisie${n > 1 ? "s" : ""} · cliquez pour ajouter ou retirer · l’aperçu suit chaque modification`),
  get circleSource() { return say("点击移动实体的底面圆边，自动识别基准圆心", "Click the bottom circular edge of the body to move: its centre is the reference", "Cliquez l’arête circulaire du bas du corps à déplacer : son centre sert de référence"); },
  get circleDestination() { return say("点击目标孔口圆边，将基准圆心移动到孔口", "Click the circular edge of the target hole: the reference centre moves there", "Cliquez l’arête circulaire du trou cible : le centre de référence s’y place"); },
  get planarTargetFace() { return say("请选择目标实体的平面", "Choose a planar face of the target body", "Choisissez une face plane du corps cible"); },
  get pickCentre() { return say("点选旋转中心", "Pick the rotation centre", "Choisissez le centre de rotation"); },
  pick: (tool: boolean, level: string) =>
    say(
      `请选择${tool ? "工具" : "目标"}对象${level === "face" ? "的面" : level === "edge" ? "的边" : ""}`,
      `Choose the ${tool ? "tool" : "target"} object${level === "face" ? "'s face" : level === "edge" ? "'s edge" : ""}`,
      `Choisissez ${level === "face" ? "la face de l’" : level === "edge" ? "l’arête de l’" : "l’"}objet ${tool ? "outil" : "cible"}`,
    ),
  get dragging() { return say("拖动中 · Shift 吸附 · Esc 撤回", "Dragging · Shift snaps · Esc undoes", "Glissement · Maj aimante · Échap annule"); },
  get untouched() { return say("拖动手柄或输入数值开始变换", "Drag a handle or enter a value to start the transform", "Faites glisser une poignée ou saisissez une valeur pour commencer la transformation"); },
  get waiting() { return say("参数已修改，等待自动预览", "Parameters changed; waiting for the preview", "Paramètres modifiés ; en attente de l’aperçu"); },
  get ready() { return say("预览就绪，可继续编辑或保存", "Preview ready: keep editing or save", "Aperçu prêt : continuez ou enregistrez"); },
  get dirty() { return say("有未保存更改", "Unsaved changes", "Modifications non enregistrées"); },
  get saved() { return say("已保存", "Saved", "Enregistré"); },
  downstream: (n: number) =>
    say(
      `上游修改使 ${n} 个下游特征的面／边引用失效，请逐项重新选择。`,
      `An upstream change broke the face or edge references of ${n} downstream feature${n === 1 ? "" : "s"}: choose ${n === 1 ? "it" : "each"} again.`,
      `Une modification amont a rompu les références de face ou d’arête de ${n} fonction${n > 1 ? "s" : ""} aval : choisissez-les à nouveau une à une.`,
    ),
  get inspectionCancelled() { return say("已取消几何检查", "Geometry inspection cancelled", "Inspection de la géométrie annulée"); },
  get evaluationCancelled() { return say("已取消计算；显示最后成功结果", "Computation cancelled; showing the last good result", "Calcul annulé ; le dernier résultat réussi est affiché"); },
  get unsupportedInput() { return say("当前 CAD 编辑支持 STEP（.step / .stp）和 BREP（.brep）。请导入支持的格式后编辑。", "CAD editing takes STEP (.step / .stp) and BREP (.brep). Import one of these formats to edit.", "L’édition CAO accepte STEP (.step / .stp) et BREP (.brep). Importez l’un de ces formats pour modifier."); },
  get stlDeviation() { return say("STL 表面偏差必须大于 0 mm", "The STL surface deviation must be above 0 mm", "L’écart de surface STL doit être supérieur à 0 mm"); },
  exported: (path: string) => say(`已导出：${path}`, `Exported: ${path}`, `Exporté : ${path}`),
  exportFailed: (message: string) => say(`导出失败：${message}`, `Export failed: ${message}`, `L’exportation a échoué : ${message}`),
  exportTitle: (format: string) => say(`导出模型为 ${format.toUpperCase()}`, `Export the model as ${format.toUpperCase()}`, `Exporter le modèle en ${format.toUpperCase()}`),
  exportName: (format: string) => say(`模型.${format}`, `model.${format}`, `modele.${format}`),
  exportFilter: (format: string) => say(`${format.toUpperCase()} 模型`, `${format.toUpperCase()} model`, `Modèle ${format.toUpperCase()}`),
  get bodyRegion() { return say("实体区域", "Body region", "Région de volume"); },
  get faceRegion() { return say("面区域", "Face region", "Région de face"); },
  planarName: (tool: string): string | undefined => {
    const texts = PLANAR_NAMES[tool];
    return texts && say(...texts);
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
