import { describe, expect, test } from "vitest";
import { translate } from "../i18n/translate";
import { assemblyNodeNames, compareNames, displayName } from "./displayNames";

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values as never);

describe("display names", () => {
  test.each([
    ["a real name, trimmed", "  Stator core ", 3, "Stator core"],
    ["Body 7 takes the dictionary text with its own number", "Body 7", 3, "Body 7"],
    ["body12 without a blank", "body12", 3, "Body 12"],
    ["a bare number", "42", 3, "Body 42"],
    ["the STEP translator's name takes the position", "Open CASCADE STEP translator 7.8 1", 3, "Body 3"],
    ["an empty name takes the position", "", 5, "Body 5"],
  ])("%s", (_name, name, index, shown) => expect(displayName(name, "body", index, en)).toBe(shown));

  test("a generated body name under a numerically named part with one child takes the part's number; kinds count apart", () => {
    const names = assemblyNodeNames(
      {
        doc: { kind: "document", name: "Open CASCADE STEP translator 7.8", children: ["p"] },
        p: { kind: "part_instance", name: "17", parent_id: "doc", children: ["b"] },
        b: { kind: "body_instance", name: "Body 1", parent_id: "p", children: ["f"] },
        f: { kind: "cad_face", name: "", parent_id: "b", children: [] },
      },
      en,
    );
    expect([...names.values()]).toEqual(["Model 1", "Body 17", "Body 17", "Face 1"]);
  });

  test("names sort numerically and without case", () => {
    expect(["Body 10", "body 9", "Body 1"].sort(compareNames)).toEqual(["Body 1", "body 9", "Body 10"]);
  });
});
