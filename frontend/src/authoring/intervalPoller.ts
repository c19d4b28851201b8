// A poller whose ticks never overlap: the next tick waits the interval after
// the previous one ended; "stop" or a run of failed ticks ends it.

export interface IntervalPollerOptions {
  tick: () => Promise<unknown>;
  /** Read before every wait. */
  intervalMs: number | (() => number);
  immediate?: boolean;
  maxRetries?: number;
  onRetriesExhausted?: (error: unknown) => void;
  onTimerChange?: (timer: ReturnType<typeof setTimeout> | null) => void;
}

export interface IntervalPoller {
  start: () => void;
  stop: () => void;
}

export function createIntervalPoller(options: IntervalPollerOptions): IntervalPoller {
  let cycle = 0;
  let running = false;
  let inFlight = false;
  let failures = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const interval = () => (typeof options.intervalMs === "function" ? options.intervalMs() : options.intervalMs);
  const setTimer = (next: ReturnType<typeof setTimeout> | null) => {
    timer = next;
    options.onTimerChange?.(next);
  };
  const clear = () => {
    if (timer !== null) {
      clearTimeout(timer);
      setTimer(null);
    }
  };
  const schedule = (own: number) => {
    if (!running || own !== cycle) return;
    setTimer(setTimeout(() => void tick(own), interval()));
  };
  const stop = () => {
    running = false;
    cycle += 1;
    clear();
  };
  async function tick(own: number): Promise<void> {
    if (timer !== null) setTimer(null);
    if (!running || own !== cycle) return;
    // A tick of an older cycle is still out: this one waits an interval instead of overlapping it.
    if (inFlight) return schedule(own);
    inFlight = true;
    let answer: unknown;
    let failed = false;
    let error: unknown;
    try {
      answer = await options.tick();
    } catch (e) {
      failed = true;
      error = e;
    } finally {
      inFlight = false;
    }
    if (!running || own !== cycle) return;
    if (failed) {
      failures += 1;
      if (options.maxRetries !== undefined && failures >= options.maxRetries) {
        stop();
        options.onRetriesExhausted?.(error);
        return;
      }
    } else {
      failures = 0;
      if (answer === "stop") return stop();
    }
    schedule(own);
  }
  return {
    start() {
      stop();
      running = true;
      failures = 0;
      const own = cycle;
      if (options.immediate) void tick(own);
      else schedule(own);
    },
    stop,
  };
}
