import { flushPromises, mount } from "@vue/test-utils";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "./fakeNative";

const HANDLE = { rid: 7, currentVersion: "0.0.54", version: "0.0.55", date: "2026-01-01T00:00:00Z", body: "notes", rawJson: {} };
const CHECK = "plugin:updater|check";
const DOWNLOAD = "plugin:updater|download_and_install";
const RESTART = "plugin:process|restart";

let native: FakeNative;

beforeEach(() => {
  native = new FakeNative();
  vi.resetModules();
});

async function panel() {
  const UpdateButton = (await import("../../src/components/UpdateButton.vue")).default;
  return mount(UpdateButton);
}

// The panel's items left to right as "classes|text", with a tooltip after "@".
function items(w: Awaited<ReturnType<typeof panel>>): string[] {
  return Array.from((w.element as HTMLElement).children).map((e) => {
    const title = e.getAttribute("title");
    return `${e.className}|${e.textContent}${title === null ? "" : `@${title}`}`;
  });
}

const CHECK_BUTTON = "update-btn|Check for updates@Check for updates";
const OFFER = ["update-status|v0.0.55 available", "update-btn update-btn-primary|Download & Install"];

async function offered() {
  native.ok(CHECK, HANDLE);
  const w = await panel();
  await w.get("button").trigger("click");
  await flushPromises();
  return w;
}

describe("checkForUpdate", () => {
  it("shows Checking... while it runs, then the offered version", async () => {
    native.hold(CHECK);
    const w = await panel();
    expect(w.classes()).toEqual(["update-section"]);
    expect(items(w)).toEqual([CHECK_BUTTON]);
    await w.get("button").trigger("click");
    expect(items(w)).toEqual(["update-status|Checking..."]);
    expect(native.calls.filter((c) => c.cmd === CHECK)).toEqual([{ cmd: CHECK, args: {} }]);
    native.takePending(CHECK).resolve(HANDLE);
    await flushPromises();
    expect(items(w)).toEqual(OFFER);
    expect(native.logs()).toEqual(["info: Checking for installer updates", "info: Installer update available: v0.0.55 (current_version=0.0.54)"]);
  });

  it("notes an up-to-date program and hides the note during the next check", async () => {
    native.hold(CHECK);
    const w = await panel();
    await w.get("button").trigger("click");
    native.takePending(CHECK).resolve(null);
    await flushPromises();
    expect(items(w)).toEqual([CHECK_BUTTON, "update-status|Already up to date"]);
    expect(native.logs().at(-1)).toBe("info: Installer is already up to date");
    await w.get("button").trigger("click");
    expect(items(w)).toEqual(["update-status|Checking..."]);
    native.takePending(CHECK).resolve(null);
    await flushPromises();
    expect(items(w)).toEqual([CHECK_BUTTON, "update-status|Already up to date"]);
  });

  it("shows any updater failure as Update check failed, with the same text in the log", async () => {
    native.hold(CHECK);
    const w = await panel();
    await w.get("button").trigger("click");
    native.takePending(CHECK).reject("Could not fetch a valid release JSON from the remote");
    await flushPromises();
    expect(items(w)).toEqual([CHECK_BUTTON, "update-status update-error|Update check failed@Update check failed"]);
    expect(native.logs()).toEqual(["info: Checking for installer updates", "error: Installer update check failed: Update check failed"]);
    // A new check clears the error at its start.
    await w.get("button").trigger("click");
    expect(items(w)).toEqual(["update-status|Checking..."]);
  });

  it("keeps the message of a failure raised within the page", async () => {
    native.raw(CHECK, "{broken");
    const w = await panel();
    await w.get("button").trigger("click");
    await flushPromises();
    expect(items(w)).toEqual([CHECK_BUTTON, `update-status update-error|Malformed reply to ${CHECK}@Malformed reply to ${CHECK}`]);
    expect(native.logs().at(-1)).toBe(`error: Installer update check failed: Malformed reply to ${CHECK}`);
  });
});

describe("installUpdate", () => {
  it("downloads with a fresh channel, shows the rounded percentage, then restarts", async () => {
    const w = await offered();
    native.hold(DOWNLOAD).ok(RESTART, null);
    native.calls = [];
    await w.get("button.update-btn-primary").trigger("click");
    expect(items(w)).toEqual(["update-status|Downloading... 0%"]);
    const call = native.takePending(DOWNLOAD);
    expect(Object.keys(call.args)).toEqual(["onEvent", "rid"]);
    expect(call.args.rid).toBe(7);
    expect(String(call.args.onEvent)).toMatch(/^__CHANNEL__:\d+$/);

    native.deliver(call.args.onEvent, 0, { event: "Started", data: { contentLength: 8 } });
    native.deliver(call.args.onEvent, 1, { event: "Progress", data: { chunkLength: 1 } });
    await flushPromises();
    expect(items(w)).toEqual(["update-status|Downloading... 13%"]);
    native.deliver(call.args.onEvent, 2, { event: "Progress", data: { chunkLength: 2 } });
    await flushPromises();
    expect(items(w)).toEqual(["update-status|Downloading... 38%"]);
    native.deliver(call.args.onEvent, 3, { event: "Progress", data: { chunkLength: 5 } });
    native.deliver(call.args.onEvent, 4, { event: "Finished" });
    await flushPromises();
    expect(items(w)).toEqual(["update-status|Downloading... 100%"]);

    call.resolve(null);
    await flushPromises();
    expect(native.commands()).toEqual([DOWNLOAD, RESTART]);
    expect(native.calls.find((c) => c.cmd === RESTART)!.args).toEqual({});
    expect(native.logs()).toEqual([
      "info: Downloading installer update v0.0.55",
      "info: Installer update download started, content_length=8",
      "info: Installer update downloaded and installed (8 bytes), relaunching",
    ]);
  });

  it("asks for the restart only once the relaunch line is written", async () => {
    const w = await offered();
    native.ok(DOWNLOAD, null).ok(RESTART, null).hold("write_log");
    await w.get("button.update-btn-primary").trigger("click");
    native.takePending("write_log").resolve(null); // "Downloading installer update v0.0.55"
    await flushPromises();
    const relaunching = native.takePending("write_log");
    expect(relaunching.args.message).toBe("Installer update downloaded and installed (0 bytes), relaunching");
    expect(native.commands()).toEqual([CHECK, DOWNLOAD]);
    relaunching.resolve(null);
    await flushPromises();
    expect(native.commands()).toEqual([CHECK, DOWNLOAD, RESTART]);
  });

  it("restarts even when the relaunch line is refused", async () => {
    const w = await offered();
    native.ok(DOWNLOAD, null).ok(RESTART, null).fail("write_log", "log refused");
    await w.get("button.update-btn-primary").trigger("click");
    await flushPromises();
    expect(native.commands()).toEqual([CHECK, DOWNLOAD, RESTART]);
  });

  it("stays at 0% when the length is not announced", async () => {
    const w = await offered();
    native.hold(DOWNLOAD).ok(RESTART, null);
    await w.get("button.update-btn-primary").trigger("click");
    const call = native.takePending(DOWNLOAD);
    native.deliver(call.args.onEvent, 0, { event: "Started", data: { contentLength: null } });
    for (let i = 1; i <= 3; i++) native.deliver(call.args.onEvent, i, { event: "Progress", data: { chunkLength: 4096 } });
    await flushPromises();
    expect(items(w)).toEqual(["update-status|Downloading... 0%"]);
    call.resolve(null);
    await flushPromises();
    expect(native.logs()).toContain("info: Installer update download started, content_length=0");
    expect(native.logs()).toContain("info: Installer update downloaded and installed (12288 bytes), relaunching");
  });

  it("goes past 100% when more bytes come than announced", async () => {
    const w = await offered();
    native.hold(DOWNLOAD);
    await w.get("button.update-btn-primary").trigger("click");
    const call = native.takePending(DOWNLOAD);
    native.deliver(call.args.onEvent, 0, { event: "Started", data: { contentLength: 100 } });
    native.deliver(call.args.onEvent, 1, { event: "Progress", data: { chunkLength: 80 } });
    native.deliver(call.args.onEvent, 2, { event: "Progress", data: { chunkLength: 70 } });
    await flushPromises();
    expect(items(w)).toEqual(["update-status|Downloading... 150%"]);
  });

  it("after a failure offers the download again, keeps the error during the next attempt and counts afresh", async () => {
    const w = await offered();
    native.hold(DOWNLOAD).ok(RESTART, null);
    native.calls = [];
    await w.get("button.update-btn-primary").trigger("click");
    const first = native.takePending(DOWNLOAD);
    native.deliver(first.args.onEvent, 0, { event: "Started", data: { contentLength: 1000 } });
    native.deliver(first.args.onEvent, 1, { event: "Progress", data: { chunkLength: 600 } });
    await flushPromises();
    expect(items(w)).toEqual(["update-status|Downloading... 60%"]);
    first.reject("invalid signature");
    await flushPromises();
    expect(items(w)).toEqual(["update-status update-error|invalid signature@invalid signature", ...OFFER]);

    await w.get("button.update-btn-primary").trigger("click");
    expect(items(w)).toEqual(["update-status update-error|invalid signature@invalid signature", "update-status|Downloading... 0%"]);
    const second = native.takePending(DOWNLOAD);
    expect(second.args.onEvent).not.toBe(first.args.onEvent);
    native.deliver(second.args.onEvent, 0, { event: "Started", data: { contentLength: 200 } });
    native.deliver(second.args.onEvent, 1, { event: "Progress", data: { chunkLength: 50 } });
    await flushPromises();
    expect(items(w)).toEqual(["update-status update-error|invalid signature@invalid signature", "update-status|Downloading... 25%"]);
    second.resolve(null);
    await flushPromises();
    expect(native.logs()).toEqual([
      "info: Downloading installer update v0.0.55",
      "info: Installer update download started, content_length=1000",
      "error: Installer update download/install failed: invalid signature",
      "info: Downloading installer update v0.0.55",
      "info: Installer update download started, content_length=200",
      "info: Installer update downloaded and installed (50 bytes), relaunching",
    ]);
    expect(native.commands()).toEqual([DOWNLOAD, DOWNLOAD, RESTART]);
  });

  it("treats a failed restart like a failed download", async () => {
    const w = await offered();
    native.ok(DOWNLOAD, null).fail(RESTART, "Command plugin:process|restart not allowed by ACL");
    await w.get("button.update-btn-primary").trigger("click");
    await flushPromises();
    expect(items(w)).toEqual([
      "update-status update-error|Command plugin:process|restart not allowed by ACL@Command plugin:process|restart not allowed by ACL",
      ...OFFER,
    ]);
    expect(native.logs().at(-1)).toBe("error: Installer update download/install failed: Command plugin:process|restart not allowed by ACL");
  });
});
