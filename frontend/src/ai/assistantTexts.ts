// The assistant's own messages (the fills of an empty answer, its errors and
// refusals, the local diagnosis; "local.assistant.") in the interface language
// of the moment they are made. The chat keeps them as made, like the model's
// answers.

import { interfaceLanguage } from "../i18n/interfaceLanguage";
import { chineseLocalText, localText, localTextNameOfChinese, localTextNames, type LocalTextName } from "../i18n/localTexts";
import type { Values } from "../i18n/translate";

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


/** An error text of the assistant service, in Chinese as its callers compare it. */
export const serviceError = (name: LocalTextName<"assistantService">): string => chineseLocalText("assistantService", name);

/** An error text of the assistant service in the interface language (any other text as given). */
export function serviceText(text: string): string {
  const name = localTextNameOfChinese("assistantService", text);
  return name ? localText(interfaceLanguage(), "assistantService", name) : text;
}

type PlanTextName = LocalTextName<"assistantPlan">;

/**
 * A change plan's own text (a check's refusal, the executor's failure, the
 * local plan's reason or blocker) in Chinese: the plans compare these and send
 * them back to the model; the plan card shows them through `planText`.
 */
export const planMessage = (name: PlanTextName, values?: Values): string => localText("zh", "assistantPlan", name, values);

let planPatterns: readonly [RegExp, PlanTextName, string][] | null = null;

/** The plan texts with a value, as patterns over their Chinese form: the value's placeholder matches any text. */
function patterns(): readonly [RegExp, PlanTextName, string][] {
  planPatterns ??= localTextNames("assistantPlan").flatMap((name) => {
    const [before, placeholder, after] = chineseLocalText("assistantPlan", name).split(/\{(\w+)\}/);
    if (placeholder === undefined) return [];
    const escape = (part: string) => part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    return [[new RegExp(`^${escape(before)}(.+)${escape(after)}$`, "u"), name, placeholder] as const];
  });
  return planPatterns;
}

/** A change plan's text in the interface language (a text the table does not know, such as the model's, as given). */
export function planText(text: string | undefined | null): string {
  const given = String(text ?? "");
  const language = interfaceLanguage();
  if (language === "zh") return given;
  const name = localTextNameOfChinese("assistantPlan", given);
  if (name) return localText(language, "assistantPlan", name);
  for (const [pattern, patterned, placeholder] of patterns()) {
    const match = given.match(pattern);
    if (match) return localText(language, "assistantPlan", patterned, { [placeholder]: match[1] });
  }
  return serviceText(given);
}
