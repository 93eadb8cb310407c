import { describe, expect, it } from "vitest";
import { isNewerVersion } from "../../src/composables/useInstaller";

describe("isNewerVersion", () => {
  it.each([
    // candidate, current, newer
    ["1.2", "1.2.0", false],
    ["1.2.0", "1.2", false],
    ["1.10", "1.9", true],
    ["1.9", "1.10", false],
    ["2", "1.99.99", true],
    ["1.99.99", "2", false],
    ["1.0.1", "unknown", true],
    ["0.0.1", "unknown", true],
    ["0", "unknown", false],
    ["3", "3-beta", false],
    ["3.1", "3-beta", true],
    ["4", " 4", false],
    ["5", " 4", true],
    ["0", "-0", false],
    ["0.1", "-0", true],
    ["0", "-1", true],
    ["1", "", true],
    ["", "", false],
    ["", "0.0", false],
    ["1..2", "1.0.1", true],
    ["1.2.3", "1.2.3", false],
    ["9007199254740993", "9007199254740992", false],
    ["1.2.3", "1.2.4", false],
  ])("%j against %j gives %s", (candidate, current, newer) => {
    expect(isNewerVersion(candidate, current)).toBe(newer);
  });
});
