import { readonly, ref, shallowRef } from "vue";
import { invoke } from "../bridge";
import { errorText } from "../errors";
import { frontendLog } from "../log";
import type { IllustratorInstallation, InstallResult, LatestVersionInfo, PluginStatus } from "../types";
import { isNewerVersion } from "../version";

export { frontendLog } from "../log";
export { isNewerVersion } from "../version";

export enum InstallerState {
  DETECTING = "DETECTING",
  NOT_INSTALLED = "NOT_INSTALLED",
  INSTALLING = "INSTALLING",
  INSTALLED = "INSTALLED",
  UPDATE_AVAILABLE = "UPDATE_AVAILABLE",
  UNINSTALLING = "UNINSTALLING",
  ERROR = "ERROR",
}

// One set of values for the whole page, shared by every caller.
const state = ref<InstallerState>(InstallerState.DETECTING);
const illustratorInfoList = shallowRef<IllustratorInstallation[]>([]);
const pluginStatus = shallowRef<PluginStatus | null>(null);
const latestVersion = shallowRef<LatestVersionInfo | null>(null);
const errorMessage = ref("");

function fail(message: string, logPrefix: string): void {
  errorMessage.value = message;
  state.value = InstallerState.ERROR;
  frontendLog("error", `${logPrefix}${message}`);
}

async function initialize(): Promise<void> {
  state.value = InstallerState.DETECTING;
  errorMessage.value = "";
  frontendLog("info", "Initializing: detecting Illustrator and plugin status");
  try {
    const installations = await invoke<IllustratorInstallation[]>("detect_illustrator", {});
    illustratorInfoList.value = installations;
    frontendLog("info", `Detected ${installations.length} Illustrator installation(s)`);

    const status = await invoke<PluginStatus>("get_plugin_status", {});
    pluginStatus.value = status;
    frontendLog("info", `Plugin status: installed=${status.installed}, version=${status.version ?? "null"}`);

    try {
      const latest = await invoke<LatestVersionInfo>("fetch_latest_version", {});
      latestVersion.value = latest;
      frontendLog("info", `Latest plugin version: ${latest.version}`);
    } catch (e) {
      // Without the service the page still works; it just cannot offer an update.
      frontendLog("warn", `Failed to fetch latest version (non-critical): ${errorText(e)}`);
    }

    const latest = latestVersion.value;
    const local = status.version;
    if (status.installed && latest && typeof local === "string" && local !== "" && isNewerVersion(latest.version, local)) {
      state.value = InstallerState.UPDATE_AVAILABLE;
      frontendLog("info", `State: UPDATE_AVAILABLE (local=${local}, remote=${latest.version})`);
    } else if (status.installed) {
      state.value = InstallerState.INSTALLED;
      frontendLog("info", "State: INSTALLED");
    } else {
      state.value = InstallerState.NOT_INSTALLED;
      frontendLog("info", "State: NOT_INSTALLED");
    }
  } catch (e) {
    fail(errorText(e), "Initialization failed: ");
  }
}

async function install(): Promise<void> {
  if (illustratorInfoList.value.length === 0) return;
  state.value = InstallerState.INSTALLING;
  errorMessage.value = "";
  frontendLog("info", "User initiated plugin install");
  try {
    const result = await invoke<InstallResult>("install_plugin", {});
    pluginStatus.value = { installed: true, version: result.version };
    state.value = InstallerState.INSTALLED;
    frontendLog("info", `Plugin installed successfully: version=${result.version}`);
  } catch (e) {
    fail(errorText(e), "Plugin install failed: ");
  }
}

async function uninstall(): Promise<void> {
  if (illustratorInfoList.value.length === 0) return;
  state.value = InstallerState.UNINSTALLING;
  errorMessage.value = "";
  frontendLog("info", "User initiated plugin uninstall");
  try {
    await invoke<null>("uninstall_plugin", {});
    pluginStatus.value = { installed: false, version: null };
    state.value = InstallerState.NOT_INSTALLED;
    frontendLog("info", "Plugin uninstalled successfully");
  } catch (e) {
    fail(errorText(e), "Plugin uninstall failed: ");
  }
}

async function launchIllustrator(path: string): Promise<void> {
  frontendLog("info", `Launching Illustrator: ${path}`);
  try {
    await invoke<null>("launch_illustrator", { path });
    frontendLog("info", "Illustrator launch command sent");
  } catch (e) {
    fail(errorText(e), "Failed to launch Illustrator: ");
  }
}

export function useInstaller() {
  return {
    state: readonly(state),
    illustratorInfoList: readonly(illustratorInfoList),
    pluginStatus: readonly(pluginStatus),
    latestVersion: readonly(latestVersion),
    errorMessage: readonly(errorMessage),
    initialize,
    install,
    uninstall,
    launchIllustrator,
  };
}
