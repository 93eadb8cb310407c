import { flushPromises, mount } from "@vue/test-utils";
import { beforeEach, describe, expect, it, vi } from "vitest";
import ActionButtons from "../../src/components/ActionButtons.vue";
import StatusText from "../../src/components/StatusText.vue";
import { InstallerState } from "../../src/composables/useInstaller";
import { FakeNative } from "./fakeNative";

const AI = (year: string, n: number) => ({ year, version: `${n}.0`, path: `C:\\Adobe\\Illustrator ${year} #${n}` });
const THREE = [AI("2023", 27), AI("2025", 29), AI("2024", 28)];
const LATEST = { version: "1.3.0", download_url: "https://d/p.zxp" };

describe("StatusText", () => {
  it.each([
    { state: "DETECTING", pluginVersion: "", latest: LATEST, status: "Detecting Illustrator...", sub: null },
    { state: "NOT_INSTALLED", pluginVersion: "", latest: LATEST, status: "Brelvix Plugin is not installed", sub: "Latest version: 1.3.0" },
    { state: "NOT_INSTALLED", pluginVersion: "", latest: null, status: "Brelvix Plugin is not installed", sub: null },
    { state: "INSTALLING", pluginVersion: "", latest: LATEST, status: "Installing plugin...", sub: null },
    { state: "INSTALLED", pluginVersion: "1.3.0", latest: LATEST, status: "Plugin installed \u2014 you're up to date", sub: "Version 1.3.0" },
    { state: "INSTALLED", pluginVersion: "", latest: LATEST, status: "Plugin installed \u2014 you're up to date", sub: null },
    { state: "UPDATE_AVAILABLE", pluginVersion: "1.2.0", latest: LATEST, status: "Update available: 1.3.0", sub: "Current version: 1.2.0" },
    { state: "UPDATE_AVAILABLE", pluginVersion: "", latest: LATEST, status: "Update available: 1.3.0", sub: null },
    { state: "UNINSTALLING", pluginVersion: "1.3.0", latest: LATEST, status: "Uninstalling...", sub: null },
    { state: "ERROR", pluginVersion: "1.3.0", latest: LATEST, status: "Could not determine APPDATA directory", sub: null },
  ])("$state (version '$pluginVersion', latest $latest.version) shows '$status' / $sub", ({ state, pluginVersion, latest, status, sub }) => {
    const w = mount(StatusText, {
      props: { state: state as InstallerState, pluginVersion, latestVersion: latest, errorMessage: "Could not determine APPDATA directory" },
    });
    expect(w.classes()).toEqual(["status-container"]);
    const line = w.get("p.status-text");
    expect(line.text()).toBe(status);
    expect(line.classes().includes("error")).toBe(state === "ERROR");
    const second = w.findAll("p.sub-text");
    expect(second.map((p) => p.text())).toEqual(sub === null ? [] : [sub]);
  });

  it("uses the em dash with a blank on each side and the ASCII apostrophe", () => {
    const w = mount(StatusText, { props: { state: InstallerState.INSTALLED, pluginVersion: "", latestVersion: null, errorMessage: "" } });
    expect(w.get("p.status-text").element.textContent).toBe("Plugin installed \u2014 you're up to date");
  });

  it("shows an empty error text as an empty red line", () => {
    const w = mount(StatusText, { props: { state: InstallerState.ERROR, pluginVersion: "", latestVersion: null, errorMessage: "" } });
    expect(w.get("p.status-text.error").element.textContent).toBe("");
  });
});

// Each button as "classes|text|disabled", spinners as "(spinner classes)" before the text.
function describeButtons(w: ReturnType<typeof mount>): string[] {
  return w.findAll("button").map((b) => {
    const spinner = b.find("span");
    const mark = spinner.exists() ? `(${spinner.classes().join(" ")})` : "";
    return `${b.classes().join(" ")}|${mark}${b.text()}|${b.attributes("disabled") !== undefined ? "disabled" : "enabled"}`;
  });
}

describe("ActionButtons", () => {
  it.each([
    { state: "NOT_INSTALLED", buttons: ["btn btn-primary|Install to Illustrator|enabled"] },
    { state: "INSTALLING", buttons: ["btn btn-primary|(spinner)Installing to Illustrator...|disabled"] },
    {
      state: "INSTALLED",
      buttons: [
        "btn btn-primary|Launch Illustrator 2023|enabled",
        "btn btn-primary|Launch Illustrator 2025|enabled",
        "btn btn-primary|Launch Illustrator 2024|enabled",
        "btn btn-outline|Uninstall from Illustrator|enabled",
      ],
    },
    {
      state: "UPDATE_AVAILABLE",
      buttons: [
        "btn btn-primary|Update to 1.3.0|enabled",
        "btn btn-outline|Launch Illustrator 2023|enabled",
        "btn btn-outline|Launch Illustrator 2025|enabled",
        "btn btn-outline|Launch Illustrator 2024|enabled",
        "btn btn-outline|Uninstall from Illustrator|enabled",
      ],
    },
    {
      state: "UNINSTALLING",
      buttons: [
        "btn btn-outline|Launch Illustrator 2023|disabled",
        "btn btn-outline|Launch Illustrator 2025|disabled",
        "btn btn-outline|Launch Illustrator 2024|disabled",
        "btn btn-outline|(spinner spinner-dark)Uninstalling from Illustrator...|disabled",
      ],
    },
    { state: "ERROR", buttons: ["btn btn-outline|Retry|enabled"] },
  ])("$state offers its buttons top to bottom", ({ state, buttons }) => {
    const w = mount(ActionButtons, { props: { state: state as InstallerState, illustratorInfoList: THREE, latestVersion: LATEST } });
    expect(w.classes()).toEqual(["action-buttons"]);
    expect(describeButtons(w)).toEqual(buttons);
    // The spinner comes before the text.
    for (const b of w.findAll("button")) {
      if (b.find("span").exists()) expect(b.element.firstChild).toBe(b.find("span").element);
    }
  });

  it.each([
    { state: "NOT_INSTALLED", click: 0, event: "install", payload: [] },
    { state: "INSTALLED", click: 1, event: "launch", payload: [THREE[1].path] },
    { state: "INSTALLED", click: 3, event: "uninstall", payload: [] },
    { state: "UPDATE_AVAILABLE", click: 0, event: "update", payload: [] },
    { state: "UPDATE_AVAILABLE", click: 3, event: "launch", payload: [THREE[2].path] },
    { state: "UPDATE_AVAILABLE", click: 4, event: "uninstall", payload: [] },
    { state: "ERROR", click: 0, event: "retry", payload: [] },
  ])("$state: button $click emits $event", async ({ state, click, event, payload }) => {
    const w = mount(ActionButtons, { props: { state: state as InstallerState, illustratorInfoList: THREE, latestVersion: LATEST } });
    await w.findAll("button")[click].trigger("click");
    expect(Object.keys(w.emitted())).toEqual(expect.arrayContaining([event]));
    const emitted = ["install", "update", "uninstall", "launch", "retry"].filter((e) => w.emitted(e));
    expect(emitted).toEqual([event]);
    expect(w.emitted(event)).toEqual([payload]);
  });

  it.each(["INSTALLING", "UNINSTALLING"])("disabled buttons start nothing in %s", async (state) => {
    const w = mount(ActionButtons, { props: { state: state as InstallerState, illustratorInfoList: THREE, latestVersion: LATEST } });
    for (const b of w.findAll("button")) await b.trigger("click");
    expect(["install", "update", "uninstall", "launch", "retry"].filter((e) => w.emitted(e))).toEqual([]);
  });
});

describe("App", () => {
  let native: FakeNative;

  beforeEach(() => {
    native = new FakeNative();
    vi.resetModules();
  });

  async function mountApp() {
    const App = (await import("../../src/App.vue")).default;
    const w = mount(App, { attachTo: document.body });
    await flushPromises();
    return w;
  }

  function machine(list: unknown[], status: unknown, latest: unknown = LATEST) {
    native.ok("detect_illustrator", list).ok("get_plugin_status", status).ok("fetch_latest_version", latest);
  }

  it("shows the header, the detecting line, the help link and the panel while detecting, and no button", async () => {
    native.hold("detect_illustrator");
    const w = await mountApp();
    expect(native.commands()).toEqual(["detect_illustrator"]);
    expect(w.classes()).toEqual(["app-container"]);
    const header = w.get(".main-content > .app-header");
    const logo = header.get("img.logo");
    expect(logo.attributes("alt")).toBe("Brelvix");
    expect(logo.attributes("src")).toMatch(/logo.*\.png$/);
    expect(header.get("h1.title").text()).toBe("Brelvix");
    expect(header.get("p.subtitle").text()).toBe("Brelvix Plugin for Adobe Illustrator");
    expect(w.get(".main-content > .status-section > .status-container .status-text").text()).toBe("Detecting Illustrator...");
    expect(w.find(".action-buttons").exists()).toBe(false);
    expect(w.findAll(".action-buttons button, .status-section button")).toHaveLength(0);
    expect(w.get(".app-container > a.help-link").text()).toBe("Help Center >");
    expect(w.get(".app-container > .update-section").text()).toBe("Check for updates");
    // Children of the root in document order.
    expect(Array.from((w.element as HTMLElement).children).map((e) => e.className)).toEqual(["main-content", "help-link", "update-section"]);
    w.unmount();
  });

  it("lists three installations in order and launches the one clicked", async () => {
    machine(THREE, { installed: true, version: "1.3.0" });
    native.ok("launch_illustrator", null);
    const w = await mountApp();
    expect(w.get(".status-text").text()).toBe("Plugin installed \u2014 you're up to date");
    expect(w.get(".sub-text").text()).toBe("Version 1.3.0");
    expect(w.findAll(".action-buttons button").map((b) => b.text())).toEqual([
      "Launch Illustrator 2023",
      "Launch Illustrator 2025",
      "Launch Illustrator 2024",
      "Uninstall from Illustrator",
    ]);
    native.calls = [];
    await w.findAll(".action-buttons button")[2].trigger("click");
    await flushPromises();
    expect(native.calls.filter((c) => c.cmd === "launch_illustrator")).toEqual([{ cmd: "launch_illustrator", args: { path: THREE[2].path } }]);
    w.unmount();
  });

  it("gives two installations of the same year their own paths", async () => {
    const twins = [
      { year: "2024", version: "28.0", path: "C:\\Adobe\\Adobe Illustrator 2024" },
      { year: "2024", version: "28.7", path: "D:\\Apps\\Adobe Illustrator 2024" },
    ];
    machine(twins, { installed: true, version: "1.2.0" });
    native.ok("launch_illustrator", null);
    const w = await mountApp();
    const launches = w.findAll(".action-buttons button").filter((b) => b.text().startsWith("Launch"));
    expect(launches.map((b) => b.text())).toEqual(["Launch Illustrator 2024", "Launch Illustrator 2024"]);
    await launches[1].trigger("click");
    await launches[0].trigger("click");
    await flushPromises();
    expect(native.calls.filter((c) => c.cmd === "launch_illustrator").map((c) => c.args.path)).toEqual([twins[1].path, twins[0].path]);
    w.unmount();
  });

  it("runs an update from UPDATE_AVAILABLE through INSTALLING to INSTALLED", async () => {
    machine(THREE, { installed: true, version: "1.2.0" });
    native.hold("install_plugin");
    const w = await mountApp();
    expect(w.get(".status-text").text()).toBe("Update available: 1.3.0");
    expect(w.get(".sub-text").text()).toBe("Current version: 1.2.0");
    await w.get(".action-buttons button.btn-primary").trigger("click");
    expect(w.get(".status-text").text()).toBe("Installing plugin...");
    expect(w.findAll(".action-buttons button").map((b) => b.text())).toEqual(["Installing to Illustrator..."]);
    native.takePending("install_plugin").resolve({ version: "1.3.0" });
    await flushPromises();
    expect(w.get(".status-text").text()).toBe("Plugin installed \u2014 you're up to date");
    expect(w.get(".sub-text").text()).toBe("Version 1.3.0");
    w.unmount();
  });

  it("keeps the launch buttons disabled while uninstalling, then offers the install", async () => {
    machine(THREE, { installed: true, version: "1.3.0" });
    native.hold("uninstall_plugin");
    const w = await mountApp();
    await w.findAll(".action-buttons button").at(-1)!.trigger("click");
    expect(w.findAll(".action-buttons button:disabled")).toHaveLength(4);
    native.takePending("uninstall_plugin").resolve(null);
    await flushPromises();
    expect(w.get(".status-text").text()).toBe("Brelvix Plugin is not installed");
    expect(w.get(".sub-text").text()).toBe("Latest version: 1.3.0");
    expect(w.findAll(".action-buttons button").map((b) => b.text())).toEqual(["Install to Illustrator"]);
    w.unmount();
  });

  it("shows the native error in red with Retry only, and Retry detects again", async () => {
    native.sequence("detect_illustrator", [{ error: "Adobe Illustrator is not installed. Please install it from Adobe Creative Cloud." }, { value: THREE }]);
    native.ok("get_plugin_status", { installed: false, version: null }).ok("fetch_latest_version", LATEST);
    const w = await mountApp();
    expect(w.get(".status-text.error").text()).toBe("Adobe Illustrator is not installed. Please install it from Adobe Creative Cloud.");
    expect(w.findAll(".action-buttons button").map((b) => `${b.classes().join(" ")}|${b.text()}`)).toEqual(["btn btn-outline|Retry"]);
    await w.get(".action-buttons button").trigger("click");
    await flushPromises();
    expect(native.commands()).toEqual(["detect_illustrator", "detect_illustrator", "get_plugin_status", "fetch_latest_version"]);
    expect(w.get(".status-text").classes()).toEqual(["status-text"]);
    expect(w.get(".status-text").text()).toBe("Brelvix Plugin is not installed");
    w.unmount();
  });

  it.each([
    ["opening works", { value: null }],
    ["opening fails", { error: "Command plugin:shell|open not allowed by ACL" }],
  ])("the help link opens the help centre and never navigates when %s", async (_name, reply) => {
    native.hold("detect_illustrator");
    native.sequence("plugin:shell|open", [reply]);
    const w = await mountApp();
    const before = window.location.href;
    const link = w.get("a.help-link");
    expect(link.attributes("href")).toBe("#");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.element.dispatchEvent(click);
    await flushPromises();
    expect(click.defaultPrevented).toBe(true);
    expect(window.location.href).toBe(before);
    expect(native.calls.filter((c) => c.cmd === "plugin:shell|open")).toEqual([
      { cmd: "plugin:shell|open", args: { path: "https://brelvix.example/enterprise/brelvix-plugin" } },
    ]);
    // A failure to open is neither shown nor logged.
    expect(native.logs()).toEqual(["info: Initializing: detecting Illustrator and plugin status"]);
    expect(w.text()).not.toContain("not allowed");
    w.unmount();
  });

  it("hands the bottom row's measured sizes to the styles and follows their changes", async () => {
    // No layout here: the boxes and the observer stand in for the web view's.
    const sizes: Record<string, { width: number; height: number }> = {
      "help-link": { width: 78.4, height: 15 },
      "update-section": { width: 200, height: 14 },
    };
    const observers: Array<() => void> = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          observers.push(callback);
        }
        observe() {}
        disconnect() {}
      },
    );
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const size = sizes[this.className] ?? { width: 0, height: 0 };
      return DOMRect.fromRect(size);
    });
    try {
      native.hold("detect_illustrator");
      const w = await mountApp();
      const style = () => (w.element as HTMLElement).style;
      expect([style().getPropertyValue("--help-link-width"), style().getPropertyValue("--bottom-row-height")]).toEqual(["78.4px", "15px"]);
      // The link drawn in a wider font, the panel wrapped onto three lines.
      sizes["help-link"] = { width: 92.6, height: 15 };
      sizes["update-section"] = { width: 230, height: 56 };
      for (const notify of observers) notify();
      await flushPromises();
      expect([style().getPropertyValue("--help-link-width"), style().getPropertyValue("--bottom-row-height")]).toEqual(["92.6px", "56px"]);
      w.unmount();
    } finally {
      rect.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});
