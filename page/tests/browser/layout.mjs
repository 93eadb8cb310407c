// Loads the built page in headless Chromium at the window's size, drives each
// state through a fake native side, checks the computed layout and styles that
// matter and saves one screenshot per state.
//
//   node tests/browser/layout.mjs <built page folder> <output folder>

import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { chromium } from "playwright-core";

const [distArg, outArg] = process.argv.slice(2);
if (!distArg || !outArg) {
  console.error("usage: layout.mjs <built page folder> <output folder>");
  process.exit(2);
}
const dist = resolve(distArg);
const shots = join(resolve(outArg), "screenshots");
mkdirSync(shots, { recursive: true });
const CHROMIUM = "/usr/bin/chromium";

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

function serve() {
  const server = createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path === "/" || path === "") path = "/index.html";
    const file = normalize(join(dist, path));
    let body;
    if (file.startsWith(dist + sep)) {
      try {
        if (statSync(file).isFile()) body = readFileSync(file);
      } catch {}
    }
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

// Runs in the page before its script: answers commands as the native side
// does, from a per-state scenario. "hold" never answers; a reply with events
// sends them on the call's channel and then holds.
function fakeNative(scenario) {
  const calls = [];
  window.__fakeCalls = calls;
  const envelope = (r) => JSON.stringify("error" in r ? { ok: false, error: r.error } : { ok: true, value: r.value ?? null });
  window.webkit = {
    messageHandlers: {
      brelvix: {
        postMessage(message) {
          calls.push(JSON.parse(JSON.stringify(message)));
          const reply = scenario[message.cmd];
          if (!reply) {
            if (message.cmd === "write_log") return Promise.resolve(envelope({ value: null }));
            return Promise.resolve(envelope({ error: `Command ${message.cmd} not found` }));
          }
          if (reply === "hold") return new Promise(() => {});
          if (reply.events) {
            const id = Number(String(message.args.onEvent).split(":")[1]);
            reply.events.forEach((event, index) => setTimeout(() => window.__brelvix_deliver(id, index, event), 10 * (index + 1)));
            return new Promise(() => {});
          }
          return Promise.resolve(envelope(reply));
        },
      },
    },
  };
}

const AI = [
  { year: "2023", version: "27.9", path: "C:\\Program Files\\Adobe\\Adobe Illustrator 2023" },
  { year: "2024", version: "28.7", path: "C:\\Program Files\\Adobe\\Adobe Illustrator 2024" },
  { year: "2025", version: "29.3", path: "C:\\Program Files\\Adobe\\Adobe Illustrator 2025" },
];
const LATEST = { value: { version: "1.3.0", download_url: "https://d.example/p.zxp" } };
const HANDLE = { value: { rid: 1, currentVersion: "0.0.54", version: "0.0.55", date: null, body: null, rawJson: {} } };
const NOT_FOUND = "Adobe Illustrator is not installed. Please install it from Adobe Creative Cloud.";

const STATES = [
  { name: "DETECTING", scenario: { detect_illustrator: "hold" }, status: "Detecting Illustrator...", buttons: [] },
  {
    name: "NOT_INSTALLED",
    scenario: { detect_illustrator: { value: AI.slice(0, 1) }, get_plugin_status: { value: { installed: false, version: null } }, fetch_latest_version: LATEST, "plugin:updater|check": { value: null } },
    panelClicks: ["Check for updates"],
    status: "Brelvix Plugin is not installed",
    sub: "Latest version: 1.3.0",
    buttons: ["primary:Install to Illustrator"],
    panel: "Check for updatesAlready up to date",
    panelRow: ["Check for updates", "Already up to date"],
  },
  {
    name: "INSTALLING",
    scenario: { detect_illustrator: { value: AI.slice(0, 1) }, get_plugin_status: { value: { installed: false, version: null } }, fetch_latest_version: LATEST, install_plugin: "hold" },
    clicks: ["Install to Illustrator"],
    status: "Installing plugin...",
    buttons: ["primary:Installing to Illustrator...:disabled"],
  },
  {
    name: "INSTALLED",
    scenario: { detect_illustrator: { value: AI }, get_plugin_status: { value: { installed: true, version: "1.3.0" } }, fetch_latest_version: LATEST, "plugin:updater|check": HANDLE },
    panelClicks: ["Check for updates"],
    status: "Plugin installed \u2014 you're up to date",
    sub: "Version 1.3.0",
    buttons: ["primary:Launch Illustrator 2023", "primary:Launch Illustrator 2024", "primary:Launch Illustrator 2025", "outline:Uninstall from Illustrator"],
    panel: "v0.0.55 availableDownload & Install",
    panelRow: ["v0.0.55 available", "Download & Install"],
  },
  {
    name: "UPDATE_AVAILABLE",
    scenario: {
      detect_illustrator: { value: AI },
      get_plugin_status: { value: { installed: true, version: "1.2.0" } },
      fetch_latest_version: LATEST,
      "plugin:updater|check": HANDLE,
      "plugin:updater|download_and_install": { events: [{ event: "Started", data: { contentLength: 1000 } }, { event: "Progress", data: { chunkLength: 425 } }] },
    },
    panelClicks: ["Check for updates", "Download & Install"],
    status: "Update available: 1.3.0",
    sub: "Current version: 1.2.0",
    buttons: [
      "primary:Update to 1.3.0",
      "outline:Launch Illustrator 2023",
      "outline:Launch Illustrator 2024",
      "outline:Launch Illustrator 2025",
      "outline:Uninstall from Illustrator",
    ],
    panel: "Downloading... 43%",
    panelRow: ["Downloading... 43%"],
  },
  {
    name: "UNINSTALLING",
    scenario: { detect_illustrator: { value: AI.slice(0, 2) }, get_plugin_status: { value: { installed: true, version: "1.3.0" } }, fetch_latest_version: LATEST, uninstall_plugin: "hold" },
    clicks: ["Uninstall from Illustrator"],
    status: "Uninstalling...",
    buttons: ["outline:Launch Illustrator 2023:disabled", "outline:Launch Illustrator 2024:disabled", "outline:Uninstalling from Illustrator...:disabled"],
  },
  {
    name: "ERROR",
    scenario: { detect_illustrator: { error: NOT_FOUND }, "plugin:updater|check": { error: "Could not fetch a valid release JSON from the remote" }, "plugin:shell|open": { error: "open failed" } },
    panelClicks: ["Check for updates"],
    status: NOT_FOUND,
    buttons: ["outline:Retry"],
    panel: "Check for updatesUpdate check failed",
    panelRow: ["Check for updates", "Update check failed"],
  },
];

const PURPLE = "rgb(115, 30, 255)";
const failures = [];
let checks = 0;

function check(label, fn) {
  checks++;
  try {
    fn();
  } catch (e) {
    failures.push(`${label}: ${e.message}`);
  }
}

// Everything the checks need, read in one go from the page.
function measure() {
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const css = (el, ...names) => {
    const s = getComputedStyle(el);
    return Object.fromEntries(names.map((n) => [n, s.getPropertyValue(n)]));
  };
  const q = (sel) => document.querySelector(sel);
  const buttons = [...document.querySelectorAll(".action-buttons button")].map((b) => ({
    kind: b.classList.contains("btn-primary") ? "primary" : b.classList.contains("btn-outline") ? "outline" : "?",
    text: b.textContent.trim(),
    disabled: b.disabled,
    box: box(b),
    css: css(b, "border-radius", "background-color", "color", "font-size", "font-weight", "opacity", "cursor", "border-top-width", "border-top-style", "border-top-color", "display", "gap"),
    spinner: b.querySelector(".spinner") && css(b.querySelector(".spinner"), "width", "height", "border-top-color", "border-right-color", "animation-duration", "animation-iteration-count", "animation-timing-function", "display"),
  }));
  const sub = q(".sub-text");
  // Chromium snaps a computed border width to whole device pixels, so the
  // outline's 1.5px is read from its rule.
  const rule = (selector) =>
    [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).find((r) => r.selectorText === selector);
  return {
    outlineBorderWidth: rule(".btn-outline")?.style.getPropertyValue("border-top-width"),
    viewport: { width: innerWidth, height: innerHeight },
    scroll: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
    lang: document.documentElement.lang,
    title: document.title,
    icon: q('link[rel="icon"]')?.getAttribute("type"),
    body: css(document.body, "font-family", "background-color", "overflow-x", "overflow-y", "user-select", "-webkit-font-smoothing", "margin-top"),
    app: box(q("#app")),
    logo: { box: box(q(".logo")), css: css(q(".logo"), "border-radius", "margin-bottom"), natural: q(".logo").naturalWidth },
    title1: css(q(".title"), "font-size", "font-weight", "color", "margin-top"),
    subtitle: css(q(".subtitle"), "font-size", "font-weight", "color"),
    status: { text: q(".status-text").textContent, error: q(".status-text").classList.contains("error"), css: css(q(".status-text"), "color", "font-size", "text-align", "padding-left", "padding-right") },
    sub: sub && { text: sub.textContent, css: css(sub, "color", "font-size") },
    buttons,
    main: box(q(".main-content")),
    help: { text: q(".help-link").textContent, box: box(q(".help-link")), css: css(q(".help-link"), "position", "color", "font-size", "text-decoration-line") },
    panel: {
      text: q(".update-section").textContent,
      box: box(q(".update-section")),
      css: css(q(".update-section"), "position", "display", "gap"),
      error: q(".update-error") && css(q(".update-error"), "color", "font-size"),
      status: q(".update-status:not(.update-error)") && css(q(".update-status:not(.update-error)"), "color", "font-size"),
      primary: q(".update-btn-primary") && css(q(".update-btn-primary"), "color", "font-weight", "font-size"),
    },
  };
}

// --- The bottom row and the area above it --------------------------------------
// The self-update panel (left) and the help link (right) share the window's
// bottom row. Each case loads the page with a number of installations and a
// panel that shows one of its texts, then checks by bounding boxes: the two
// sides apart, the panel's button whole and hit by a click, nothing of the
// content drawn under the row, and every part of the content brought whole
// into view by the mouse wheel.

const DOWNLOAD_FAILED =
  "Failed to download the update: https://download.brelvix.example/plugin-installer/0.0.60/setup.exe answered with status 404";
const SIGNATURE_FAILED = "Signature verification failed: invalid signature";
const OFFER = { value: { rid: 7, currentVersion: "0.0.54", version: "0.0.60", date: null, body: null, rawJson: {} } };
// Closer than this, the panel's last word and "Help Center >" read as one line.
const MIN_SIDE_GAP = 16;

const OFFER_ROW = ["v0.0.60 available", "Download & Install"];

// Each panel's texts; `row` are the items that share one row beside the help
// link, `wrapped` an error text too long for the row, which wraps above it.
const PANELS = [
  { name: "idle", scenario: {}, clicks: [], text: "Check for updates", row: ["Check for updates"], button: "Check for updates", command: "plugin:updater|check" },
  {
    name: "check-failed",
    scenario: { "plugin:updater|check": { error: "Could not fetch a valid release JSON from the remote" } },
    clicks: ["Check for updates"],
    text: "Check for updatesUpdate check failed",
    row: ["Check for updates", "Update check failed"],
    button: "Check for updates",
    command: "plugin:updater|check",
  },
  ...[
    ["offered", "0.0.60"],
    // Wider than a row short of an assumed link, narrower than what the link leaves.
    ["offered-long", "2026.10.160"],
  ].map(([name, version]) => ({
    name,
    scenario: { "plugin:updater|check": { value: { ...OFFER.value, version } }, "plugin:updater|download_and_install": "hold" },
    clicks: ["Check for updates"],
    text: `v${version} availableDownload & Install`,
    row: [`v${version} available`, "Download & Install"],
    button: "Download & Install",
    command: "plugin:updater|download_and_install",
  })),
  ...[
    ["download-failed", DOWNLOAD_FAILED, DOWNLOAD_FAILED],
    ["signature-failed", SIGNATURE_FAILED, null],
  ].map(([name, error, wrapped]) => ({
    name,
    scenario: { "plugin:updater|check": OFFER, "plugin:updater|download_and_install": { error } },
    clicks: ["Check for updates", "Download & Install"],
    text: `${error}v0.0.60 availableDownload & Install`,
    row: OFFER_ROW,
    wrapped,
    button: "Download & Install",
    command: "plugin:updater|download_and_install",
  })),
];

const installations = (n) =>
  Array.from({ length: n }, (_, i) => ({
    year: String(2018 + i),
    version: `${22 + i}.0`,
    path: `C:\\Program Files\\Adobe\\Adobe Illustrator ${2018 + i}`,
  }));

const BOTTOM_ROW_CASES = [1, 4, 8].flatMap((n) =>
  [
    { state: "INSTALLED", status: "Plugin installed \u2014 you're up to date", plugin: { installed: true, version: "1.3.0" } },
    { state: "UPDATE_AVAILABLE", status: "Update available: 1.3.0", plugin: { installed: true, version: "1.2.0" } },
  ].flatMap((st) =>
    PANELS.map((panel) => ({
      name: `${st.state}-${n}-${panel.name}`,
      status: st.status,
      panel,
      scenario: {
        detect_illustrator: { value: installations(n) },
        get_plugin_status: { value: st.plugin },
        fetch_latest_version: LATEST,
        ...panel.scenario,
      },
    })),
  ),
);

// Runs in the page: the boxes the bottom-row checks need.
function rowGeometry() {
  const plain = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const intersect = (a, b) => {
    const r = { left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) };
    return r.left < r.right && r.top < r.bottom ? r : null;
  };
  // Where the text itself is drawn, line by line: a box can be narrower than
  // text that overflows it.
  const textRects = (root) => {
    const out = [];
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      if (!node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 0 && r.height > 0) out.push(plain(r));
    }
    return out;
  };
  // The part of an element that can be seen: its box cut by the window and by
  // every ancestor that clips its content.
  const visible = (el) => {
    let r = intersect(plain(el.getBoundingClientRect()), { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
    for (let a = el.parentElement; a && r; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const b = a.getBoundingClientRect();
      const left = b.left + a.clientLeft;
      const top = b.top + a.clientTop;
      r = intersect(r, { left, top, right: left + a.clientWidth, bottom: top + a.clientHeight });
    }
    return r;
  };
  const hit = (el) => {
    const r = el.getBoundingClientRect();
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return at !== null && el.contains(at);
  };
  const panel = document.querySelector(".update-section");
  const help = document.querySelector(".help-link");
  const panelRects = [...textRects(panel), ...[...panel.children].map((c) => plain(c.getBoundingClientRect()))];
  const helpRects = [...textRects(help), plain(help.getBoundingClientRect())];
  const leaves = [...document.querySelectorAll(".main-content img, .main-content h1, .main-content p, .main-content button")];
  const button = panel.querySelector("button");
  return {
    panelText: panel.textContent,
    items: [...panel.children].map((c) => ({ text: c.textContent, box: plain(c.getBoundingClientRect()), lines: textRects(c) })),
    help: { box: plain(help.getBoundingClientRect()), lines: textRects(help) },
    panelRects,
    helpRects,
    rowTop: Math.min(...panelRects.map((r) => r.top), ...helpRects.map((r) => r.top)),
    panelButton: button && { text: button.textContent, box: plain(button.getBoundingClientRect()), hit: hit(button) },
    leaves: leaves.map((el) => ({ label: `${el.tagName.toLowerCase()} "${el.textContent.trim() || el.getAttribute("alt")}"`, box: plain(el.getBoundingClientRect()), visible: visible(el), hit: hit(el) })),
    pageHeight: document.documentElement.scrollHeight,
    sideways: [...document.querySelectorAll("*")]
      .filter((el) => ["auto", "scroll"].includes(getComputedStyle(el).overflowX) && el.scrollWidth > el.clientWidth)
      .map((el) => `${el.className} (${el.scrollWidth} in ${el.clientWidth})`),
  };
}

const inWindow = (r) => r.left >= 0 && r.top >= 0 && r.right <= 375 && r.bottom <= 720;
const same = (a, b) => b !== null && ["left", "top", "right", "bottom"].every((k) => Math.abs(a[k] - b[k]) < 0.5);
const show = (r) => (r ? `${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)}` : "nothing");

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The items `row` each on one line, left to right, on the same row as the help
// link and at least MIN_SIDE_GAP short of it; an error text `wrapped` on more
// lines above that row, as clear of the link.
function checkOneRow(label, g, row, wrapped) {
  check(label, () => {
    const byText = (text) => {
      const item = g.items.find((it) => it.text === text);
      assert.ok(item, `no panel item "${text}" in ${JSON.stringify(g.items.map((it) => it.text))}`);
      return item;
    };
    const helpLeft = Math.min(...g.help.lines.map((r) => r.left));
    const middle = (r) => (r.top + r.bottom) / 2;
    const items = row.map(byText);
    let previousRight = -Infinity;
    for (const it of items) {
      assert.equal(it.lines.length, 1, `"${it.text}" takes ${it.lines.length} lines: ${it.lines.map(show).join(" ")}`);
      const [line] = it.lines;
      assert.ok(line.left >= previousRight, `"${it.text}" at ${show(line)} overlaps the item before it (to x ${previousRight})`);
      previousRight = line.right;
      assert.ok(Math.abs(middle(line) - middle(items[0].lines[0])) < 1, `"${it.text}" at ${show(line)}, "${items[0].text}" at ${show(items[0].lines[0])}: not one row`);
      assert.ok(middle(line) > g.help.box.top && middle(line) < g.help.box.bottom, `"${it.text}" at ${show(line)}, not on the row of "Help Center >" at ${show(g.help.box)}`);
      assert.ok(line.right + MIN_SIDE_GAP <= helpLeft, `"${it.text}" reaches x ${line.right}, "Help Center >" starts at x ${helpLeft}`);
      assert.ok(inWindow(line), `"${it.text}" drawn outside the window at ${show(line)}`);
    }
    if (wrapped) {
      const error = byText(wrapped);
      assert.ok(error.lines.length >= 2, `the error text takes ${error.lines.length} line(s)`);
      const rowTop = Math.min(...items.map((it) => it.lines[0].top));
      for (const line of error.lines) {
        assert.ok(line.bottom <= rowTop, `error line at ${show(line)} reaches into the row from y ${rowTop}`);
        assert.ok(line.right + MIN_SIDE_GAP <= helpLeft, `error line reaches x ${line.right}, "Help Center >" starts at x ${helpLeft}`);
        assert.ok(!g.help.lines.some((h) => overlap(h, line)), `error line at ${show(line)} over "Help Center >"`);
        assert.ok(inWindow(line), `error line drawn outside the window at ${show(line)}`);
      }
    }
  });
}

// The page's texts drawn in a font other than `family`, as Chromium reports
// the fonts it used for each element's own text.
const TEXTS = ".title, .subtitle, .status-text, .sub-text, .action-buttons button, .help-link, .update-section > *";

async function fontsOtherThan(page, family) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
    const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector: TEXTS });
    const other = [];
    for (const nodeId of nodeIds) {
      const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
      const { outerHTML } = await cdp.send("DOM.getOuterHTML", { nodeId });
      for (const f of fonts) if (f.familyName !== family) other.push(`${outerHTML.slice(0, 60)} in ${f.familyName}`);
    }
    return other;
  } finally {
    await cdp.detach();
  }
}

function checkNothingUnderRow(label, g) {
  check(label, () => {
    for (const leaf of g.leaves) {
      if (leaf.visible) assert.ok(leaf.visible.bottom <= g.rowTop, `${leaf.label} drawn at ${show(leaf.visible)}, under the bottom row from y ${g.rowTop}`);
    }
  });
}

async function checkBottomRow(context, url, c) {
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  await page.addInitScript(fakeNative, c.scenario);
  await page.goto(url);
  await page.waitForFunction((text) => document.querySelector(".status-text")?.textContent === text, c.status, { timeout: 10000 }).catch(() => {});
  for (const name of c.panel.clicks) await page.locator(".update-section").getByRole("button", { name, exact: true }).click({ timeout: 5000 }).catch(() => {});
  await page.waitForFunction((text) => document.querySelector(".update-section")?.textContent === text, c.panel.text, { timeout: 10000 }).catch(() => {});
  await page.mouse.move(5, 5);
  await page.waitForTimeout(200);
  const L = `bottom row ${c.name}`;
  let g = await page.evaluate(rowGeometry);
  await page.screenshot({ path: join(shots, `bottom-row-${c.name}.png`) });

  check(`${L} texts`, () => {
    assert.equal(g.panelText, c.panel.text);
    assert.ok(g.pageHeight <= 720, `the page itself scrolls: ${g.pageHeight}`);
    assert.deepEqual(g.sideways, [], "scrolls sideways");
  });
  check(`${L} sides apart`, () => {
    const panelRight = Math.max(...g.panelRects.map((r) => r.right));
    const helpLeft = Math.min(...g.helpRects.map((r) => r.left));
    assert.ok(panelRight + MIN_SIDE_GAP <= helpLeft, `the panel reaches x ${panelRight}, "Help Center >" starts at x ${helpLeft}`);
    for (const r of [...g.panelRects, ...g.helpRects]) assert.ok(inWindow(r), `drawn outside the window at ${show(r)}`);
  });
  check(`${L} panel button whole`, () => {
    assert.equal(g.panelButton?.text, c.panel.button);
    assert.ok(inWindow(g.panelButton.box), `"${c.panel.button}" at ${show(g.panelButton.box)}`);
    assert.ok(g.panelButton.hit, `"${c.panel.button}" is covered at its centre`);
  });
  checkOneRow(`${L} one row`, g, c.panel.row, c.panel.wrapped);
  checkNothingUnderRow(`${L} nothing under the row`, g);

  // Brings each part of the content into view with the wheel, as a user would.
  const unreachable = [];
  for (let i = 0; i < g.leaves.length; i++) {
    let leaf = g.leaves[i];
    for (let step = 0; step < 30; step++) {
      if (same(leaf.box, leaf.visible) && leaf.box.bottom <= g.rowTop && leaf.hit) break;
      await page.mouse.move(187, 100);
      // Down while its lower edge is hidden or under the row, else up.
      const lowerHidden = leaf.visible ? leaf.visible.bottom < leaf.box.bottom - 0.5 : leaf.box.top > 360;
      await page.mouse.wheel(0, lowerHidden || leaf.box.bottom > g.rowTop ? 80 : -80);
      await page.waitForTimeout(60);
      g = await page.evaluate(rowGeometry);
      leaf = g.leaves[i];
    }
    if (!(same(leaf.box, leaf.visible) && leaf.box.bottom <= g.rowTop && leaf.hit)) {
      unreachable.push(`${leaf.label} at ${show(leaf.box)} shows ${show(leaf.visible)} (row from y ${g.rowTop})`);
    }
  }
  check(`${L} everything reachable`, () => assert.deepEqual(unreachable, []));
  checkNothingUnderRow(`${L} nothing under the row when scrolled`, g);
  if (g.leaves.some((leaf) => leaf.box.top < 0)) {
    await page.mouse.move(5, 5);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(shots, `bottom-row-${c.name}-scrolled.png`) });
  }

  // A real click on the panel's button reaches it.
  const calls = () => page.evaluate((cmd) => window.__fakeCalls.filter((x) => x.cmd === cmd).length, c.panel.command);
  const before = await calls();
  await page.mouse.move(5, 5);
  const clicked = await page
    .locator(".update-section")
    .getByRole("button", { name: c.panel.button, exact: true })
    .click({ timeout: 5000 })
    .then(() => "")
    .catch((e) => e.message.split("\n")[0]);
  await page
    .waitForFunction(([cmd, n]) => window.__fakeCalls.filter((x) => x.cmd === cmd).length > n, [c.panel.command, before], { timeout: 5000 })
    .catch(() => {});
  const after = await calls();
  check(`${L} panel button clickable`, () => assert.ok(clicked === "" && after === before + 1, `click: ${clicked || "no call"} (${before} -> ${after})`));
  check(`${L} script errors`, () => assert.deepEqual(pageErrors, []));
  await page.close();
}

const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/`;
const profile = mkdtempSync(join(tmpdir(), "brelvix-chromium-"));
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    viewport: { width: 375, height: 720 },
    deviceScaleFactor: 1,
    // Scroll bars as the window shows them, so that one taking room is seen.
    ignoreDefaultArgs: ["--hide-scrollbars"],
  });

  for (const st of STATES) {
    const page = await context.newPage();
    const pageErrors = [];
    page.on("pageerror", (e) => pageErrors.push(e.message));
    await page.addInitScript(fakeNative, st.scenario);
    await page.goto(url);
    await page.waitForSelector(".status-text");
    for (const name of st.clicks ?? []) await page.getByRole("button", { name, exact: true }).click();
    for (const name of st.panelClicks ?? []) await page.locator(".update-section").getByRole("button", { name, exact: true }).click();
    await page.waitForFunction((text) => document.querySelector(".status-text")?.textContent === text, st.status, { timeout: 5000 }).catch(() => {});
    if (st.panel) {
      await page.waitForFunction((text) => document.querySelector(".update-section")?.textContent === text, st.panel, { timeout: 5000 }).catch(() => {});
    }
    await page.mouse.move(5, 5);
    await page.waitForTimeout(300);
    const m = await page.evaluate(measure);
    const fonts = await fontsOtherThan(page, "Roboto");
    const L = st.name;

    check(`${L} document`, () => {
      assert.deepEqual(m.viewport, { width: 375, height: 720 });
      assert.equal(m.lang, "en");
      assert.equal(m.title, "Brelvix Plugin Installer");
      assert.equal(m.icon, "image/png");
      // The button column is 280px plus 48px on each side, a pixel wider than
      // the window; the content area clips it, so nothing scrolls.
      assert.ok(m.scroll.height <= 720, `page overflows: ${JSON.stringify(m.scroll)}`);
      assert.equal(m.body["font-family"], "-apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, Helvetica, Arial, sans-serif");
      assert.equal(m.body["background-color"], "rgb(255, 255, 255)");
      assert.equal(m.body["overflow-x"], "hidden");
      assert.equal(m.body["overflow-y"], "hidden");
      assert.equal(m.body["user-select"], "none");
      assert.equal(m.body["-webkit-font-smoothing"], "antialiased");
      assert.equal(m.body["margin-top"], "0px");
      assert.deepEqual([m.app.width, m.app.height], [375, 720]);
    });
    check(`${L} header`, () => {
      assert.deepEqual([m.logo.box.width, m.logo.box.height], [80, 80]);
      assert.equal(m.logo.css["border-radius"], "50%");
      assert.equal(m.logo.css["margin-bottom"], "12px");
      assert.equal(m.logo.natural, 1200);
      assert.ok(Math.abs(m.logo.box.left + 40 - 187.5) < 1, "logo centred");
      assert.deepEqual(m.title1, { "font-size": "28px", "font-weight": "700", color: "rgb(26, 26, 26)", "margin-top": "0px" });
      assert.deepEqual(m.subtitle, { "font-size": "16px", "font-weight": "600", color: "rgb(26, 26, 26)" });
    });
    check(`${L} status`, () => {
      assert.equal(m.status.text, st.status);
      assert.equal(m.status.error, L === "ERROR");
      assert.equal(m.status.css.color, L === "ERROR" ? "rgb(229, 57, 53)" : "rgb(153, 153, 153)");
      assert.equal(m.status.css["font-size"], "14px");
      assert.equal(m.status.css["text-align"], "center");
      assert.equal(m.status.css["padding-left"], "20px");
      assert.equal(m.sub?.text ?? null, st.sub ?? null);
      if (m.sub) assert.deepEqual(m.sub.css, { color: "rgb(187, 187, 187)", "font-size": "13px" });
    });
    check(`${L} buttons`, () => {
      assert.deepEqual(
        m.buttons.map((b) => `${b.kind}:${b.text}${b.disabled ? ":disabled" : ""}`),
        st.buttons,
      );
      let previousBottom = -Infinity;
      for (const b of m.buttons) {
        assert.deepEqual([b.box.width, b.box.height], [280, 44], `${b.text} size`);
        assert.ok(Math.abs(b.box.left + 140 - 187.5) < 1, `${b.text} centred`);
        assert.ok(b.box.top >= previousBottom + 12 - 0.01 || previousBottom === -Infinity, `${b.text} 12px below the one above`);
        previousBottom = b.box.bottom;
        assert.equal(b.css["border-radius"], "22px");
        assert.equal(b.css["font-size"], "15px");
        assert.equal(b.css["font-weight"], "600");
        // An inline flex box inside the flex column computes as "flex".
        assert.ok(["flex", "inline-flex"].includes(b.css.display), `${b.text} display ${b.css.display}`);
        assert.equal(b.css.gap, "8px");
        if (b.kind === "primary") {
          assert.equal(b.css["background-color"], PURPLE);
          assert.equal(b.css.color, "rgb(255, 255, 255)");
          assert.equal(b.css["border-top-style"], "none");
        } else {
          assert.equal(b.css["background-color"], "rgb(255, 255, 255)");
          assert.equal(b.css.color, "rgb(51, 51, 51)");
          assert.equal(m.outlineBorderWidth, "1.5px");
          assert.ok(["1px", "1.5px"].includes(b.css["border-top-width"]), `border ${b.css["border-top-width"]}`);
          assert.equal(b.css["border-top-style"], "solid");
          assert.equal(b.css["border-top-color"], "rgb(221, 221, 221)");
        }
        assert.equal(b.css.opacity, b.disabled ? "0.7" : "1");
        assert.equal(b.css.cursor, b.disabled ? "not-allowed" : "pointer");
        if (b.spinner) {
          assert.equal(b.spinner.width, "16px");
          assert.equal(b.spinner.height, "16px");
          assert.ok(["block", "inline-block"].includes(b.spinner.display), `spinner display ${b.spinner.display}`);
          assert.equal(b.spinner["animation-duration"], "0.8s");
          assert.equal(b.spinner["animation-iteration-count"], "infinite");
          assert.equal(b.spinner["animation-timing-function"], "linear");
          if (b.kind === "primary") {
            assert.equal(b.spinner["border-top-color"], "rgb(255, 255, 255)");
            assert.equal(b.spinner["border-right-color"], "rgba(255, 255, 255, 0.3)");
          } else {
            assert.equal(b.spinner["border-top-color"], "rgb(51, 51, 51)");
            assert.equal(b.spinner["border-right-color"], "rgba(0, 0, 0, 0.15)");
          }
        }
      }
      if (m.buttons.length) assert.ok(previousBottom < m.panel.box.top, "buttons stay clear of the bottom row");
    });
    check(`${L} corners`, () => {
      assert.equal(m.help.text, "Help Center >");
      assert.equal(m.help.css.position, "fixed");
      assert.equal(m.help.css.color, "rgb(153, 153, 153)");
      assert.equal(m.help.css["font-size"], "13px");
      assert.equal(m.help.css["text-decoration-line"], "none");
      assert.equal(375 - m.help.box.right, 20);
      assert.equal(720 - m.help.box.bottom, 20);
      assert.equal(m.panel.css.position, "fixed");
      assert.equal(m.panel.css.display, "flex");
      assert.equal(m.panel.css.gap, "8px");
      assert.equal(m.panel.box.left, 20);
      assert.equal(720 - m.panel.box.bottom, 20);
      assert.equal(m.panel.text, st.panel ?? "Check for updates");
      if (m.panel.error) assert.deepEqual(m.panel.error, { color: "rgb(231, 76, 60)", "font-size": "12px" });
      if (m.panel.status) assert.deepEqual(m.panel.status, { color: "rgb(153, 153, 153)", "font-size": "12px" });
      if (m.panel.primary) assert.deepEqual(m.panel.primary, { color: PURPLE, "font-weight": "600", "font-size": "12px" });
    });
    checkOneRow(`${L} panel one row`, await page.evaluate(rowGeometry), st.panelRow ?? ["Check for updates"]);
    check(`${L} fonts`, () =>
      assert.deepEqual(fonts, [], `drawn in another font than Roboto, which scripts/install-deps installs (fonts-roboto-unhinted): ${fonts.join("; ")}`),
    );
    check(`${L} script errors`, () => assert.deepEqual(pageErrors, []));

    await page.screenshot({ path: join(shots, `${L}.png`) });

    if (L === "DETECTING") {
      const logo = await page.evaluate(() => {
        const img = document.querySelector(".logo");
        const canvas = document.createElement("canvas");
        canvas.width = img.naturalWidth;
        canvas.height = img.naturalHeight;
        const g = canvas.getContext("2d");
        g.drawImage(img, 0, 0);
        const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
        let translucent = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] !== 255) translucent++;
        const at = (x, y) => Array.from(data.slice((y * canvas.width + x) * 4, (y * canvas.width + x) * 4 + 3));
        return { width: canvas.width, height: canvas.height, translucent, corners: [at(0, 0), at(1199, 0), at(0, 1199), at(1199, 1199)], mark: at(470, 600) };
      });
      check("logo image", () => {
        assert.deepEqual([logo.width, logo.height], [1200, 1200]);
        assert.equal(logo.translucent, 0, "every pixel opaque");
        for (const c of logo.corners) assert.deepEqual(c, [0x73, 0x1e, 0xff]);
        assert.deepEqual(logo.mark, [255, 255, 255], "the white mark");
      });
    }
    if (L === "INSTALLED") {
      // Pointer and press feedback on an enabled button.
      const first = page.locator(".action-buttons button").first();
      await first.hover();
      await page.waitForTimeout(300);
      const hovered = await first.evaluate((b) => getComputedStyle(b).opacity);
      check("hovered button", () => assert.equal(hovered, "0.9"));
      await page.mouse.down();
      await page.waitForTimeout(300);
      const pressed = await first.evaluate((b) => getComputedStyle(b).opacity);
      check("pressed button", () => assert.equal(pressed, "0.8"));
      // Let go away from the button so that no click happens.
      await page.mouse.move(5, 5);
      await page.mouse.up();
      await page.locator(".help-link").hover();
      await page.waitForTimeout(300);
      const helpHover = await page.locator(".help-link").evaluate((a) => getComputedStyle(a).color);
      check("hovered help link", () => assert.equal(helpHover, "rgb(102, 102, 102)"));
      const primaryHover = await page.locator(".update-btn-primary").hover().then(() => page.waitForTimeout(300)).then(() => page.locator(".update-btn-primary").evaluate((b) => getComputedStyle(b).color));
      check("hovered panel button", () => assert.equal(primaryHover, "rgb(102, 102, 102)"));
    }
    if (L === "UNINSTALLING") {
      const launch = page.locator(".action-buttons button").first();
      await launch.hover({ force: true });
      await page.waitForTimeout(300);
      const opacity = await launch.evaluate((b) => getComputedStyle(b).opacity);
      check("hovered disabled button", () => assert.equal(opacity, "0.7"));
    }
    if (L === "ERROR") {
      // The help link opens through the native side and the page stays put, even when opening fails.
      const before = page.url();
      await page.locator(".help-link").click();
      await page.waitForTimeout(100);
      const opened = await page.evaluate(() => window.__fakeCalls.filter((c) => c.cmd === "plugin:shell|open"));
      check("help link", () => {
        assert.equal(page.url(), before);
        assert.deepEqual(opened, [{ cmd: "plugin:shell|open", args: { path: "https://brelvix.example/enterprise/brelvix-plugin" } }]);
      });
    }
    await page.close();
  }

  for (const c of BOTTOM_ROW_CASES) await checkBottomRow(context, url, c);
} finally {
  await context?.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}

if (failures.length) {
  for (const f of failures) console.error(`FAIL ${f}`);
}
console.log(`chromium layout: screenshots in ${shots}`);
console.log(`${checks - failures.length} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
