// A settings folder that takes no writes: the server refuses every change with the system's
// reason, the page shows it where it shows every refusal, and the views show what is stored.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import * as s from './support.mjs';

const reason = 'could not save the settings: Read-only file system';

function entry(id, name, dtype, data) {
  return { name, dtype, tooltip: '', data, id };
}

let browser;
let orvane;
let page;
let stored;
before(async () => {
  browser = await s.launchBrowser();
  orvane = new s.Orvane();
  orvane.writeSettings(s.settingsWith({
    4: s.hostRecord(4, 'Oak', {
      entries: [
        entry(0, 'Settings', 'settings', null),
        entry(11, 'Search', 'openurl', { location: 'https://example.com/' }),
        entry(12, 'Echo', 'command', { command: 'echo hi' }),
      ],
    }),
  }));
  stored = fs.readFileSync(orvane.settingsFile, 'utf8');
  await orvane.start({ readOnlySettings: true });
});
after(async () => {
  await orvane.stop();
  await browser.close();
});
afterEach(async () => {
  assert.deepEqual(page.errors, []);
  assert.equal(fs.readFileSync(orvane.settingsFile, 'utf8'), stored, 'the file is as it was');
  await page.context().close();
});

async function openHost(p) {
  await p.goto(s.BASE + '/');
  await s.pageReady(p);
  await p.waitForSelector('#trayEntries .entry-row');
}

const entryNames = (p) => p.locator('#trayEntries .entry-row .entry-name').allInnerTexts();

// What the user does, and where the refusal shows: 'page' for the message area, else the
// selector of the place in the dialog, which stays open.
const cases = [
  ['saving the settings', async (p) => {
    await openHost(p);
    await p.click('a[data-type="settings"]');
    await p.click('#NotifyUpdate');
    await p.click('#settingsSave');
  }, 'page'],
  ['renaming the host', async (p) => {
    await openHost(p);
    await p.click('button[data-type="host"][data-d="edit"]');
    await p.fill('#nhName', 'Birch');
    await p.click('#nhSubmit');
  }, '#nhServerError'],
  ['editing an entry', async (p) => {
    await openHost(p);
    await p.locator('#trayEntries .entry-row[data-id="11"] button[data-d="edit"]').click();
    await p.waitForSelector('#entrySubmit');
    await p.locator('#addUrlDiv .field', { has: p.locator('label:text-is("Name")') }).locator('input').fill('Find');
    await p.click('#entrySubmit');
  }, '#modalDiv .server-error'],
  ['moving an entry down', async (p) => {
    await openHost(p);
    await p.click('.entry-row[data-id="11"] button[data-direction="down"]');
  }, 'page'],
];

describe('a change the server cannot save', () => {
  for (const [name, act, where] of cases) {
    test(name, async () => {
      page = await s.newPage(browser);
      await act(page);
      const shown = where === 'page'
        ? page.locator('#pageMessages .page-message-text', { hasText: reason })
        : page.locator(where, { hasText: reason });
      await shown.first().waitFor({ state: 'visible' });
      if (where !== 'page') {
        assert.ok(await page.locator('#modalDiv.is-active').count(), 'the dialog stays open');
      }
      await s.screenshot(page, `save-failure-${name.replaceAll(' ', '-')}`);

      // Opened again, the page shows what is stored.
      await openHost(page);
      assert.equal((await page.locator('#hostTitleIcon').innerText()).trim(), 'Oak');
      assert.deepEqual(await entryNames(page), ['Settings', 'Search', 'Echo']);
    });
  }
});
