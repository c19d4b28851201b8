import { afterEach, describe, expect, test, vi } from "vitest";
import { createIntervalPoller } from "./intervalPoller";
import { isPolledJobStatus, jobSummary } from "./jobSummary";
import { parseNumberList, scanAxisValues, scanPointCount, scanPointName, scanPointValues, scanTargetCandidates, scanTargetKey } from "./scanPoints";

afterEach(() => vi.useRealTimers());

describe("createIntervalPoller", () => {
  test("ticks never overlap: the next one waits the interval after the previous answer; 'stop' ends it", async () => {
    vi.useFakeTimers();
    let release!: () => void;
    let ticks = 0;
    const poller = createIntervalPoller({
      intervalMs: 100,
      tick: () => {
        ticks += 1;
        return ticks === 1 ? new Promise<void>((r) => (release = r)) : Promise.resolve(ticks === 3 ? "stop" : undefined);
      },
    });
    poller.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(ticks).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(ticks).toBe(1);
    release();
    await vi.advanceTimersByTimeAsync(99);
    expect(ticks).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(ticks).toBe(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(ticks).toBe(3);
  });

  test("failures up to the retry limit call onRetriesExhausted once and stop; a success resets the count", async () => {
    vi.useFakeTimers();
    const answers = [false, false, true, false, false, false, true];
    let calls = 0;
    const exhausted = vi.fn();
    const poller = createIntervalPoller({
      intervalMs: 10,
      immediate: true,
      maxRetries: 3,
      onRetriesExhausted: exhausted,
      tick: async () => {
        if (!answers[calls++]) throw new Error(`tick ${calls}`);
      },
    });
    poller.start();
    await vi.advanceTimersByTimeAsync(1000);
    expect([calls, exhausted.mock.calls.length, (exhausted.mock.calls[0][0] as Error).message]).toEqual([6, 1, "tick 6"]);
  });

  test("a restart ignores the answer of the old cycle; stop clears the timer", async () => {
    vi.useFakeTimers();
    const releases: (() => void)[] = [];
    let ticks = 0;
    const timers: unknown[] = [];
    const poller = createIntervalPoller({
      intervalMs: () => 50,
      immediate: true,
      onTimerChange: (t) => timers.push(t),
      tick: () => {
        ticks += 1;
        return new Promise<void>((r) => releases.push(r));
      },
    });
    poller.start();
    expect(ticks).toBe(1);
    poller.start(); // the first tick is still in flight: the new cycle waits an interval instead
    releases[0]();
    await vi.advanceTimersByTimeAsync(49);
    // The old answer scheduled nothing of its own.
    expect(ticks).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(ticks).toBe(2);
    releases[1]();
    await vi.advanceTimersByTimeAsync(0);
    expect(timers[timers.length - 1]).not.toBeNull();
    poller.stop();
    expect(timers[timers.length - 1]).toBeNull();
    await vi.advanceTimersByTimeAsync(500);
    expect(ticks).toBe(2);
  });
});

describe("job summaries", () => {
  const attempt = (state: string, extra: Record<string, unknown> = {}) => ({ state, started_at: `${state}-start`, finished_at: `${state}-end`, ...extra });
  test.each([
    [
      "a queued job with its place",
      { job: { id: "j1", name: "run 1", created_at: "t0" }, status: "QUEUED", queue_position: 2, operations: [], active_result_set: null },
      { job_id: "j1", name: "run 1", status: "QUEUED", queue_position: 2, created_at: "t0", started_at: null, finished_at: null, progress: 0, reason_code: null, return_code: null, last_log_lines: [], degraded: false },
    ],
    [
      "a failed publication gives the error and reason of its last attempt",
      {
        job: { id: "j2" },
        status: "FAILED",
        operations: [
          { kind: "SOLVE", attempts: [attempt("SUCCEEDED", { degraded: true, return_code: 0 })] },
          { kind: "PUBLISH_RESULT", attempts: [attempt("FAILED", { error_message: "no canonical result", reason_code: "TOOL_FAILED", return_code: 3 })] },
          { kind: "DERIVE", attempts: [attempt("SUCCEEDED")] },
        ],
      },
      { job_id: "j2", status: "FAILED", started_at: "SUCCEEDED-start", finished_at: "FAILED-end", progress: 0, error: "no canonical result", reason_code: "TOOL_FAILED", return_code: 3, degraded: true },
    ],
    ["a running job halfway", { job: { job_id: "j3" }, status: "RUNNING", operations: [{ kind: "SOLVE", attempts: [{ state: "RUNNING", started_at: "s" }] }] }, { job_id: "j3", progress: 0.5, started_at: "s", finished_at: null }],
    ["a done job without result set", { job: { id: "j4" }, status: "DONE" }, { job_id: "j4", progress: 1, name: null }],
  ])("%s", (_, view, expected) => {
    expect(jobSummary(view)).toMatchObject(expected);
  });

  test("a status outside the vocabulary keeps the poller going; finished ones stop it", () => {
    expect(["QUEUED", "POSTPROCESSING", "PAUSED", "", "DONE", "failed", "CANCELLED"].map(isPolledJobStatus)).toEqual([true, true, true, true, false, false, false]);
  });
});

describe("scan arithmetic", () => {
  test("axis values: ranges, increments and their refusals", () => {
    const range = scanAxisValues({ sampling: { kind: "range", start: 0, end: 1, step: 0.1 } });
    expect([range.length, range[10], range[3]]).toEqual([11, 1, 0.3]);
    expect(scanAxisValues({ sampling: { kind: "range", start: 0, end: 1, step: 0 } })).toEqual([]);
    expect(scanAxisValues({ sampling: { kind: "range", start: 0, end: 1e6, step: 1 } })).toEqual([]);
    expect(scanAxisValues({ sampling: { kind: "range", start: Number.NaN, end: 1, step: 1 } })).toEqual([]);
    expect(scanAxisValues({ sampling: { kind: "increments", start: 1, increments: [0.1, 0.2] } })).toEqual([1, 1.1, 1.3]);
    expect(scanAxisValues({ sampling: { kind: "increments", start: 1, increments: [1, "x"] } })).toEqual([]);
    expect(scanAxisValues({ values: [4, 5] })).toEqual([4, 5]);
  });

  test("a grid of 2 x 3 values has 6 points, the last axis fastest; rows mode reads rows; names list the targets", () => {
    const scan = { axes: [{ target: { id: "air", property: "eps_r" }, values: [1, 2] }, { target: { kind: "frequency", property: "value" }, values: [10, 20, 30] }] };
    expect([scanPointCount(scan), scanPointValues(scan, 4)]).toEqual([6, [2, 20]]);
    expect(scanPointName("Scan point", scan, 4, 6)).toBe("Scan point 5/6 · air.eps_r=2, frequency.value=20");
    expect(scanPointCount({ ...scan, axes: [{ sampling: { kind: "range", start: 0, end: 1, step: 0 } }] })).toBe(0);
    const rows = { mode: "rows", axes: scan.axes, rows: [[1, 10], [2, 30]] };
    expect([scanPointCount(rows), scanPointValues(rows, 1), scanPointValues(rows, 5)]).toEqual([2, [2, 30], []]);
  });

  test("number lists split at blanks, commas and semicolons, full-width ones too", () => {
    expect(parseNumberList("1, 2；3，4")).toEqual([1, 2, 3, 4]);
    expect(parseNumberList("   ")).toEqual([]);
    expect(() => parseNumberList("1, x")).toThrow("Every entry must be a finite number");
  });

  test("scan targets: material properties, assignment values and components, global parameters and a constant frequency", () => {
    const params = {
      model: { problem_type: "es", dimension: 2, unit: "mm" },
      materials: [{ id: "air", name: "Air", properties: { eps_r: 1, sigma: "x" } }],
      assignments: {
        boundaries: [{ id: "b1", name: "", feature: "Dirichlet", properties: { v_type: "complex", value: 10, phase: 30 } }],
        sources: [{ id: "s1", name: "Magnet", feature: "PermanentMagnet", properties: { value: [1, Number.NaN, 3] } }],
        motions: [{ id: "m1", name: "Rotor", axis: "translation_x", properties: { reference_point: 0.5, increment: 2 } }],
      },
      global_parameters: [{ id: "g1", name: "gap", unit: "mm", expression: "2.5" }, { id: "g2", name: "n", expression: "a*2" }],
      solver: { frequency: { kind: "constant", value: 50 } },
    };
    expect(scanTargetCandidates(params).map((c) => [c.label, c.value, scanTargetKey(c.target)])).toEqual([
      ["Air · eps_r [1]", 1, '["material","air","eps_r",null]'],
      ["b1 · value [V]", 10, '["boundary","b1","value",null]'],
      ["Magnet · value [A/m] [0]", 1, '["source","s1","value",0]'],
      ["Magnet · value [A/m] [2]", 3, '["source","s1","value",2]'],
      ["Rotor · increment [mm]", 2, '["motion","m1","increment",null]'],
      ["Rotor · reference_point [mm]", 0.5, '["motion","m1","reference_point",null]'],
      ["gap (mm)", 2.5, '["global_parameter","g1","expression",null]'],
      ["n", 0, '["global_parameter","g2","expression",null]'],
      ["Frequency · value [Hz]", 50, '["frequency","","value",null]'],
    ]);
  });
});
