// What a plugin names and declares shows on the page as it is: a direction control in a file
// name, a variable or its help shows as its code point and reorders nothing; in Chromium
// against the real orvane.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as s from './support.mjs';

// Shown as written, "gnp<RLO>hs.5s.sh" reads "gnphs.s5.sh" reversed after the control.
const file = 'gnp\u202Ehs.5s.sh';
const plugin = `#!/bin/sh
# <xbar.var>select(VAR_\u2066SIDE="l\u202Beft"): Which \u2067side\u2069. [l\u202Beft, right]</xbar.var>
echo x
`;
const controls = /[\u202A-\u202E\u2066-\u2069]/;

let browser;
let orvane;
let page;
before(async () => { browser = await s.launchBrowser(); });
after(async () => { await browser.close(); });
afterEach(async () => {
  assert.deepEqual(page.errors, []);
  await orvane.stop();
});

test('direction controls in a plugin\'s file name and declarations show as code points', async () => {
  orvane = new s.Orvane();
  orvane.writeSettings(s.settingsWith({ 4: s.hostRecord(4, 'Oak') }));
  const folder = path.join(path.dirname(orvane.settingsFile), 'plugins');
  fs.mkdirSync(folder, { mode: 0o700 });
  fs.writeFileSync(path.join(folder, file), plugin, { mode: 0o700 });
  await orvane.start();
  page = await s.openPage(browser);
  await s.pageReady(page);

  const row = page.locator('#trayList .tray-row', { hasText: 'gnp[U+202E]hs' });
  assert.equal(await row.locator('.tray-row-name').innerText(), 'gnp[U+202E]hs');
  assert.equal(await row.locator('.tray-row-plugin').innerText(), 'from plugin gnp[U+202E]hs.5s.sh');

  await row.click();
  await page.waitForSelector('#pluginVariables select');
  assert.equal(await page.locator('#hostTitleIcon').innerText(), 'gnp[U+202E]hs');
  assert.equal(await page.locator('#pluginFile').innerText(), 'gnp[U+202E]hs.5s.sh');
  assert.equal(await page.locator('#pluginVariables label').innerText(), 'VAR_[U+2066]SIDE');
  assert.equal(await page.locator('#pluginVariables .help').innerText(), 'Which [U+2067]side[U+2069].');
  // Only what shows changes: the option keeps its value, which is what saves.
  const option = page.locator('#pluginVariables option').first();
  assert.equal(await option.innerText(), 'l[U+202B]eft');
  assert.equal(await option.getAttribute('value'), 'l\u202Beft');
  assert.doesNotMatch(await page.locator('body').innerText(), controls);
  await s.screenshot(page, 'plugin-direction-controls');
});
