import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "./fakeNative";

let native: FakeNative;
let bridge: typeof import("../../src/bridge");

beforeEach(async () => {
  native = new FakeNative();
  vi.resetModules();
  bridge = await import("../../src/bridge");
});

describe("invoke", () => {
  it("resolves with the envelope's value and posts the command with its arguments", async () => {
    native.ok("get_plugin_status", { installed: true, version: "1.2.0" });
    await expect(bridge.invoke("get_plugin_status", { extra: 1 })).resolves.toEqual({ installed: true, version: "1.2.0" });
    expect(native.calls).toEqual([{ cmd: "get_plugin_status", args: { extra: 1 } }]);
  });

  it("sends an empty argument object when none is given", async () => {
    native.ok("detect_illustrator", []);
    await bridge.invoke("detect_illustrator");
    expect(native.calls[0]).toEqual({ cmd: "detect_illustrator", args: {} });
  });

  it.each([
    ["a plain text", "Failed to launch Illustrator: No such file or directory (os error 2)"],
    ["an object", { code: 7 }],
    ["the empty text", ""],
  ])("rejects with the error value itself when it is %s, never an Error", async (_name, error) => {
    native.fail("launch_illustrator", error);
    const failure = await bridge.invoke("launch_illustrator", { path: "C:\\x" }).catch((e: unknown) => e);
    expect(failure).not.toBeInstanceOf(Error);
    expect(failure).toEqual(error);
  });

  it("rejects with an Error when the reply is no envelope", async () => {
    window.webkit!.messageHandlers!.brelvix!.postMessage = async () => "not json";
    await expect(bridge.invoke("get_plugin_status")).rejects.toThrow("Malformed reply to get_plugin_status");
    window.webkit!.messageHandlers!.brelvix!.postMessage = async () => JSON.stringify({ value: 1 });
    await expect(bridge.invoke("get_plugin_status")).rejects.toBeInstanceOf(Error);
  });

  it("rejects with an Error when there is no native side", async () => {
    window.webkit = undefined;
    await expect(bridge.invoke("detect_illustrator")).rejects.toThrow("The native command channel is not available");
  });

  it("posts calls in the order they are made, before anyone waits", () => {
    void bridge.invoke("write_log", { level: "info", message: "one" });
    void bridge.invoke("write_log", { level: "info", message: "two" });
    bridge.invoke("detect_illustrator").catch(() => {});
    expect(native.calls.map((c) => c.args.message ?? c.cmd)).toEqual(["one", "two", "detect_illustrator"]);
  });
});

describe("Channel", () => {
  it("goes out as its reference text and is registered under a fresh id", async () => {
    const a = new bridge.Channel<number>();
    const b = new bridge.Channel<number>();
    expect(a.id).not.toBe(b.id);
    expect(window.__brelvix_channels![a.id]).toBe(a);
    native.ok("plugin:updater|download_and_install", null);
    await bridge.invoke("plugin:updater|download_and_install", { onEvent: b, rid: 4 });
    expect(native.calls[0].args).toEqual({ onEvent: `__CHANNEL__:${b.id}`, rid: 4 });
  });

  it("hands messages over in index order, holding back early ones and dropping repeats", () => {
    const seen: string[] = [];
    const channel = new bridge.Channel<string>((m) => seen.push(m));
    native.deliver(channel.toJSON(), 2, "c");
    native.deliver(channel.toJSON(), 1, "b");
    expect(seen).toEqual([]);
    native.deliver(channel.toJSON(), 0, "a");
    expect(seen).toEqual(["a", "b", "c"]);
    native.deliver(channel.toJSON(), 1, "b again");
    native.deliver(channel.toJSON(), 3, "d");
    expect(seen).toEqual(["a", "b", "c", "d"]);
  });

  it("keeps delivering after a handler throws, and ignores unknown channels", () => {
    const seen: number[] = [];
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const channel = new bridge.Channel<number>((m) => {
      seen.push(m);
      if (m === 0) throw new Error("boom");
    });
    native.deliver(channel.toJSON(), 1, 1);
    native.deliver(channel.toJSON(), 0, 0);
    expect(seen).toEqual([0, 1]);
    expect(error).toHaveBeenCalledOnce();
    expect(() => window.__brelvix_deliver!(9999, 0, "x")).not.toThrow();
    error.mockRestore();
  });

  it("delivers to an onmessage assigned after creation", () => {
    const channel = new bridge.Channel<{ event: string }>();
    const seen: string[] = [];
    channel.onmessage = (m) => seen.push(m.event);
    native.deliver(channel.toJSON(), 0, { event: "Finished" });
    expect(seen).toEqual(["Finished"]);
  });
});
