import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { appStore } from "../stores/appStore";
import { SYSTEM_POLL_MS, StatusFooter, formatMegabytes, meterBars } from "./StatusFooter";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  appStore.ui.setLanguage("zh");
});

describe("status footer", () => {
  test.each([
    [100, [12, 12, 12, 12, 12, 12, 12, 12]],
    [25, [12, 12, 2, 2, 2, 2, 2, 2]],
    [50, [12, 12, 12, 12, 4, 4, 4, 4]],
    [0, [2, 2, 2, 2, 2, 2, 2, 2]],
    [Number.NaN, [2, 2, 2, 2, 2, 2, 2, 2]],
  ])("meter at %s%%", (percent, bars) => expect(meterBars(percent)).toEqual(bars));

  test.each([
    [512.4, "512 MB"],
    [1023, "1023 MB"],
    [1024, "1.0 GB"],
    [16384, "16.0 GB"],
  ])("%s MB reads %s", (mb, text) => expect(formatMegabytes(mb)).toBe(text));

  test("one request per 2.5 s while shown, none after unmount; a failure reads disconnected", async () => {
    vi.useFakeTimers();
    appStore.ui.setLanguage("en");
    const answers = [
      () => new Response(JSON.stringify({ cpu_percent: 30, memory_used_mb: 2048, memory_total_mb: 8192, version: " 1.2.0 " })),
      () => Promise.reject(new TypeError("Failed to fetch")),
    ];
    const fetchMock = vi.fn(async () => answers[Math.min(fetchMock.mock.calls.length - 1, 1)]());
    vi.stubGlobal("fetch", fetchMock);
    const view = render(<StatusFooter />);
    expect(screen.getByTestId("engine-state").textContent).toBe("Connecting...");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId("engine-state").textContent).toBe("Local engine connected");
    expect(screen.getByTestId("status-footer").textContent).toContain("2.0 GB / 8.0 GB");
    expect(screen.getByTestId("status-footer").textContent).toContain("Version 1.2.0");
    await act(() => vi.advanceTimersByTimeAsync(SYSTEM_POLL_MS));
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId("engine-state").textContent).toBe("Local engine disconnected");
    await act(() => vi.advanceTimersByTimeAsync(SYSTEM_POLL_MS * 2));
    expect(fetchMock).toHaveBeenCalledTimes(4);
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(SYSTEM_POLL_MS * 4));
    expect(fetchMock).toHaveBeenCalledTimes(4);
  });
});
