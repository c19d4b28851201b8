// What the derived-view and derived-value panels share: the job's
// derivation workspace as the panels read it, the failure box (the last
// good revision is kept), the stop button, the status text of a derivation
// state and the texts the dictionaries do not hold.
import { observer } from "mobx-react-lite";
import { useMemo } from "react";
import type { Json } from "../../authoring/commandEngine";
import { inLanguage, type LanguageTexts } from "../../i18n/inLanguage";
import { useT } from "../../i18n/useT";
import { Button } from "../../kit/controls";
import { appStore } from "../../stores/appStore";
import type { DerivationWorkspace, WorkspaceModel } from "../../stores/derivationWorkspace";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";

type Translate = ReturnType<typeof useT>;

const TEXTS = {
  derivedValues: { zh: "派生值", en: "Derived Values", fr: "Valeurs dérivées" },
  calculating: { zh: "正在计算派生值…", en: "Calculating derived values…", fr: "Calcul des valeurs dérivées…" },
  publishedCount: { zh: "已发布 {count} 个", en: "{count} published", fr: "{count} publiées" },
  whatStep: { zh: "计算什么", en: "What to calculate", fr: "Que calculer" },
  whereStep: { zh: "在哪里计算", en: "Where to calculate", fr: "Où calculer" },
  howStep: { zh: "如何计算", en: "How to calculate", fr: "Comment calculer" },
  nameStep: { zh: "结果名称", en: "Result name", fr: "Nom du résultat" },
  calculate: { zh: "计算数值", en: "Calculate value", fr: "Calculer la valeur" },
  editRecalculate: { zh: "编辑并重新计算", en: "Edit and recalculate", fr: "Modifier et recalculer" },
  deleteValue: { zh: "删除派生值", en: "Delete derived value", fr: "Supprimer la valeur dérivée" },
  rowsLabel: { zh: "行数", en: "Rows", fr: "Lignes" },
  generatedAtLabel: { zh: "生成时间", en: "Generated at", fr: "Généré le" },
  sampleAxis: { zh: "采样轴", en: "Sample axis", fr: "Axe d'échantillons" },
  startPoint: { zh: "起点", en: "Start point", fr: "Point de départ" },
  endPoint: { zh: "终点", en: "End point", fr: "Point d'arrivée" },
  pickCoordinate: { zh: "在模型中拾取坐标", en: "Pick coordinate in model", fr: "Choisir un point sur le modèle" },
  entityType: { zh: "对象类型", en: "Entity type", fr: "Type d'entité" },
  selectedRegions: { zh: "已选计算区域", en: "Selected calculation regions", fr: "Régions de calcul choisies" },
  validation: { zh: "检查", en: "Check", fr: "Vérification" },
  addColumn: { zh: "添加表达式列", en: "Add expression column", fr: "Ajouter une colonne d'expression" },
  generatingView: { zh: "正在生成派生视图…", en: "Generating derived view…", fr: "Génération de la vue dérivée…" },
  status: { zh: "状态", en: "Status", fr: "État" },
  advanced: { zh: "高级信息", en: "Advanced info", fr: "Informations avancées" },
  curve: { zh: "曲线", en: "Curve", fr: "Courbe" },
  table: { zh: "表格", en: "Table", fr: "Tableau" },
  currentFrame: { zh: "当前帧", en: "Current frame", fr: "Image actuelle" },
  levels: { zh: "等值线数", en: "Levels", fr: "Niveaux" },
  slicePlane: { zh: "切片平面", en: "Slice plane", fr: "Plan de coupe" },
  clipVolume: { zh: "裁剪体", en: "Clip volume", fr: "Volume découpé" },
  ungenerated: { zh: "未生成的草稿", en: "Ungenerated draft", fr: "Brouillon non généré" },
  flipNormal: { zh: "翻转法向", en: "Flip normal", fr: "Inverser la normale" },
  seedPoints: { zh: "种子点数", en: "Seed points", fr: "Points de départ" },
  streamlineDensity: { zh: "流线密度", en: "Streamline density", fr: "Densité des lignes" },
  pickCenter: { zh: "在模型上拾取中心", en: "Pick center on model", fr: "Choisir le centre sur le modèle" },
  drawSeed: { zh: "在视图中绘制种子面", en: "Draw seed surface in viewport", fr: "Dessiner la surface de départ" },
} satisfies Record<string, LanguageTexts>;

export type ResultTextKey = keyof typeof TEXTS;

/** The panels' own texts in the interface language, placeholders "{name}" filled. */
export function useResultText(): (key: ResultTextKey, values?: Record<string, string | number>) => string {
  const language = appStore.ui.language;
  return useMemo(
    () => (key, values) => {
      let text = inLanguage(language, TEXTS[key]);
      for (const [name, value] of Object.entries(values ?? {})) text = text.replaceAll(`{${name}}`, String(value));
      return text;
    },
    [language],
  );
}

/** The job's workspace and its model, read by the panels. */
export function useDerivation(store: ProjectDetailStore, jobId: string): { workspace: DerivationWorkspace; model: WorkspaceModel } {
  const workspace = store.resultAnalysis.forJob(jobId);
  return { workspace, model: workspace.model };
}

/**
 * The text of a failed derivation: the failure's message or reason code,
 * else the latest revision's error when it failed; known tool texts read
 * as the dictionary's.
 */
export function failureText(model: WorkspaceModel, t: Translate): string | null {
  const failure = model.diagnostics.failure as Json;
  const latest = model.published.latestRevision;
  const raw: string | null = failure ? (failure.message ?? failure.reasonCode ?? null) : latest?.state === "FAILED" ? (latest.error_message ?? latest.reason_code ?? null) : null;
  if (!raw) return null;
  const missing = "field array not found:";
  const at = raw.indexOf(missing);
  if (at >= 0) return `${t("projectDetail.properties.outputQuantity")} ${raw.slice(at + missing.length).trim()} ${t("projectDetail.properties.missing")}`;
  if (raw.includes("no convergence residual data found in solver logs")) return t("projectDetail.properties.noConvergenceData");
  if (raw.includes("postprocess command not configured")) return t("projectDetail.properties.postprocessCommandNotConfigured");
  return raw;
}

export const FailureBox = observer(function FailureBox({ model }: { model: WorkspaceModel }) {
  const t = useT();
  const text = failureText(model, t);
  if (!text) return null;
  return (
    <div className="rounded-kor border border-danger/40 bg-danger/10 px-3 py-2 text-xs text-danger" role="alert" data-testid="derivation-failure">
      <div>{text}</div>
      {model.published.activeRevision && <div className="mt-1 text-ink-dim">{t("projectDetail.properties.derivedViewLastGoodPreserved")}</div>}
    </div>
  );
});

export function StopButton({ workspace, model }: { workspace: DerivationWorkspace; model: WorkspaceModel }) {
  const t = useT();
  if (!model.execution.canCancel) return null;
  return (
    <Button size="sm" variant="secondary" icon="stop_circle" data-testid="derivation-stop" onClick={() => void workspace.perform({ type: "derivation.cancel" })}>
      {t("projectDetail.properties.cancelDerivedViewGeneration")}
    </Button>
  );
}

/** The status text of a derivation state. */
export function derivationStatusText(state: string | null | undefined, t: Translate): string {
  switch (state) {
    case "available":
      return t("projectDetail.tree.status.postprocessAvailable");
    case "failed":
      return t("projectDetail.tree.status.postprocessFailed");
    case "missing":
      return t("projectDetail.properties.missing");
    case "partial":
      return t("projectDetail.properties.partialAvailable");
    case "no_data":
      return t("projectDetail.footer.noData");
    case "not_started":
    case null:
    case undefined:
    case "":
      return t("projectDetail.tree.status.postprocessNotStarted");
    default:
      return state;
  }
}

/** The local form of a time text, or the text itself when it is no valid date. */
export function localTime(text: unknown): string {
  if (typeof text !== "string" || !text) return "";
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleString();
}
