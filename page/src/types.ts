export interface IllustratorInstallation {
  year: string;
  version: string;
  path: string;
}

export interface PluginStatus {
  installed: boolean;
  version: string | null;
}

export interface LatestVersionInfo {
  version: string;
  download_url: string;
}

export interface InstallResult {
  version: string;
}

export type LogLevel = "info" | "warn" | "error";
