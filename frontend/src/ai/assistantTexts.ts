// The assistant's own messages (the fills of an empty answer, its errors and
// refusals, the local diagnosis; "local.assistant.") in the interface language
// of the moment they are made. The chat keeps them as made, like the model's
// answers.

import { inLanguage } from "../i18n/inLanguage";
import { interfaceLanguage } from "../i18n/interfaceLanguage";
import { localText, type LocalTextName } from "../i18n/localTexts";
import type { Values } from "../i18n/translate";

const say = (zh: string, en: string, fr: string): string => inLanguage(interfaceLanguage(), { zh, en, fr });

/** An assistant's text in the interface language. */
export const assistantText = (name: LocalTextName<"assistant">, values?: Values): string => localText(interfaceLanguage(), "assistant", name, values);
const text = assistantText;

export const AI_TEXT = {
  get timeoutFill() { return text("timeoutFill"); },
  get emptyFill() { return text("emptyFill"); },
  get cancelledFill() { return text("cancelledFill"); },
  get stoppedFill() { return text("stoppedFill"); },
  get diagnoseNeedsContext() { return text("diagnoseNeedsContext"); },
  get planNeedsContext() { return text("planNeedsContext"); },
  get notSent() { return text("notSent"); },
  get unstructured() { return text("unstructured"); },
  get forcedStop() { return text("forcedStop"); },
  get paramsLoading() { return text("paramsLoading"); },
  get suggestionsReady() { return text("suggestionsReady"); },
  get tooManyRounds() { return text("tooManyRounds"); },
  get noExplanation() { return text("noExplanation"); },
  get diagnoseLabel() { return text("diagnoseLabel"); },
  get planLabel() { return text("planLabel"); },
  get planTitle() { return text("planTitle"); },
  get noPlanItems() { return text("noPlanItems"); },
  get sourceSwitched() { return text("sourceSwitched"); },
  get applyFailed() { return text("applyFailed"); },
  timeout: (seconds: number) => text("timeout", { seconds }),
  failedFill: (message: string) => text("failedFill", { text: message }),
  toConfirm: (summary: string, blocker: string) => text("toConfirm", { summary, blocker }),
  planFailed: (error: string) => text("planFailed", { error }),
  planReady: (summary: string) => text("planReady", { summary }),
  // The local diagnosis.
  pending: (blocker: string) => text("pending", { blocker }),
  get readinessTitle() { return text("readinessTitle"); },
  get noFailure() { return text("noFailure"); },
  get reviewablePlan() { return text("reviewablePlan"); },
  get rootCauseTitle() { return text("rootCauseTitle"); },
  get nativeCrash() { return text("nativeCrash"); },
  get stackEvidence() { return text("stackEvidence"); },
  get nextStepsTitle() { return text("nextStepsTitle"); },
  get oneClickPlan() { return text("oneClickPlan"); },
  get nothingSafe() { return text("nothingSafe"); },
  meshEvidence: (tetras: string | null, motion: boolean) => text(tetras ? (motion ? "meshEvidenceTetrasMotion" : "meshEvidenceTetras") : motion ? "meshEvidenceMotion" : "meshEvidence", { tetras }),
  abnormalExit: (status: string) => text("abnormalExit", { status }),
  jobState: (status: string, reason: string | null, error: string | null) => (reason ? text("jobStateReason", { status, reason }) : error ? text("jobStateError", { status, error }) : text("jobState", { status })),
};


// The assistant service's texts, compared as written (Chinese) and shown through `serviceText`.
const SERVICE_TEXTS: Record<string, readonly [en: string, fr: string]> = {
  请求已取消: ["The request was cancelled", "La requête a été annulée"],
  "AI 任务超时，请重试": ["The AI task timed out; try again", "La tâche d’IA a expiré ; réessayez"],
  "AI 任务失败": ["The AI task failed", "La tâche d’IA a échoué"],
};

/** An error text of the assistant service in the interface language (any other text as given). */
export function serviceText(text: string): string {
  const other = SERVICE_TEXTS[text];
  return other ? say(text, other[0], other[1]) : text;
}

// The change plan's own texts (its checks' refusals, the executor's failures, the local plan's
// reasons and blockers): the plans write them in Chinese, as they are compared and sent back to
// the model; the plan card shows them through `planText`.
const PLAN_TEXTS: Record<string, readonly [en: string, fr: string]> = {
  无效的参数补丁: ["Invalid parameter patch", "Correctif de paramètres non valide"],
  "material patch 需要材料 id": ["A material patch needs a material id", "Un correctif de matériau demande un identifiant de matériau"],
  材料字段必须为有限数值: ["A material field must be a finite number", "Un champ de matériau doit être un nombre fini"],
  "模型维度必须为 2 或 3": ["The model dimension must be 2 or 3", "La dimension du modèle doit être 2 ou 3"],
  当前物理场不支持该维度: ["The current physics does not support this dimension", "La physique en cours ne prend pas en charge cette dimension"],
  请选择非空的命名几何区域: ["Choose a named geometry region that is not empty", "Choisissez une région géométrique nommée non vide"],
  命名几何区域与当前网格没有有效的几何映射: ["The named geometry region has no valid mapping to the current mesh", "La région géométrique nommée n’a pas de correspondance valide avec le maillage en cours"],
  命名几何区域包含未映射到当前网格的实体: ["The named geometry region holds entities not mapped to the current mesh", "La région géométrique nommée contient des entités sans correspondance dans le maillage en cours"],
  材料分配引用无效: ["The material assignment's reference is invalid", "La référence de l’affectation de matériau n’est pas valide"],
  "此激励需要多个作用域，请在属性面板中分别指定": ["This source needs several scopes: set each in the properties panel", "Cette source demande plusieurs portées : réglez chacune dans le panneau des propriétés"],
  "材料库为空，先创建默认材料": ["The material library is empty: a default material is created first", "La bibliothèque de matériaux est vide : un matériau par défaut est d’abord créé"],
  "未识别角色的区域先分配空气，避免空材料装配崩溃": ["A region of unknown role gets air first, so that assembly does not fail on an empty material", "Une région de rôle inconnu reçoit d’abord de l’air, pour que l’assemblage n’échoue pas sur un matériau vide"],
  "激励类型、幅值与命名选择集未知，未创建激励": ["The source's type, amplitude and named selection are unknown: no source was created", "Le type, l’amplitude et la sélection nommée de la source sont inconnus : aucune source n’a été créée"],
  "边界类型与命名选择集未知，未创建边界条件": ["The boundary's type and named selection are unknown: no boundary condition was created", "Le type et la sélection nommée de la limite sont inconnus : aucune condition aux limites n’a été créée"],
  应用当前可安全执行的优化建议: ["Apply the improvements that can safely be applied now", "Appliquer les améliorations applicables sans risque maintenant"],
  方案中没有网格设置: ["The plan has no mesh setting", "Le plan ne contient aucun réglage de maillage"],
  填入网格设置失败: ["Filling in the mesh settings failed", "Le remplissage des réglages de maillage a échoué"],
  方案中没有工程操作: ["The plan has no project operation", "Le plan ne contient aucune opération de projet"],
  方案中没有参数修改: ["The plan has no parameter change", "Le plan ne contient aucune modification de paramètre"],
  "仿真或网格来源已改变，请在当前仿真重新生成方案": ["The simulation or mesh source changed: make the plan again in the current simulation", "La simulation ou la source du maillage a changé : recréez le plan dans la simulation en cours"],
  没有可安全执行的优化项: ["Nothing can safely be improved", "Aucune amélioration n’est applicable sans risque"],
  方案缺少摘要: ["The plan has no summary", "Le plan n’a pas de résumé"],
  方案中没有可执行内容: ["The plan has nothing to apply", "Le plan ne contient rien d’applicable"],
};

const PLAN_PATTERNS: readonly [RegExp, (m: RegExpMatchArray) => readonly [string, string]][] = [
  [/^不支持的字段 (.+)$/u, (m) => [`Unsupported field ${m[1]}`, `Champ non pris en charge ${m[1]}`]],
  [/^未找到材料 id=(.+)$/u, (m) => [`No material with id=${m[1]}`, `Aucun matériau d’id=${m[1]}`]],
  [/^字段类型不匹配: (.+)$/u, (m) => [`Field type mismatch: ${m[1]}`, `Type de champ incompatible : ${m[1]}`]],
  [/^字段路径不存在: (.+)$/u, (m) => [`No such field path: ${m[1]}`, `Chemin de champ inexistant : ${m[1]}`]],
  [/^需要 (\S+) 层级的命名几何区域$/u, (m) => [`Needs a named geometry region of level ${m[1]}`, `Demande une région géométrique nommée de niveau ${m[1]}`]],
  [/^材料引用重复: (.+)$/u, (m) => [`Duplicate material reference: ${m[1]}`, `Référence de matériau en double : ${m[1]}`]],
  [/^当前迭代容差 (\S+) 过严，调试阶段改为 1e-8$/u, (m) => [`The iterative tolerance ${m[1]} is too tight: 1e-8 while debugging`, `La tolérance itérative ${m[1]} est trop stricte : 1e-8 pendant la mise au point`]],
  [/^区域名称匹配 (.+)$/u, (m) => [`The region's name matches: ${m[1]}`, `Le nom de la région correspond : ${m[1]}`]],
  [/^未识别角色的区域已先分配空气，请按铁芯\/线圈调整：(.+)$/u, (m) => [`Regions of unknown role got air first; change them to core or coil: ${m[1]}`, `Les régions de rôle inconnu ont d’abord reçu de l’air ; passez-les en noyau ou bobine : ${m[1]}`]],
];

/** A change plan's text in the interface language (a text the table does not know, such as the model's, as given). */
export function planText(text: string | undefined | null): string {
  const given = String(text ?? "");
  if (interfaceLanguage() === "zh") return given;
  const other = PLAN_TEXTS[given] ?? PLAN_PATTERNS.map(([pattern, make]) => given.match(pattern) && make(given.match(pattern)!)).find(Boolean);
  return other ? say(given, other[0], other[1]) : serviceText(given);
}
