/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import vue from "@vitejs/plugin-vue";

// The maker's web host (help centre); CMake hands its BRELVIX_WEB_HOST cache
// value to the build through the environment variable of the same name.
const webHost = (process.env.BRELVIX_WEB_HOST || "https://brelvix.example").replace(/\/+$/, "");

export default defineConfig({
  base: "/",
  plugins: [vue()],
  define: {
    __BRELVIX_WEB_HOST__: JSON.stringify(webHost),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The web view supports module preloading natively; the polyfill is dead weight.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["tests/unit/**/*.test.ts"],
  },
});
