// A failure's text for the screen and the log: an Error thrown inside the page
// gives its message; a native rejection is already the text to show.
export function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
