// The assistant's own messages (the fills of an empty answer, its errors and
// refusals, the local diagnosis) in the interface language of the moment they
// are made. The chat keeps them as made, like the model's answers.

import { inLanguage } from "../i18n/inLanguage";
import { interfaceLanguage } from "../i18n/interfaceLanguage";

const say = (zh: string, en: string, fr: string): string => inLanguage(interfaceLanguage(), { zh, en, fr });

export const AI_TEXT = {
  get timeoutFill() { return say("（请求超时，请重试）", "(The request timed out; try again)", "(La requête a expiré ; réessayez)"); },
  get emptyFill() { return say("（AI 未返回内容，请重试）", "(The AI returned nothing; try again)", "(L’IA n’a rien renvoyé ; réessayez)"); },
  get cancelledFill() { return say("（已取消）", "(Cancelled)", "(Annulé)"); },
  get stoppedFill() { return say("（已停止）", "(Stopped)", "(Arrêté)"); },
  get diagnoseNeedsContext() { return say("诊断作业需要读取当前工程上下文，请先在 AI 设置中允许工程上下文。", "Diagnosing the job needs the project's context: allow the project context in the AI settings first.", "Le diagnostic du calcul demande le contexte du projet : autorisez-le d’abord dans les réglages de l’IA."); },
  get planNeedsContext() { return say("生成可执行优化方案需要读取当前工程上下文，请先在 AI 设置中允许工程上下文。", "Making an applicable improvement plan needs the project's context: allow the project context in the AI settings first.", "Un plan d’amélioration applicable demande le contexte du projet : autorisez-le d’abord dans les réglages de l’IA."); },
  get notSent() { return say("未上传工程上下文，本轮未执行工程分析或参数修改。", "The project context was not sent: this turn analysed nothing and changed no parameter.", "Le contexte du projet n’a pas été envoyé : ce tour n’a rien analysé ni modifié."); },
  get unstructured() { return say("AI 未生成结构化可执行方案，请重试或补充必要的物理信息。", "The AI made no structured applicable plan: try again or add the physical information it needs.", "L’IA n’a pas produit de plan structuré applicable : réessayez ou ajoutez les informations physiques nécessaires."); },
  timeout: (seconds: number) => say(`请求超时（${seconds} 秒）`, `The request timed out (${seconds} s)`, `La requête a expiré (${seconds} s)`),
  failedFill: (text: string) => say(`（请求失败：${text}）`, `(The request failed: ${text})`, `(La requête a échoué : ${text})`),
  get forcedStop() { return say("上一次请求未结束，已强制停止后重试", "The previous request had not ended: it was stopped to retry", "La requête précédente n’était pas finie : elle a été arrêtée pour réessayer"); },
  get paramsLoading() { return say("工程参数尚未加载完成，请稍后重试。", "The project's parameters are still loading; try again shortly.", "Les paramètres du projet sont encore en chargement ; réessayez dans un instant."); },
  get suggestionsReady() { return say("已生成建议，请查看下方卡片。", "Suggestions made: see the cards below.", "Suggestions créées : voyez les cartes ci-dessous."); },
  get tooManyRounds() { return say("（工具调用轮次过多或已中断，请重试）", "(Too many tool rounds, or interrupted; try again)", "(Trop de tours d’outils, ou interrompu ; réessayez)"); },
  get noExplanation() { return say("（AI 未返回说明）", "(The AI returned no explanation)", "(L’IA n’a renvoyé aucune explication)"); },
  get diagnoseLabel() { return say("诊断作业", "Diagnose the job", "Diagnostiquer le calcul"); },
  get planLabel() { return say("生成优化方案", "Make an improvement plan", "Créer un plan d’amélioration"); },
  toConfirm: (summary: string, blocker: string) => say(`${summary}\n\n需要确认：${blocker}`, `${summary}\n\nTo confirm: ${blocker}`, `${summary}\n\nÀ confirmer : ${blocker}`),
  planFailed: (error: string) => say(`（优化方案生成失败：${error}）`, `(Making the improvement plan failed: ${error})`, `(La création du plan d’amélioration a échoué : ${error})`),
  get planTitle() { return say("工程优化方案", "Project improvement plan", "Plan d’amélioration du projet"); },
  planReady: (summary: string) => say(`${summary}。已生成可执行方案，请审阅后接受全部建议。`, `${summary}. An applicable plan is ready: review it, then accept the suggestions.`, `${summary}. Un plan applicable est prêt : relisez-le, puis acceptez les suggestions.`),
  get noPlanItems() { return say("（AI 未生成可执行优化项，请补充优化目标）", "(The AI made no applicable improvement: add an improvement goal)", "(L’IA n’a produit aucune amélioration applicable : précisez l’objectif)"); },
  get sourceSwitched() { return say("已切换仿真或网格来源，原请求已停止", "The simulation or mesh source changed: the request was stopped", "La simulation ou la source du maillage a changé : la requête a été arrêtée"); },
  get applyFailed() { return say("应用方案失败", "Applying the plan failed", "L’application du plan a échoué"); },
  // The local diagnosis.
  get readinessTitle() { return say("## 求解前就绪性检查", "## Readiness before solving", "## Préparation avant le calcul"); },
  get noFailure() { return say("当前没有作业失败记录，无法断言失败原因。", "There is no failed job on record, so no cause of failure can be stated.", "Aucun calcul en échec n’est enregistré : aucune cause d’échec ne peut être affirmée."); },
  get reviewablePlan() { return say("已生成可审阅的修复方案。", "A repair plan is ready for review.", "Un plan de réparation est prêt à relire."); },
  pending: (blocker: string) => say(`待确认：${blocker}`, `To confirm: ${blocker}`, `À confirmer : ${blocker}`),
  get rootCauseTitle() { return say("## 首要根因（证据支持）", "## Main root cause (supported by evidence)", "## Cause principale (appuyée par les faits)"); },
  get nativeCrash() { return say("求解器原生崩溃（3221226505 / 0xC0000409 / STATUS_STACK_BUFFER_OVERRUN）", "The solver crashed natively (3221226505 / 0xC0000409 / STATUS_STACK_BUFFER_OVERRUN)", "Le solveur a planté nativement (3221226505 / 0xC0000409 / STATUS_STACK_BUFFER_OVERRUN)"); },
  meshEvidence: (tetras: string | null, motion: boolean) =>
    say(
      `证据：网格已载入${tetras ? `（${tetras} 个四面体）` : ""}${motion ? "，随后读取运动设置时崩溃" : ""}`,
      `Evidence: the mesh was loaded${tetras ? ` (${tetras} tetrahedra)` : ""}${motion ? ", then the crash came while reading the motion settings" : ""}`,
      `Indice : le maillage a été chargé${tetras ? ` (${tetras} tétraèdres)` : ""}${motion ? ", puis le plantage est survenu à la lecture des réglages de mouvement" : ""}`,
    ),
  get stackEvidence() { return say("证据：进程以栈溢出退出码结束", "Evidence: the process ended with the stack overflow exit code", "Indice : le processus s’est terminé avec le code de débordement de pile"); },
  abnormalExit: (status: string) => say(`求解器异常退出（exit status ${status}）`, `The solver exited abnormally (exit status ${status})`, `Le solveur s’est arrêté anormalement (exit status ${status})`),
  jobState: (status: string, reason: string | null, error: string | null) =>
    say(
      `作业状态 ${status}${reason ? `，原因码 ${reason}` : error ? `：${error}` : ""}`,
      `Job status ${status}${reason ? `, reason code ${reason}` : error ? `: ${error}` : ""}`,
      `État du calcul ${status}${reason ? `, code de cause ${reason}` : error ? ` : ${error}` : ""}`,
    ),
  get nextStepsTitle() { return say("## 后续操作", "## Next steps", "## Étapes suivantes"); },
  get oneClickPlan() { return say("已生成可一键接受的修复方案；激励和边界仍未知的部分保留为待确认项。", "A repair plan to accept in one click is ready; what is still unknown about sources and boundaries stays to confirm.", "Un plan de réparation à accepter en un clic est prêt ; ce qui reste inconnu des sources et des limites reste à confirmer."); },
  get nothingSafe() { return say("当前没有可安全自动执行的修复项。", "There is no repair that can safely be applied automatically.", "Aucune réparation ne peut être appliquée automatiquement sans risque."); },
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
