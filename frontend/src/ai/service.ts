// A chat request run as a background task of the backend's AI relay: start
// it, then one status read every 500 ms until it ends, is cancelled or its
// deadline passes.
import { ApiError } from "../api/client";
import { getChatTask, startChatTask } from "../api/routes";
import { serviceError } from "./assistantTexts";

type Json = any;

export const CHAT_TASK_DEADLINE_MS = 120_000;
export const SELF_TEST_DEADLINE_MS = 60_000;
export const CHAT_TASK_POLL_MS = 500;
export const CANCELLED_TEXT = serviceError("cancelled");
export const DEADLINE_TEXT = serviceError("deadline");

export interface ChatRequest {
  mode: "chat" | "recommend" | "diagnose" | "suggest";
  messages: Json[];
  tools?: Json[];
  tool_choice?: "auto";
  response_format?: { type: "json_object" };
  max_tokens?: number;
}

/** Waits `ms`, or rejects at once when the signal aborts. */
function pause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new Error(CANCELLED_TEXT));
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(new Error(CANCELLED_TEXT));
    };
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

export async function runChatTask(request: ChatRequest, signal?: AbortSignal, deadlineMs = CHAT_TASK_DEADLINE_MS): Promise<{ body: Json }> {
  const end = Date.now() + deadlineMs;
  const aborted = () => signal?.aborted === true;
  const guard = async <T>(run: () => Promise<T>): Promise<T> => {
    try {
      return await run();
    } catch (error) {
      if (aborted()) throw new Error(CANCELLED_TEXT);
      throw error;
    }
  };
  const started = await guard(() => startChatTask(request, signal));
  const taskId = started?.task_id;
  if (!taskId) throw new ApiError(serviceError("failed"), 502, serviceError("failed"));
  for (;;) {
    if (aborted()) throw new Error(CANCELLED_TEXT);
    const left = end - Date.now();
    if (left <= 0) throw new Error(DEADLINE_TEXT);
    await pause(Math.min(CHAT_TASK_POLL_MS, left), signal);
    if (Date.now() >= end) throw new Error(DEADLINE_TEXT);
    const state = await guard(() => getChatTask(taskId, signal));
    if (state?.status === "done") return { body: state.body };
    if (state?.status === "error") {
      const text = state.error || serviceError("failed");
      throw new ApiError(text, 502, text);
    }
  }
}
