import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, test } from "vitest";
import { ApiError, errorText, TimeoutError } from "../api/client";
import { setInterfaceLanguageSource } from "../i18n/interfaceLanguage";
import { chineseLocalText, localText, localTextNames } from "../i18n/localTexts";
import { MESH_NOT_READY_MESSAGE } from "../stores/authoringStore";
import { checkText } from "./checkTexts";

describe("the checks' messages in the interface language", () => {
  test("every fixed Chinese message of the checks, a value's own checks, the engine's, the mesh request's and the store's refusals has its English and French form", () => {
    const here = dirname(fileURLToPath(import.meta.url));
    const files = ["authoringChecks.ts", "assignmentValues.ts", "commandEngine.ts", "meshGeneration.ts", "../stores/projectDetailStore.ts", "../stores/authoringStore.ts", "../stores/projectsStore.ts", "../api/client.ts"];
    const source = files.map((file) => readFileSync(join(here, file), "utf8")).join("\n");
    const messages = [...source.matchAll(/"([^"`\n]*[\u4e00-\u9fff][^"`\n]*)"/gu)].map((m) => m[1]);
    expect(messages.length).toBeGreaterThan(50);
    const missing = messages.filter((m) => checkText(m, "en") === m || checkText(m, "fr") === m || /[\u4e00-\u9fff]/u.test(checkText(m, "en")));
    // The kind words of the unsupported-feature message are read through its pattern.
    expect(missing.filter((m) => !["边界条件", "激励源", "端口", "外部电路"].includes(m))).toEqual([]);
  });

  test.each([
    ["网格域 2（网格区域 #7）尚未分配材料", "Mesh domain 2 (mesh region #7) has no material yet"],
    ["运动域 3, 4 已由前一项 Motion 控制", "Motion domains 3, 4 are already moved by an earlier motion"],
    ["加速度和总力需要 3 个方向分量；原标量值不能自动推断方向", "Acceleration and total force need 3 direction components; a former scalar value does not give the direction"],
    ["当前问题类型和维度不支持边界条件 Robin", "The problem type and dimension do not support the boundary condition Robin"],
    ["direct 作用域至少需要一个成员", "A direct scope needs at least one member"],
    ["边界表达式仅支持时间变量 t，不支持变量 f", "The expression takes the time variable t only, not the variable f"],
    ["未找到材料 copper", "Material copper not found"],
    ["a backend text", "a backend text"],
  ])("%s reads %s in English, and stays as written in Chinese", (message, english) => {
    expect(checkText(message, "en")).toBe(english);
    expect(checkText(message, "zh")).toBe(message);
  });

  test("every text with values is found from its Chinese form with the values in place, in English and French", () => {
    const valued = localTextNames("check").filter((name) => chineseLocalText("check", name).includes("{"));
    expect(valued.length).toBeGreaterThan(0);
    for (const name of valued) {
      const values = Object.fromEntries([...chineseLocalText("check", name).matchAll(/\{(\w+)\}/gu)].map((m, i) => [m[1], String(7 + i)]));
      const chinese = localText("zh", "check", name, values);
      for (const language of ["en", "fr"]) expect(checkText(chinese, language), `${name} ${language}`).toBe(localText(language, "check", name, values));
    }
  });

  describe("a store's message made on an English page", () => {
    afterEach(() => setInterfaceLanguageSource(() => "zh"));

    test("the store's refusal and a failure of its own read in English; a backend's text stays as it came", () => {
      setInterfaceLanguageSource(() => "en");
      expect(errorText(new Error(MESH_NOT_READY_MESSAGE))).toBe("Set up a usable calculation mesh before editing materials, physics conditions or result controls");
      expect(errorText(new TimeoutError())).toBe("The request timed out");
      expect(errorText(new ApiError("conflict", 409, "请等待集合保存完成 (backend)"))).toBe("请等待集合保存完成 (backend)");
      setInterfaceLanguageSource(() => "fr");
      expect(errorText(new Error("保存失败"))).toBe("L’enregistrement a échoué");
    });
  });
});
