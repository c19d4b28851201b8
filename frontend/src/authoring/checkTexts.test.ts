import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";
import { checkText } from "./checkTexts";

describe("the checks' messages in the interface language", () => {
  test("every fixed Chinese message the checks and a value's own checks write has its English and French form", () => {
    const here = dirname(fileURLToPath(import.meta.url));
    const source = ["authoringChecks.ts", "assignmentValues.ts"].map((file) => readFileSync(join(here, file), "utf8")).join("\n");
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
    ["a backend text", "a backend text"],
  ])("%s reads %s in English, and stays as written in Chinese", (message, english) => {
    expect(checkText(message, "en")).toBe(english);
    expect(checkText(message, "zh")).toBe(message);
  });
});
