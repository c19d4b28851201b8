import { describe, expect, test } from "vitest";
import { compareJson, jobDiagnosticDocument, redact, redactText } from "./jobDiagnostic";

describe("redaction", () => {
  test("secret members by whole word, texts with secrets, user folders and circular references", () => {
    const loop: Record<string, unknown> = { name: "loop" };
    loop.self = loop;
    const shared = { a: 1 };
    expect(
      redact({
        session_id: "s",
        sessionId: "kept",
        X_Auth_Token: "t",
        tokens: "kept too",
        nested: [{ Password: "p" }, "token: abc", "see C:\\Users\\ada\\kor\\run.log", "/home/ada/kor/run.log"],
        url: "/api/artifacts/a?signature=xyz&view=1&token=q",
        header: 'cookie="a=b; c=d" and session-token=123',
        loop,
        twice: [shared, shared],
      }),
    ).toEqual({
      session_id: "<REDACTED>",
      sessionId: "kept",
      X_Auth_Token: "<REDACTED>",
      tokens: "kept too",
      nested: [{ Password: "<REDACTED>" }, "token=<REDACTED>", "see %USERPROFILE%\\kor\\run.log", "$HOME/kor/run.log"],
      url: "/api/artifacts/a?signature=<REDACTED>&view=1&token=<REDACTED>",
      header: "cookie=<REDACTED> and session-token=<REDACTED>",
      loop: { name: "loop", self: "<CIRCULAR>" },
      twice: [{ a: 1 }, { a: 1 }],
    });
    expect(redactText("Authorization: Bearer abc, password = 'x y'")).toBe("Authorization=<REDACTED>, password=<REDACTED>");
  });

  test("the diagnostic document counts the view's parts and is redacted whole", () => {
    const doc = jobDiagnosticDocument({
      projectId: "p1",
      job: { job_id: "j1", status: "DONE" },
      view: { status: "DONE", operations: [{}, {}], active_result_set: { fields: [{ renderable: true, role: "physical" }, { renderable: false, role: "mask" }] }, derivation: { latest_revision: { state: "FAILED" } }, token: "x" },
      selectedTreeItem: { id: "job-j1" },
      frontendState: { selectedJobId: "j1" },
      now: new Date("2026-01-02T03:04:05Z"),
    });
    expect(doc.summary).toEqual({
      project_id: "p1",
      job_id: "j1",
      displayed_status: "DONE",
      job_view_available: true,
      job_view_status: "DONE",
      legacy: false,
      operation_count: 2,
      active_result_set: true,
      fields: { total: 2, renderable_true: 1, renderable_false: 1, internal_role: 1 },
      active_derivation_state: null,
      latest_derivation_state: "FAILED",
    });
    expect([doc.schema, doc.captured_at, doc.job_view.token]).toEqual(["ombrelix.job_diagnostic/v1", "2026-01-02T03:04:05.000Z", "<REDACTED>"]);
  });
});

describe("solver input comparison", () => {
  test("an external a = 1 against a job input with a = 1 and b = [2]: one addition at $.b", () => {
    expect(compareJson({ a: 1 }, { a: 1, b: [2] })).toEqual([{ path: "$.b", kind: "added", after: [2] }]);
  });

  test("sorted members, quoted keys, list elements, removals and changes", () => {
    expect(compareJson({ z: 1, "my key": { x: [1, 2, 3] }, k: { a: 1 } }, { z: 2, "my key": { x: [1, 5] }, k: [1], n: null })).toEqual([
      { path: "$.k", kind: "changed", before: { a: 1 }, after: [1] },
      { path: '$["my key"].x[1]', kind: "changed", before: 2, after: 5 },
      { path: '$["my key"].x[2]', kind: "removed", before: 3 },
      { path: "$.n", kind: "added", after: null },
      { path: "$.z", kind: "changed", before: 1, after: 2 },
    ]);
    expect(compareJson({ a: { b: "x" } }, { a: { b: "x" } })).toEqual([]);
  });
});
