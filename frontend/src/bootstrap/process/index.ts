// The shell's process plugin for the page: exit and relaunch of the program.
// Loaded on demand by the full update, never part of the main module.
import { invokeCommand } from "../shell";

/** Ends the program with the given exit code. */
export function exit(code = 0): Promise<void> {
  return invokeCommand<void>("plugin:process|exit", { code });
}

/** Restarts the program. */
export function relaunch(): Promise<void> {
  return invokeCommand<void>("plugin:process|restart");
}
