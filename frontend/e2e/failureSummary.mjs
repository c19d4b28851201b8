// A reporter for node's test runner that lists the failed tests at the end
// of a run: each test's path (file, suites, test) with the first lines of
// its error. A suite's failed hook or a test file that ended early shows its
// own error; a suite that failed only through its tests is not listed again.
//   node --test --test-reporter=tap --test-reporter-destination=stdout \
//     --test-reporter=./e2e/failureSummary.mjs --test-reporter-destination=<file> e2e/
import { relative } from "node:path";

const ERROR_LINES = 24;

/** The error's text: the failure's cause when the runner wrapped it, with a dead file's exit code or signal. */
function errorText(error) {
  if (!error) return "(no error given)";
  const cause = error.cause ?? error;
  let text = cause instanceof Error ? cause.message || String(cause) : String(cause);
  if (error.failureType === "cancelledByParent") text += " (see the failure of its suite or file below)";
  if (error.exitCode !== undefined || error.signal !== undefined) text += ` (exit code ${error.exitCode ?? "none"}, signal ${error.signal ?? "none"})`;
  const lines = text.split("\n");
  return lines.length > ERROR_LINES ? [...lines.slice(0, ERROR_LINES), `... (${lines.length - ERROR_LINES} more lines in the test's output above)`].join("\n") : text;
}

export default async function* failureSummary(source) {
  const path = [];
  const failures = [];
  for await (const event of source) {
    if (event.type === "test:start") {
      path.length = event.data.nesting;
      path[event.data.nesting] = event.data.name;
    } else if (event.type === "test:fail") {
      const { name, nesting, details, file } = event.data;
      if (details?.error?.failureType === "subtestsFailed") continue;
      // A test file that ended early is named by its path.
      const shown = file ? relative(process.cwd(), file) : "";
      const where = name === file ? [shown] : [shown, ...path.slice(0, nesting), name].filter(Boolean);
      failures.push(`- ${where.join(" > ")}\n${errorText(details?.error).replace(/^(?=.)/gm, "    ")}`);
    }
  }
  yield failures.length ? `the failed tests and their errors (${failures.length}):\n${failures.join("\n")}\n` : "";
}
