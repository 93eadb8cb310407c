// Reads one dot-separated part the way parseInt does: leading white space, an
// optional sign, then the digits; anything after them is ignored. No digits
// (and minus zero) read as 0.
function readPart(part: string): number {
  return Number.parseInt(part, 10) || 0;
}

export function isNewerVersion(candidate: string, current: string): boolean {
  const a = candidate.split(".").map(readPart);
  const b = current.split(".").map(readPart);
  const length = Math.max(a.length, b.length);
  for (let i = 0; i < length; i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}
