import { afterEach, describe, expect, it } from "vitest";
import { setInterfaceLanguageSource } from "../i18n/interfaceLanguage";
import { AI_TEXT, planMessage, planText, serviceError, serviceText } from "./assistantTexts";
import { changePlanExecutor, type ChangePlan, type PlanHost } from "./plans";

afterEach(() => setInterfaceLanguageSource(() => "zh"));

describe("the assistant's own texts", () => {
  it.each([
    ["zh", "方案中没有网格设置", "方案中没有网格设置"],
    ["en", "方案中没有网格设置", "The plan has no mesh setting"],
    ["fr", "字段路径不存在: solver.time.step", "Chemin de champ inexistant : solver.time.step"],
    ["en", "区域名称匹配 Coil A", "The region's name matches: Coil A"],
    ["en", "AI 任务失败", "The AI task failed"],
    ["en", "Use copper for the coil", "Use copper for the coil"],
  ])("a plan text in %s: %s", (language, text, shown) => {
    setInterfaceLanguageSource(() => language);
    expect(planText(text)).toBe(shown);
  });

  it.each([
    ["en", () => AI_TEXT.meshEvidence("1200", true), "Evidence: the mesh was loaded (1200 tetrahedra), then the crash came while reading the motion settings"],
    ["fr", () => AI_TEXT.meshEvidence(null, true), "Indice : le maillage a été chargé, puis le plantage est survenu à la lecture des réglages de mouvement"],
    ["zh", () => AI_TEXT.meshEvidence("8", false), "证据：网格已载入（8 个四面体）"],
    ["en", () => AI_TEXT.meshEvidence("", false), "Evidence: the mesh was loaded"],
    ["en", () => AI_TEXT.jobState("failed", "E12", "ignored"), "Job status failed, reason code E12"],
    ["fr", () => AI_TEXT.jobState("failed", null, "boom"), "État du calcul failed : boom"],
    ["zh", () => AI_TEXT.jobState("failed", null, null), "作业状态 failed"],
    ["en", () => AI_TEXT.toConfirm("Plan", "the coil's turns"), "Plan\n\nTo confirm: the coil's turns"],
    ["fr", () => AI_TEXT.timeout(1), "La requête a expiré (1 s)"],
  ])("a message with values in %s: %s", (language, make, shown) => {
    setInterfaceLanguageSource(() => language);
    expect(make()).toBe(shown);
  });

  it("the plans' and the service's own texts are made in Chinese whatever the page's language, and shown in it", () => {
    setInterfaceLanguageSource(() => "en");
    const made = [planMessage("selectionLevel", { level: "boundary" }), planMessage("nothingSafe"), serviceError("deadline")];
    expect(made).toEqual(["需要 boundary 层级的命名几何区域", "没有可安全执行的优化项", "AI 任务超时，请重试"]);
    expect(made.map(planText)).toEqual(["Needs a named geometry region of level boundary", "Nothing can safely be improved", "The AI task timed out; try again"]);
    setInterfaceLanguageSource(() => "fr");
    expect([planText(made[0]), serviceText(made[2]), serviceText(made[1])]).toEqual(["Demande une région géométrique nommée de niveau boundary", "La tâche d’IA a expiré ; réessayez", "没有可安全执行的优化项"]);
  });

  it("a message is made in the language of its moment and keeps it", () => {
    setInterfaceLanguageSource(() => "fr");
    const made = AI_TEXT.failedFill(serviceText("请求已取消"));
    setInterfaceLanguageSource(() => "en");
    expect([made, AI_TEXT.failedFill("offline")]).toEqual(["(La requête a échoué : La requête a été annulée)", "(The request failed: offline)"]);
  });

  it("the executor's refusal of a plan made for another simulation is shown in English on the English page", async () => {
    const host = { getTarget: () => "sim-2" } as unknown as PlanHost;
    const outcome = await changePlanExecutor(host)({ target: "sim-1" } as ChangePlan, "all");
    setInterfaceLanguageSource(() => "en");
    expect(outcome.ok ? "" : planText(outcome.error)).toBe("The simulation or mesh source changed: make the plan again in the current simulation");
  });
});
