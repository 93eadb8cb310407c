import { invoke } from "./bridge";
import type { LogLevel } from "./types";

// A log line must never break the action that writes it, and most callers go
// on without waiting. The promise settles once the native side has written
// (or refused) the line, for the one caller that ends the program next and
// would otherwise lose it.
export function frontendLog(level: LogLevel, message: string): Promise<void> {
  return invoke("write_log", { level, message }).then(
    () => undefined,
    () => undefined,
  );
}
