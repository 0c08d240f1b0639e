// A plugin host on the page: listed with its file, its variables edited and saved into the file
// beside the plugin, and the plugin folder's refusal shown; in Chromium against the real orvane.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as s from './support.mjs';

const weather = `#!/bin/sh
# <xbar.title>Weather now</xbar.title>
# <xbar.var>string(VAR_CITY="Paris"): The city.</xbar.var>
# <xbar.var>boolean(VAR_WIND=false): Show the wind.</xbar.var>
# <xbar.var>select(VAR_UNITS="metric"): Units. [metric, imperial]</xbar.var>
echo sunny
`;

let browser;
let orvane;
let page;
before(async () => { browser = await s.launchBrowser(); });
after(async () => { await browser.close(); });
afterEach(async () => {
  assert.deepEqual(page.errors, []);
  await orvane.stop();
});

function pluginFolder() {
  return path.join(path.dirname(orvane.settingsFile), 'plugins');
}

// Clicks save and waits, as the user does, until the button no longer shows it is saving.
async function save() {
  await page.click('#pluginSave');
  await page.waitForSelector('#pluginSave:not(.is-loading)');
}

async function startWith(folderMode) {
  orvane = new s.Orvane();
  orvane.writeSettings(s.settingsWith({ 4: s.hostRecord(4, 'Oak') }));
  fs.mkdirSync(pluginFolder(), { mode: 0o700 });
  fs.writeFileSync(path.join(pluginFolder(), 'weather.5m.sh'), weather, { mode: 0o700 });
  fs.chmodSync(pluginFolder(), folderMode);
  await orvane.start();
  page = await s.openPage(browser);
  await s.pageReady(page);
}

describe('a plugin host', () => {
  test('is listed with its file, and its variables save into the file beside it', async () => {
    await startWith(0o700);
    const row = page.locator('#trayList .tray-row', { hasText: 'Weather now' });
    assert.equal(await row.locator('.tray-row-plugin').innerText(), 'from plugin weather.5m.sh');
    assert.ok(await page.locator('#pluginRefusal').evaluate((el) => el.classList.contains('set-hidden')));

    await row.click();
    await page.waitForSelector('#pluginVariables [data-var="VAR_CITY"]');
    assert.equal(await page.locator('#pluginTimeout').inputValue(), '60');
    assert.equal(await page.locator('[data-var="VAR_CITY"]').inputValue(), 'Paris');
    await page.fill('[data-var="VAR_CITY"]', 'Oslo');
    await page.check('[data-var="VAR_WIND"]');
    await page.selectOption('[data-var="VAR_UNITS"]', 'imperial');
    await page.fill('#pluginTimeout', '90');
    await s.screenshot(page, 'plugin-host');
    await save();

    const varsFile = path.join(pluginFolder(), 'weather.5m.sh.vars.json');
    assert.deepEqual(JSON.parse(fs.readFileSync(varsFile, 'utf8')), { VAR_CITY: 'Oslo', VAR_WIND: true, VAR_UNITS: 'imperial' });
    const host = Object.values(orvane.savedSettings().tray_hosts).find((h) => h.plugin === 'weather.5m.sh');
    assert.equal(host.plugin_timeout, 90);

    await page.fill('#pluginTimeout', '0');
    await save();
    const refused = async () => (await s.pageMessages(page)).join('\n');
    assert.ok(await s.eventually(async () => /the time-out must be 1 to 3600 seconds/.test(await refused())), await refused());
  });

  test('keeps what the user typed while the answer of a save was on its way', async () => {
    await startWith(0o700);
    await page.locator('#trayList .tray-row', { hasText: 'Weather now' }).click();
    await page.waitForSelector('#pluginVariables [data-var="VAR_CITY"]');
    // The answer is held back as a slow machine would, until the user has typed.
    let deliver;
    const delivered = new Promise((resolve) => { deliver = resolve; });
    await page.route('**/tray/plugin/save', async (route) => {
      await delivered;
      await route.continue();
    });
    await page.fill('[data-var="VAR_CITY"]', 'Oslo');
    await page.fill('#pluginTimeout', '090');
    await page.click('#pluginSave');
    await page.fill('[data-var="VAR_CITY"]', 'Bergen');
    deliver();
    await page.waitForSelector('#pluginSave:not(.is-loading)');

    assert.equal(await page.locator('#pluginTimeout').inputValue(), '90', 'the rest is drawn from the answer');
    assert.equal(await page.locator('[data-var="VAR_CITY"]').inputValue(), 'Bergen');
    const varsFile = path.join(pluginFolder(), 'weather.5m.sh.vars.json');
    assert.equal(JSON.parse(fs.readFileSync(varsFile, 'utf8')).VAR_CITY, 'Oslo');
  });

  test('the folder\'s refusal shows under the list, and no host is made', async () => {
    await startWith(0o777);
    const note = page.locator('#pluginRefusal');
    assert.match(await note.innerText(), /may be changed by other users: nothing in it runs/);
    assert.equal(await page.locator('#trayList .tray-row', { hasText: 'Weather now' }).count(), 0);
    await s.screenshot(page, 'plugin-folder-refused');
  });

  test('"Open plugin folder" opens it in the file manager', async () => {
    await startWith(0o700);
    await page.click('#openPluginFolder');
    const log = path.join(orvane.tools, 'xdg-open.log');
    const opened = () => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes(pluginFolder());
    assert.ok(await s.eventually(opened), (await s.pageMessages(page)).join('\n'));
  });
});
