import { flushPromises } from "@vue/test-utils";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "./fakeNative";

type Holder = typeof import("../../src/composables/useInstaller");

const AI_2024 = { year: "2024", version: "28.0", path: "C:\\Program Files\\Adobe\\Adobe Illustrator 2024" };
const AI_2025 = { year: "2025", version: "29.1", path: "C:\\Program Files\\Adobe\\Adobe Illustrator 2025" };
const NOT_FOUND = "Adobe Illustrator is not installed. Please install it from Adobe Creative Cloud.";
const SERVICE_DOWN = "Failed to fetch plugin data: Could not connect to server";

let native: FakeNative;
let holder: Holder;

beforeEach(async () => {
  native = new FakeNative();
  vi.resetModules();
  holder = await import("../../src/composables/useInstaller");
});

function installer() {
  return holder.useInstaller();
}

// A machine with two Illustrators; the plug-in status and latest version vary.
function machine(status: unknown, latest: { value: unknown } | { error: unknown }) {
  native.ok("detect_illustrator", [AI_2024, AI_2025]).ok("get_plugin_status", status);
  native.sequence("fetch_latest_version", [latest]);
}

const INIT_LOG = [
  "info: Initializing: detecting Illustrator and plugin status",
  "info: Detected 2 Illustrator installation(s)",
];

describe("initialize", () => {
  it("starts from DETECTING with empty values", () => {
    const h = installer();
    expect(h.state.value).toBe("DETECTING");
    expect(h.illustratorInfoList.value).toEqual([]);
    expect(h.pluginStatus.value).toBeNull();
    expect(h.latestVersion.value).toBeNull();
    expect(h.errorMessage.value).toBe("");
  });

  it.each([
    {
      name: "not installed",
      status: { installed: false, version: null },
      latest: { value: { version: "1.3.0", download_url: "https://d/p.zxp" } },
      state: "NOT_INSTALLED",
      log: ["info: Plugin status: installed=false, version=null", "info: Latest plugin version: 1.3.0", "info: State: NOT_INSTALLED"],
    },
    {
      name: "an older version installed",
      status: { installed: true, version: "1.2.0" },
      latest: { value: { version: "1.10.0", download_url: "https://d/p.zxp" } },
      state: "UPDATE_AVAILABLE",
      log: [
        "info: Plugin status: installed=true, version=1.2.0",
        "info: Latest plugin version: 1.10.0",
        "info: State: UPDATE_AVAILABLE (local=1.2.0, remote=1.10.0)",
      ],
    },
    {
      name: "the same version with fewer parts",
      status: { installed: true, version: "1.2.0" },
      latest: { value: { version: "1.2", download_url: "u" } },
      state: "INSTALLED",
      log: ["info: Plugin status: installed=true, version=1.2.0", "info: Latest plugin version: 1.2", "info: State: INSTALLED"],
    },
    {
      name: "a newer version installed than offered",
      status: { installed: true, version: "2.0.0" },
      latest: { value: { version: "1.99.99", download_url: "u" } },
      state: "INSTALLED",
      log: ["info: Plugin status: installed=true, version=2.0.0", "info: Latest plugin version: 1.99.99", "info: State: INSTALLED"],
    },
    {
      name: "the placeholder version",
      status: { installed: true, version: "unknown" },
      latest: { value: { version: "0.0.1", download_url: "u" } },
      state: "UPDATE_AVAILABLE",
      log: [
        "info: Plugin status: installed=true, version=unknown",
        "info: Latest plugin version: 0.0.1",
        "info: State: UPDATE_AVAILABLE (local=unknown, remote=0.0.1)",
      ],
    },
    {
      name: "installed without a version",
      status: { installed: true, version: null },
      latest: { value: { version: "9.0.0", download_url: "u" } },
      state: "INSTALLED",
      log: ["info: Plugin status: installed=true, version=null", "info: Latest plugin version: 9.0.0", "info: State: INSTALLED"],
    },
    {
      name: "installed with an empty version",
      status: { installed: true, version: "" },
      latest: { value: { version: "9.0.0", download_url: "u" } },
      state: "INSTALLED",
      log: ["info: Plugin status: installed=true, version=", "info: Latest plugin version: 9.0.0", "info: State: INSTALLED"],
    },
    {
      name: "installed, the service failing on the first run",
      status: { installed: true, version: "0.1.0" },
      latest: { error: SERVICE_DOWN },
      state: "INSTALLED",
      log: [
        "info: Plugin status: installed=true, version=0.1.0",
        `warn: Failed to fetch latest version (non-critical): ${SERVICE_DOWN}`,
        "info: State: INSTALLED",
      ],
    },
  ])("picks the state: $name", async ({ status, latest, state, log }) => {
    machine(status, latest);
    const h = installer();
    await h.initialize();
    expect(h.state.value).toBe(state);
    expect(native.commands()).toEqual(["detect_illustrator", "get_plugin_status", "fetch_latest_version"]);
    expect(native.calls.filter((c) => c.cmd !== "write_log").every((c) => Object.keys(c.args).length === 0)).toBe(true);
    expect(native.logs()).toEqual([...INIT_LOG, ...log]);
    expect(h.illustratorInfoList.value).toEqual([AI_2024, AI_2025]);
    expect(h.pluginStatus.value).toEqual(status);
    expect(h.errorMessage.value).toBe("");
  });

  it("keeps no latest version when the service fails on the first run", async () => {
    machine({ installed: false, version: null }, { error: SERVICE_DOWN });
    const h = installer();
    await h.initialize();
    expect(h.state.value).toBe("NOT_INSTALLED");
    expect(h.latestVersion.value).toBeNull();
    expect(native.logs().filter((l) => !l.startsWith("info:"))).toEqual([
      `warn: Failed to fetch latest version (non-critical): ${SERVICE_DOWN}`,
    ]);
  });

  it("still compares with the previous reply when the service fails on a retry", async () => {
    native.ok("detect_illustrator", [AI_2024, AI_2025]).ok("get_plugin_status", { installed: true, version: "1.2.0" });
    native.sequence("fetch_latest_version", [{ value: { version: "1.3.0", download_url: "u" } }, { error: SERVICE_DOWN }]);
    const h = installer();
    await h.initialize();
    expect(h.state.value).toBe("UPDATE_AVAILABLE");
    native.calls = [];
    await h.initialize();
    expect(h.state.value).toBe("UPDATE_AVAILABLE");
    expect(h.latestVersion.value).toEqual({ version: "1.3.0", download_url: "u" });
    expect(native.logs().slice(-2)).toEqual([
      `warn: Failed to fetch latest version (non-critical): ${SERVICE_DOWN}`,
      "info: State: UPDATE_AVAILABLE (local=1.2.0, remote=1.3.0)",
    ]);
  });

  it("asks one query at a time, each after the previous answer", async () => {
    native.hold("detect_illustrator").hold("get_plugin_status").hold("fetch_latest_version");
    const h = installer();
    const run = h.initialize();
    expect(h.state.value).toBe("DETECTING");
    expect(native.commands()).toEqual(["detect_illustrator"]);
    native.takePending("detect_illustrator").resolve([AI_2024]);
    await flushPromises();
    expect(h.illustratorInfoList.value).toEqual([AI_2024]);
    expect(native.commands()).toEqual(["detect_illustrator", "get_plugin_status"]);
    native.takePending("get_plugin_status").resolve({ installed: false, version: null });
    await flushPromises();
    expect(native.commands()).toEqual(["detect_illustrator", "get_plugin_status", "fetch_latest_version"]);
    expect(h.state.value).toBe("DETECTING");
    native.takePending("fetch_latest_version").resolve({ version: "1.0.0", download_url: "u" });
    await run;
    expect(h.state.value).toBe("NOT_INSTALLED");
  });

  it("ends in ERROR with the native text when no Illustrator is found, keeping the earlier values", async () => {
    native.sequence("detect_illustrator", [{ value: [AI_2024] }, { error: NOT_FOUND }]);
    native.ok("get_plugin_status", { installed: true, version: "1.0.0" }).ok("fetch_latest_version", { version: "1.0.0", download_url: "u" });
    const h = installer();
    await h.initialize();
    native.calls = [];
    await h.initialize();
    expect(h.state.value).toBe("ERROR");
    expect(h.errorMessage.value).toBe(NOT_FOUND);
    expect(native.commands()).toEqual(["detect_illustrator"]);
    expect(native.logs()).toEqual([
      "info: Initializing: detecting Illustrator and plugin status",
      `error: Initialization failed: ${NOT_FOUND}`,
    ]);
    expect(h.illustratorInfoList.value).toEqual([AI_2024]);
    expect(h.pluginStatus.value).toEqual({ installed: true, version: "1.0.0" });
    expect(h.latestVersion.value).toEqual({ version: "1.0.0", download_url: "u" });
  });

  it("keeps the new list but the old status when the status query fails", async () => {
    native.sequence("detect_illustrator", [{ value: [AI_2024] }, { value: [AI_2024, AI_2025] }]);
    native.sequence("get_plugin_status", [{ value: { installed: false, version: null } }, { error: "Could not determine APPDATA directory" }]);
    native.ok("fetch_latest_version", { version: "1.0.0", download_url: "u" });
    const h = installer();
    await h.initialize();
    await h.initialize();
    expect(h.state.value).toBe("ERROR");
    expect(h.errorMessage.value).toBe("Could not determine APPDATA directory");
    expect(h.illustratorInfoList.value).toEqual([AI_2024, AI_2025]);
    expect(h.pluginStatus.value).toEqual({ installed: false, version: null });
    expect(native.logs().at(-1)).toBe("error: Initialization failed: Could not determine APPDATA directory");
  });

  it("clears the error and returns to DETECTING when it starts again", async () => {
    native.fail("detect_illustrator", NOT_FOUND);
    const h = installer();
    await h.initialize();
    expect(h.state.value).toBe("ERROR");
    native.hold("detect_illustrator");
    void h.initialize();
    expect(h.state.value).toBe("DETECTING");
    expect(h.errorMessage.value).toBe("");
  });

  it.each([
    ["an Error raised within the page gives its message", "garbage", "Malformed reply to detect_illustrator"],
    ["a rejected number gives its text", JSON.stringify({ ok: false, error: 42 }), "42"],
    ["an empty rejection gives an empty text", JSON.stringify({ ok: false, error: "" }), ""],
  ])("error text: %s", async (_name, reply, text) => {
    native.raw("detect_illustrator", reply);
    const h = installer();
    await h.initialize();
    expect(h.state.value).toBe("ERROR");
    expect(h.errorMessage.value).toBe(text);
    expect(native.logs().at(-1)).toBe(`error: Initialization failed: ${text}`);
  });

  it("goes on when every log call fails", async () => {
    native.fail("write_log", "log refused");
    machine({ installed: false, version: null }, { value: { version: "1.0.0", download_url: "u" } });
    const h = installer();
    await h.initialize();
    await flushPromises();
    expect(h.state.value).toBe("NOT_INSTALLED");
  });
});

describe("install and uninstall", () => {
  async function ready(status: unknown, latest = { version: "1.3.0", download_url: "u" }) {
    machine(status, { value: latest });
    const h = installer();
    await h.initialize();
    native.calls = [];
    return h;
  }

  it.each(["install", "uninstall"] as const)("%s does nothing at all with an empty list", async (action) => {
    native.ok("detect_illustrator", []).ok("get_plugin_status", { installed: true, version: "1.0.0" }).ok("fetch_latest_version", {
      version: "1.0.0",
      download_url: "u",
    });
    const h = installer();
    await h.initialize();
    native.calls = [];
    await h[action]();
    expect(native.calls).toEqual([]);
    expect(h.state.value).toBe("INSTALLED");
  });

  it("installs: INSTALLING while waiting, then INSTALLED with the reply's version", async () => {
    const h = await ready({ installed: true, version: "1.2.0" });
    expect(h.state.value).toBe("UPDATE_AVAILABLE");
    native.hold("install_plugin");
    const run = h.install();
    expect(h.state.value).toBe("INSTALLING");
    native.takePending("install_plugin").resolve({ version: "1.4.0-rc" });
    await run;
    expect(h.state.value).toBe("INSTALLED");
    expect(h.pluginStatus.value).toEqual({ installed: true, version: "1.4.0-rc" });
    expect(h.latestVersion.value).toEqual({ version: "1.3.0", download_url: "u" });
    expect(native.calls.filter((c) => c.cmd === "install_plugin")).toEqual([{ cmd: "install_plugin", args: {} }]);
    expect(native.logs()).toEqual(["info: User initiated plugin install", "info: Plugin installed successfully: version=1.4.0-rc"]);
  });

  it("a failed install shows the native text in ERROR", async () => {
    const h = await ready({ installed: false, version: null });
    native.fail("install_plugin", SERVICE_DOWN);
    await h.install();
    expect(h.state.value).toBe("ERROR");
    expect(h.errorMessage.value).toBe(SERVICE_DOWN);
    expect(native.logs()).toEqual(["info: User initiated plugin install", `error: Plugin install failed: ${SERVICE_DOWN}`]);
  });

  it("install clears an earlier error at its start", async () => {
    const h = await ready({ installed: false, version: null });
    native.fail("install_plugin", "first");
    await h.install();
    native.hold("install_plugin");
    void h.install();
    expect(h.errorMessage.value).toBe("");
    expect(h.state.value).toBe("INSTALLING");
  });

  it("uninstalls: UNINSTALLING while waiting, then NOT_INSTALLED, the latest version kept", async () => {
    const h = await ready({ installed: true, version: "1.3.0" });
    native.hold("uninstall_plugin");
    const run = h.uninstall();
    expect(h.state.value).toBe("UNINSTALLING");
    native.takePending("uninstall_plugin").resolve(null);
    await run;
    expect(h.state.value).toBe("NOT_INSTALLED");
    expect(h.pluginStatus.value).toEqual({ installed: false, version: null });
    expect(h.latestVersion.value).toEqual({ version: "1.3.0", download_url: "u" });
    expect(native.commands()).toEqual(["uninstall_plugin"]);
    expect(native.logs()).toEqual(["info: User initiated plugin uninstall", "info: Plugin uninstalled successfully"]);
  });

  it("a failed uninstall shows the native text in ERROR", async () => {
    const h = await ready({ installed: true, version: "1.3.0" });
    native.fail("uninstall_plugin", "Failed to remove plugin directory: Permission denied (os error 13)");
    await h.uninstall();
    expect(h.state.value).toBe("ERROR");
    expect(h.errorMessage.value).toBe("Failed to remove plugin directory: Permission denied (os error 13)");
    expect(native.logs().at(-1)).toBe("error: Plugin uninstall failed: Failed to remove plugin directory: Permission denied (os error 13)");
  });
});

describe("launchIllustrator", () => {
  async function installed() {
    machine({ installed: true, version: "1.3.0" }, { value: { version: "1.3.0", download_url: "u" } });
    const h = installer();
    await h.initialize();
    native.calls = [];
    return h;
  }

  it("sends the path and leaves the state alone", async () => {
    const h = await installed();
    native.ok("launch_illustrator", null);
    await h.launchIllustrator(AI_2025.path);
    expect(native.calls.filter((c) => c.cmd === "launch_illustrator")).toEqual([{ cmd: "launch_illustrator", args: { path: AI_2025.path } }]);
    expect(h.state.value).toBe("INSTALLED");
    expect(native.logs()).toEqual([`info: Launching Illustrator: ${AI_2025.path}`, "info: Illustrator launch command sent"]);
  });

  it("a failed launch turns INSTALLED into ERROR, the words repeated in the log", async () => {
    const h = await installed();
    const text = "Failed to launch Illustrator: The system cannot find the file specified. (os error 2)";
    native.fail("launch_illustrator", text);
    await h.launchIllustrator(AI_2024.path);
    expect(h.state.value).toBe("ERROR");
    expect(h.errorMessage.value).toBe(text);
    expect(native.logs()).toEqual([`info: Launching Illustrator: ${AI_2024.path}`, `error: Failed to launch Illustrator: ${text}`]);
  });

  it("whichever call completes last decides the state", async () => {
    const h = await installed();
    native.hold("launch_illustrator").hold("uninstall_plugin");
    const launch = h.launchIllustrator(AI_2024.path);
    const uninstall = h.uninstall();
    native.takePending("uninstall_plugin").resolve(null);
    await uninstall;
    expect(h.state.value).toBe("NOT_INSTALLED");
    native.takePending("launch_illustrator").reject("Failed to launch Illustrator: gone");
    await launch;
    expect(h.state.value).toBe("ERROR");
    expect(h.errorMessage.value).toBe("Failed to launch Illustrator: gone");
  });
});

describe("useInstaller", () => {
  it("hands every caller the same read-only values", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    machine({ installed: false, version: null }, { value: { version: "1.0.0", download_url: "u" } });
    const a = installer();
    const b = installer();
    await a.initialize();
    expect(b.state.value).toBe("NOT_INSTALLED");
    expect(b.illustratorInfoList.value).toEqual([AI_2024, AI_2025]);
    (b.state as { value: string }).value = "ERROR";
    expect(a.state.value).toBe("NOT_INSTALLED");
    warn.mockRestore();
  });

  it("frontendLog sends write_log and ignores its failure", async () => {
    native.fail("write_log", "refused");
    holder.frontendLog("warn", "line\nwith break");
    await flushPromises();
    expect(native.calls).toEqual([{ cmd: "write_log", args: { level: "warn", message: "line\nwith break" } }]);
  });
});
