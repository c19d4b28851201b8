import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setAppConfig } from "./config";
import { actionTrail, clickTarget, installGlobalErrorCapture, recordAction, REPORT_BYTE_LIMIT, reportClientError } from "./errorCapture";

const fetchMock = vi.fn();
let uninstall: () => void;

beforeEach(() => {
  vi.stubGlobal("fetch", fetchMock);
  fetchMock.mockImplementation(async () => new Response("{}", { status: 202 }));
  uninstall = installGlobalErrorCapture();
});

afterEach(() => {
  uninstall();
  fetchMock.mockReset();
  vi.unstubAllGlobals();
  setAppConfig(undefined);
});

describe("action trail", () => {
  test("keeps the last 20 entries", () => {
    for (let i = 1; i <= 21; i++) recordAction(`button: b${i}`);
    const trail = actionTrail();
    expect(trail).toHaveLength(20);
    expect(trail[0].target).toBe("button: b2");
    expect(trail[19].target).toBe("button: b21");
  });

  test.each([
    ['<button aria-label="Save" title="t">x</button>', "button: Save"],
    ['<a href="#" title="Home">x</a>', "a: Home"],
    ['<div role="treeitem" data-testid="node-1"></div>', "div: node-1"],
    ["<button>  Run study  </button>", "button: Run study"],
    ["<button></button>", "button: "],
    ["<span>plain</span>", null],
  ])("%s", (html, expected) => {
    const host = document.createElement("div");
    host.innerHTML = html;
    document.body.append(host);
    expect(clickTarget(host.firstElementChild)).toBe(expected);
    host.remove();
  });

  test("a click on a control is recorded; the label is cut to 120 characters", () => {
    const button = document.createElement("button");
    button.textContent = "x".repeat(300);
    document.body.append(button);
    button.click();
    const last = actionTrail().at(-1)!;
    expect(last.target).toBe(`button: ${"x".repeat(120)}`);
    button.remove();
  });
});

describe("client error reports", () => {
  test("the report is completed, sent as keep-alive and returned as pretty JSON", () => {
    setAppConfig({ baseUrl: "http://127.0.0.1:5100", sessionToken: "secret-token" });
    const text = reportClientError({ message: "boom", stack: "at x", component: "ErrorBoundary", component_stack: "in App" });
    const report = JSON.parse(text);
    expect(report).toMatchObject({ message: "boom", stack: "at x", component: "ErrorBoundary", component_stack: "in App", url: "/" });
    expect(text).toContain('\n  "message"');
    expect(Array.isArray(report.actions)).toBe(true);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("http://127.0.0.1:5100/api/client-errors");
    expect(init.keepalive).toBe(true);
    expect(init.body).not.toContain("secret-token");
    expect(text).not.toContain("secret-token");
  });

  test("a long stack and component stack are cut so the body stays under 60 KiB", () => {
    for (let i = 0; i < 20; i++) recordAction(`button: ${"y".repeat(120)}`);
    const text = reportClientError({ message: "m", stack: "s".repeat(200_000), component: "ErrorBoundary", component_stack: "c".repeat(90_000) });
    const body = fetchMock.mock.calls[0][1].body as string;
    expect(new TextEncoder().encode(body).length).toBeLessThanOrEqual(REPORT_BYTE_LIMIT);
    const report = JSON.parse(text);
    expect(report.stack.endsWith("...(truncated)")).toBe(true);
    expect(report.actions).toHaveLength(20);
    expect(report.message).toBe("m");
  });

  test("a failing send is swallowed", async () => {
    fetchMock.mockImplementation(() => Promise.reject(new TypeError("offline")));
    expect(() => reportClientError({ message: "m" })).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
  });

  test("window errors and unhandled rejections are reported", async () => {
    window.dispatchEvent(new ErrorEvent("error", { message: "", filename: "main.js", lineno: 3, colno: 7 }));
    const first = JSON.parse(fetchMock.mock.calls[0][1].body);
    expect(first).toMatchObject({ message: "Unknown window error", component: "window.error", component_stack: "main.js:3:7" });
    const event = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.defineProperty(event, "reason", { value: "plain reason" });
    window.dispatchEvent(event);
    const second = JSON.parse(fetchMock.mock.calls[1][1].body);
    expect(second).toMatchObject({ message: "plain reason", component: "unhandledrejection" });
  });
});
