import { invoke } from "./bridge";
import type { LogLevel } from "./types";

// Fire and forget: a log line must never hold up or break the action that
// writes it.
export function frontendLog(level: LogLevel, message: string): void {
  invoke("write_log", { level, message }).catch(() => {});
}
