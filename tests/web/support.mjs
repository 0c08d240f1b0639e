// Runs the real orvane from a program folder of the test's own (with the stand-in tray
// program as `menulet`), a fresh home folder and a recording `xdg-open`, and drives Debian's
// Chromium against it. Only for a private network namespace: the ports are the product's own.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const PORT = 28100;
export const BASE = `http://127.0.0.1:${PORT}`;
export const MANIFEST_PORT = 28199;

const buildDir = process.env.ORVANE_BUILD_DIR;
const shotDir = process.env.ORVANE_SHOT_DIR || path.join(buildDir || os.tmpdir(), 'page-screenshots');
if (!buildDir) throw new Error('ORVANE_BUILD_DIR is not set; run the tests through tests/web/run.sh');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `condition` until it gives a true value or `limit` ms have passed.
export async function eventually(condition, limit = 10000) {
  const deadline = Date.now() + limit;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) return value;
    await sleep(50);
  }
}

// As the page asks: every change needs this sign of our own page.
export async function api(route, options = {}) {
  const res = await fetch(BASE + route, { ...options, headers: { 'X-Requested-With': 'XMLHttpRequest', ...options.headers } });
  const text = await res.text();
  return { status: res.status, text, json: () => JSON.parse(text) };
}

// URL-encoded: Node 18's multipart bodies end without the line break after the last boundary,
// which the server's HTTP library does not take.
export async function postForm(route, fields) {
  return api(route, { method: 'POST', body: new URLSearchParams(fields) });
}

// An empty configuration, or one with the given hosts (objects keyed by id).
export function settingsWith(hosts = {}) {
  return JSON.stringify({
    local_port: PORT,
    version: '0.1.0',
    tray_hosts: hosts,
    update_notify: true,
    auto_restart: true,
    local_port_expose: false,
  });
}

// A tray host record as the configuration file holds it.
export function hostRecord(id, name, { tooltip = '', icon = 'brick', entries = [], autoStart = false } = {}) {
  return {
    icon: { IsDefault: true, Defaultname: icon, B64: '' },
    name,
    tooltip,
    ...(entries.length ? { tentries: entries } : {}),
    show_name: true,
    id,
    has_new_version: false,
    hid: '',
    restartrequired: false,
    state: 0,
    auto_start: autoStart,
  };
}

export class Orvane {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-page-'));
    this.programs = path.join(this.root, 'programs');
    this.home = path.join(this.root, 'home');
    this.tools = path.join(this.root, 'tools');
    for (const dir of [this.programs, this.home, this.tools]) fs.mkdirSync(dir);
    fs.copyFileSync(path.join(buildDir, 'orvane'), path.join(this.programs, 'orvane'));
    fs.copyFileSync(path.join(buildDir, 'tests', 'fake_menulet'), path.join(this.programs, 'menulet'));
    fs.chmodSync(path.join(this.programs, 'orvane'), 0o755);
    fs.chmodSync(path.join(this.programs, 'menulet'), 0o755);
    const opener = path.join(this.tools, 'xdg-open');
    fs.writeFileSync(opener, '#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$0.log"\n');
    fs.chmodSync(opener, 0o755);
    this.child = null;
    this.output = '';
  }

  get settingsFile() {
    return path.join(this.home, '.config', 'Drelling', 'Orvane', 'settings.json');
  }

  writeSettings(text) {
    fs.mkdirSync(path.dirname(this.settingsFile), { recursive: true });
    fs.writeFileSync(this.settingsFile, text);
  }

  savedSettings() {
    return JSON.parse(fs.readFileSync(this.settingsFile, 'utf8'));
  }

  // Lines of the stand-in tray program: one per start.
  trayStarts() {
    const log = path.join(this.tools, 'tray-starts.log');
    return fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
  }

  // With `readOnlySettings`, the server runs in a mount namespace of its own where the settings
  // folder is mounted read-only; the test still writes and reads it through its own view.
  async start({ readOnlySettings = false } = {}) {
    const program = path.join(this.programs, 'orvane');
    const [command, args] = readOnlySettings
      ? ['unshare', ['-m', '--', 'sh', '-c', 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2"', 'sh',
          path.dirname(this.settingsFile), program]]
      : [program, []];
    this.child = spawn(command, args, {
      env: {
        HOME: this.home,
        PATH: `${this.tools}:/usr/bin:/bin`,
        FAKE_MENULET_LOG: path.join(this.tools, 'tray-starts.log'),
        ORVANE_UPDATE_URL: `http://127.0.0.1:${MANIFEST_PORT}/orv_version.json`,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child.stdout.on('data', (d) => { this.output += d; });
    this.child.stderr.on('data', (d) => { this.output += d; });
    const up = await eventually(async () => {
      if (this.child.exitCode !== null) return 'ended';
      try {
        return (await fetch(BASE + '/key')).status === 200;
      } catch {
        return false;
      }
    });
    if (up !== true) throw new Error(`orvane did not start: ${this.output}`);
    return this;
  }

  async stop() {
    if (this.child && this.child.exitCode === null) {
      const ended = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGKILL');
      await ended;
    }
    // The stand-in tray programs end once their parent is gone; wait for them so that the
    // next test starts clean.
    for (const line of this.trayStarts()) {
      const pid = Number(line.split('\t')[0]);
      await eventually(() => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      }, 5000);
    }
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// A manifest server for the update check, on loopback.
export function serveManifest(body) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(MANIFEST_PORT, '127.0.0.1', () => resolve(server)));
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.ORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// A page at the desktop size, with the errors it raised collected, at `route`.
export async function openPage(browser, route = '/', viewport = { width: 1400, height: 950 }) {
  const page = await newPage(browser, viewport);
  await page.goto(BASE + route);
  return page;
}

// The same, before it goes anywhere.
export async function newPage(browser, viewport = { width: 1400, height: 950 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.errors = [];
  page.consoleLines = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => page.consoleLines.push(m.text()));
  page.on('dialog', (d) => {
    page.errors.push(`unexpected ${d.type()} dialog: ${d.message()}`);
    d.dismiss();
  });
  return page;
}

export async function screenshot(page, name) {
  fs.mkdirSync(shotDir, { recursive: true });
  // A dialog covers the window only: the whole page would show it beside undimmed parts.
  const dialog = await page.locator('#modalDiv.is-active').count();
  await page.screenshot({ path: path.join(shotDir, `${name}.png`), fullPage: dialog === 0 });
}

// Resolves once the page has drawn its first view after start-up, or given up on it.
export async function pageReady(page) {
  await page.waitForSelector('body:not([aria-busy])', { state: 'attached' });
}

// The texts of the page's message area.
export async function pageMessages(page) {
  return page.locator('#pageMessages .page-message-text').allInnerTexts();
}

// Records the colours that an element's background takes, frame by frame, until read.
export async function watchBackground(page, selector) {
  await page.evaluate((sel) => {
    window.__seenColours = [];
    const el = document.querySelector(sel);
    const look = () => {
      window.__seenColours.push(getComputedStyle(el).backgroundColor);
      window.__watching = requestAnimationFrame(look);
    };
    look();
  }, selector);
  return async () => page.evaluate(() => {
    cancelAnimationFrame(window.__watching);
    return window.__seenColours;
  });
}

export const fixturesDir = path.join(path.dirname(new URL(import.meta.url).pathname), 'fixtures');
export const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
