// Start-up of the page, the host view with its live status, and the settings, update and
// licences views, in Chromium against the real orvane.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as s from './support.mjs';

let browser;
before(async () => { browser = await s.launchBrowser(); });
after(async () => { await browser.close(); });

// Three hosts; the server lists them by name, so "Alder" (id 9) comes first.
const threeHosts = s.settingsWith({
  3: s.hostRecord(3, 'Cedar', { tooltip: 'third', icon: 'glass' }),
  7: s.hostRecord(7, 'Birch', { tooltip: 'second', icon: 'focus' }),
  9: s.hostRecord(9, 'Alder', { tooltip: 'first', icon: 'brick' }),
});

async function withServer(settings, body) {
  const orvane = new s.Orvane();
  if (settings !== undefined) orvane.writeSettings(settings);
  await orvane.start();
  try {
    await body(orvane);
  } finally {
    await orvane.stop();
  }
}

async function openSettings() {
  const page = await s.openPage(browser);
  await s.pageReady(page);
  await page.click('a[data-type="settings"]');
  await page.waitForSelector('#settingsSave');
  return page;
}

const titleOf = (page) => page.locator('#hostTitleIcon').innerText();
const tag = (page) => page.locator('#trayTag .tag');

describe('start-up', () => {
  test('lists the hosts by name and opens the first one', async () => {
    await withServer(threeHosts, async () => {
      const page = await s.openPage(browser);
      await s.pageReady(page);
      await page.waitForSelector('#hostTitleIcon');
      assert.deepEqual(await page.locator('#trayList .tray-row').allInnerTexts(), ['Alder', 'Birch', 'Cedar']);
      assert.equal((await titleOf(page)).trim(), 'Alder');
      assert.equal(await page.title(), 'Orvane settings');
      // Every row and the host view show the host's icon as a picture.
      const sources = await page.locator('#trayList img, #hostTitleIcon img, #hostIconCell img').evaluateAll(
        (imgs) => imgs.map((img) => img.naturalWidth > 0 && img.src.startsWith('data:image/x-icon;base64, ')));
      assert.deepEqual(sources, [true, true, true, true, true]);
      assert.ok(await page.locator('#updateSection').isHidden(), 'no update banner without a newer version');
      await s.screenshot(page, 'startup-first-host');
      assert.deepEqual(page.errors, []);
    });
  });

  test('opens the host named by ?t= and a click on a row opens that host', async () => {
    await withServer(threeHosts, async () => {
      const page = await s.openPage(browser, '/?t=3');
      await s.pageReady(page);
      await page.waitForSelector('#hostTitleIcon');
      assert.equal((await titleOf(page)).trim(), 'Cedar');
      assert.equal(await page.locator('#contentScreen td').nth(1).innerText(), 'Cedar');
      await page.locator('#trayList .tray-row', { hasText: 'Birch' }).click();
      await page.waitForFunction(() => document.querySelector('#hostTitleIcon').textContent.trim() === 'Birch');
      const rows = await page.locator('#contentScreen table tr:visible').allInnerTexts();
      assert.deepEqual(rows.map((r) => r.replace(/\s+/g, ' ').trim()),
        ['id 7', 'name Birch', 'show name yes', 'tooltip second', 'auto start no', 'icon']);
    });
  });

  test('an unknown ?t= leaves the content area empty and says why', async () => {
    await withServer(threeHosts, async () => {
      const page = await s.openPage(browser, '/?t=42');
      await s.pageReady(page);
      await page.waitForTimeout(700);
      assert.equal(await page.locator('#contentScreen').innerHTML(), '');
      assert.equal(await page.locator('#trayList .tray-row').count(), 3);
      assert.deepEqual(await s.pageMessages(page), ['The tray host could not be opened: the server answered 400']);
      await page.click('#pageMessages .delete');
      assert.deepEqual(await s.pageMessages(page), []);
    });
  });

  test('with no hosts it shows the settings view', async () => {
    await withServer(s.settingsWith({}), async () => {
      const page = await s.openPage(browser);
      await s.pageReady(page);
      await page.waitForSelector('#settingsSave');
      assert.equal(await page.locator('#contentScreen h2').innerText(), 'Settings');
      assert.equal(await page.locator('#trayList .tray-row').count(), 0);
      await s.screenshot(page, 'startup-no-hosts-settings');
    });
  });
});

describe('host view', () => {
  test('the status tag follows start, restart and stop', async () => {
    await withServer(threeHosts, async (orvane) => {
      const page = await s.openPage(browser, '/?t=7');
      await s.pageReady(page);
      await page.waitForSelector('#trayTag .tag');
      assert.equal(await tag(page).innerText(), 'stopped');
      assert.match(await tag(page).getAttribute('class'), /is-danger/);

      await page.click('button[data-type="hostAction"][data-d="start"]');
      await page.waitForFunction(() => document.querySelector('#trayTag .tag').textContent === 'running');
      const classes = (await tag(page).getAttribute('class')).split(/\s+/);
      assert.ok(classes.includes('is-success'));
      assert.ok(!classes.includes('is-danger') && !classes.includes('is-warning'), 'exactly one colour');
      assert.ok(await s.eventually(() => orvane.trayStarts().length === 1), 'one tray process started');
      assert.match(orvane.trayStarts()[0], /\t:28100\t7$/);
      await s.screenshot(page, 'host-running');

      await page.click('button[data-type="hostAction"][data-d="restart"]');
      assert.ok(await s.eventually(() => orvane.trayStarts().length === 2), 'restart starts a new tray process');
      await page.waitForFunction(() => document.querySelector('#trayTag .tag').textContent === 'running');

      await page.click('button[data-type="hostAction"][data-d="stop"]');
      await page.waitForFunction(() => document.querySelector('#trayTag .tag').textContent === 'stopped');
      assert.match(await tag(page).getAttribute('class'), /is-danger/);
      assert.equal((await s.api('/tray/status/7')).json().state, 0);
    });
  });

  test('a tray process killed from outside comes back, and the view tells how it ended', async () => {
    await withServer(threeHosts, async (orvane) => {
      const page = await s.openPage(browser, '/?t=7');
      await s.pageReady(page);
      await page.click('button[data-type="hostAction"][data-d="start"]');
      await page.waitForFunction(() => document.querySelector('#trayTag .tag').textContent === 'running');
      assert.ok(await s.eventually(() => orvane.trayStarts().length === 1));
      assert.ok(await page.locator('#hostRunsRow').isHidden(), 'nothing to tell yet');

      process.kill(Number(orvane.trayStarts()[0].split('\t')[0]), 'SIGKILL');
      await page.waitForFunction(() => /starts again at/.test(document.querySelector('#hostRuns').textContent));
      assert.equal(await tag(page).innerText(), 'stopped');
      await page.waitForFunction(() => document.querySelector('#trayTag .tag').textContent === 'running');
      assert.equal(orvane.trayStarts().length, 2);
      const told = /^Restarted 1 time; last end: killed by signal 9 \(SIGKILL\) at \S.*$/;
      await page.waitForFunction((re) => new RegExp(re).test(document.querySelector('#hostRuns').textContent),
        told.source);
      await s.screenshot(page, 'host-restarted');
      // Opened afresh, the view reads the same from the host's record.
      await page.reload();
      await s.pageReady(page);
      await page.waitForSelector('#hostRuns');
      assert.match(await page.locator('#hostRuns').innerText(), told);
    });
  });

  test('the status is read only while a host is shown', async () => {
    await withServer(threeHosts, async () => {
      const page = await s.openPage(browser, '/?t=7');
      const reads = [];
      page.on('request', (r) => { if (r.url().includes('/tray/status/')) reads.push(new URL(r.url()).pathname); });
      await s.pageReady(page);
      await s.eventually(() => reads.length >= 2);
      await page.locator('#trayList .tray-row', { hasText: 'Cedar' }).click();
      await page.waitForFunction(() => document.querySelector('#hostTitleIcon').textContent.trim() === 'Cedar');
      const before = reads.length;
      await s.eventually(() => reads.length >= before + 2);
      assert.deepEqual([...new Set(reads.slice(before))], ['/tray/status/3'], 'only the shown host');

      await page.click('a[data-type="licenses"]');
      await page.waitForSelector('.license-name');
      await page.waitForTimeout(600);
      const stopped = reads.length;
      await page.waitForTimeout(1200);
      assert.equal(reads.length, stopped, 'no reads behind the licences view');
    });
  });

  test('a failed status read is shown once and ends the poll until a host is opened', async () => {
    await withServer(threeHosts, async () => {
      const page = await s.openPage(browser, '/?t=7');
      await s.pageReady(page);
      let reads = 0;
      const statusRead = (url) => url.pathname.startsWith('/tray/status/');
      await page.route(statusRead, (r) => {
        reads++;
        return r.abort('connectionfailed');
      });
      await page.waitForSelector('#pageMessages .page-message');
      await page.waitForTimeout(1500);
      assert.equal(reads, 1);
      assert.deepEqual(await s.pageMessages(page), ['The host\'s status could not be read: no answer from the server']);
      await page.unroute(statusRead);
      await page.locator('#trayList .tray-row', { hasText: 'Birch' }).click();
      await page.waitForResponse((r) => r.url().endsWith('/tray/status/7'));
    });
  });

  test('start all and stop all act on every host', async () => {
    await withServer(threeHosts, async (orvane) => {
      const page = await s.openPage(browser);
      await s.pageReady(page);
      await page.locator('a[data-type="allHosts"]', { hasText: /^Start all$/ }).click();
      assert.ok(await s.eventually(async () => {
        const states = await Promise.all([3, 7, 9].map(async (id) => (await s.api(`/tray/status/${id}`)).json().state));
        return states.every((state) => state === 2);
      }), 'all three running');
      assert.ok(await s.eventually(() => orvane.trayStarts().length === 3), 'one tray process each');
      await page.waitForFunction(() => document.querySelector('#trayTag .tag').textContent === 'running');

      await page.locator('a[data-type="allHosts"]', { hasText: /^Restart all$/ }).click();
      assert.ok(await s.eventually(() => orvane.trayStarts().length === 6), 'every host restarted');

      await page.locator('a[data-type="allHosts"]', { hasText: /^Stop all$/ }).click();
      await page.waitForFunction(() => document.querySelector('#trayTag .tag').textContent === 'stopped');
      for (const id of [3, 7, 9]) assert.equal((await s.api(`/tray/status/${id}`)).json().state, 0);
    });
  });

  test('the restart mark shows after a change and goes with a start', async () => {
    await withServer(threeHosts, async () => {
      const page = await s.openPage(browser, '/?t=9');
      await s.pageReady(page);
      await page.waitForSelector('#trayTag .tag');
      assert.ok(await page.locator('#trayTagRestart').isHidden());
      await page.click('button[data-d="addSeparator"]');
      await page.waitForSelector('#trayTagRestart:not(.set-hidden)');
      assert.equal(await page.locator('#trayTagRestart').innerText(), 'restart required');
      await page.click('button[data-type="hostAction"][data-d="start"]');
      assert.ok(await page.locator('#trayTagRestart').isHidden());
    });
  });
});

describe('settings, update and licences', () => {
  test('saving the settings stores them, redraws the view and flashes green', async () => {
    await withServer(threeHosts, async (orvane) => {
      const page = await openSettings();
      assert.equal(await page.isChecked('#NotifyUpdate'), true);
      assert.equal(await page.isChecked('#LocalPortExpose'), false);
      assert.equal(await page.isChecked('#AutoRestart'), true);

      await page.uncheck('#NotifyUpdate');
      const colours = await s.watchBackground(page, '#contentBox');
      const saved = page.waitForResponse((r) => r.url().endsWith('/settings/save'));
      await page.click('#settingsSave');
      const answer = await (await saved).json();
      assert.equal(answer.NotifyUpdate, false);
      await page.waitForTimeout(1000);
      const seen = await colours();
      const greenish = seen.some((c) => {
        const [r, g, b] = c.match(/\d+/g).map(Number);
        return g > r + 40 && g > b + 20;
      });
      assert.ok(greenish, `the content box flashed green: ${seen.slice(0, 5).join(', ')}`);
      assert.equal(seen[seen.length - 1], 'rgb(255, 255, 255)', 'and back to white');
      assert.equal(await page.isChecked('#NotifyUpdate'), false, 'redrawn from the answer');
      const file = orvane.savedSettings();
      assert.equal(file.update_notify, false);
      assert.equal(file.auto_restart, true, 'a save keeps automatic restart as the box shows it');
      assert.equal(file.local_port, 28100, 'the port goes back unchanged');
      await s.screenshot(page, 'settings-saved');
    });
  });

  test('exposing takes a password, which neither an answer nor the file ever holds', async () => {
    await withServer(threeHosts, async (orvane) => {
      const page = await openSettings();
      const password = page.locator('#Password');
      assert.equal(await password.getAttribute('type'), 'password');
      assert.equal(await password.getAttribute('autocomplete'), 'new-password');
      assert.match(await page.locator('#contentScreen').innerText(), /plain HTTP/);
      const before = fs.readFileSync(orvane.settingsFile, 'utf8');

      await page.check('#LocalPortExpose');
      let saved = page.waitForResponse((r) => r.url().endsWith('/settings/save'));
      await page.click('#settingsSave');
      assert.deepEqual(await (await saved).json(), { error: 'set a password before exposing the page' });
      await page.waitForSelector('.page-message-text');
      assert.match(await page.locator('.page-message-text').innerText(), /set a password before exposing the page/);
      assert.equal(fs.readFileSync(orvane.settingsFile, 'utf8'), before, 'nothing changed');
      await s.screenshot(page, 'settings-expose-without-password');

      const secret = 'tide-pool-4711';
      await password.fill(secret);
      saved = page.waitForResponse((r) => r.url().endsWith('/settings/save'));
      await page.click('#settingsSave');
      const answer = await (await saved).text();
      assert.equal(JSON.parse(answer).LocalPortExpose, true);
      assert.equal(JSON.parse(answer).PasswordSet, true);
      assert.ok(!answer.includes(secret));
      assert.equal(await page.locator('#Password').inputValue(), '', 'redrawn without the password');
      const file = fs.readFileSync(orvane.settingsFile, 'utf8');
      assert.ok(!file.includes(secret));
      assert.equal(JSON.parse(file).local_port_expose, true);
      assert.ok(JSON.parse(file).expose_password_hash);
      assert.ok(!(await s.api('/settings')).text.includes(secret));
      await s.screenshot(page, 'settings-exposed');
    });
  });

  test('the start-at-log-in box shows the system\'s entry and changes it at once', async () => {
    await withServer(threeHosts, async (orvane) => {
      const entry = path.join(orvane.home, '.config', 'autostart', 'orvane.desktop');
      const program = fs.realpathSync(path.join(orvane.programs, 'orvane'));
      const reopen = async (page) => {
        const read = page.waitForResponse((r) => r.url().endsWith('/settings/autostart'));
        await page.click('a[data-type="licenses"]');
        await page.waitForSelector('.license-name');
        await page.click('a[data-type="settings"]');
        await read;
        await page.waitForSelector('#StartAtLogin');
      };
      const toggle = async (page, action) => {
        const changed = page.waitForResponse((r) => r.url().endsWith('/settings/autostart') && r.request().method() === 'POST');
        await page[action]('#StartAtLogin');
        await changed;
        await page.waitForSelector('#StartAtLogin:not([disabled])');
      };

      const page = await openSettings();
      assert.equal(await page.isChecked('#StartAtLogin'), false);
      assert.match(await page.locator('label[for="StartAtLogin"]').innerText(), /Start Orvane when I log in/);

      await toggle(page, 'check');
      const written = fs.readFileSync(entry, 'utf8');
      assert.ok(written.includes(`\nExec=${program}\n`), written);
      assert.equal(await page.isChecked('#StartAtLogin'), true);
      await s.screenshot(page, 'settings-start-at-login');

      // Removed behind the page's back: the view shows it off when opened again.
      fs.rmSync(entry);
      await reopen(page);
      assert.equal(await page.isChecked('#StartAtLogin'), false);

      // Written elsewhere, then turned off from the page.
      assert.equal((await s.postForm('/settings/autostart', { Enabled: 'true' })).json().enabled, true);
      await reopen(page);
      assert.equal(await page.isChecked('#StartAtLogin'), true);
      await toggle(page, 'uncheck');
      assert.equal(fs.existsSync(entry), false);
      assert.equal(await page.isChecked('#StartAtLogin'), false);
      assert.deepEqual(await s.pageMessages(page), []);
      assert.deepEqual(page.errors, []);
    });
  });

  test('a refused change of start at log-in is shown and the box keeps the system\'s state', async () => {
    await withServer(threeHosts, async (orvane) => {
      // A file where the autostart folder belongs: nothing can be written there.
      fs.mkdirSync(path.join(orvane.home, '.config'), { recursive: true });
      fs.writeFileSync(path.join(orvane.home, '.config', 'autostart'), 'not a folder');
      const page = await s.openPage(browser);
      await s.pageReady(page);
      await page.click('a[data-type="settings"]');
      await page.waitForSelector('#settingsSave');
      // Not even readable: the box cannot be used, and the page says why.
      assert.equal(await page.isDisabled('#StartAtLogin'), true);
      assert.match((await s.pageMessages(page)).join('\n'), /Start at log-in could not be read/);

      fs.rmSync(path.join(orvane.home, '.config', 'autostart'));
      await page.click('a[data-type="settings"]');
      await page.waitForSelector('#StartAtLogin:not([disabled])');
      fs.writeFileSync(path.join(orvane.home, '.config', 'autostart'), 'not a folder');
      const changed = page.waitForResponse((r) => r.url().endsWith('/settings/autostart') && r.request().method() === 'POST');
      await page.click('#StartAtLogin');
      assert.ok('error' in await (await changed).json());
      await page.waitForSelector('#StartAtLogin:not([disabled])');
      assert.equal(await page.isChecked('#StartAtLogin'), false);
      assert.match((await s.pageMessages(page)).join('\n'), /Start at log-in could not be changed/);
    });
  });

  test('a newer version in the manifest shows the update banner', async () => {
    const manifest = await s.serveManifest('{"version":2,"release":"x"}');
    try {
      await withServer(threeHosts, async () => {
        assert.ok(await s.eventually(async () => (await s.api('/updates')).json().hasNew === true));
        const page = await s.openPage(browser);
        await s.pageReady(page);
        await page.waitForSelector('#updateSection:not(.set-hidden)');
        assert.match(await page.locator('#updateSection').innerText(), /New version available/);
        assert.equal(await page.locator('#updateUrl').innerText(), 'Download and changelog');
        assert.equal(await page.locator('#updateUrl').getAttribute('target'), '_blank');
        // Where the update is: the product's page, as the "about" link.
        const about = await page.locator('.header-links a', { hasText: 'about' }).getAttribute('href');
        assert.match(about, /^https?:\/\//);
        assert.equal(await page.locator('#updateUrl').getAttribute('href'), about);
        await s.screenshot(page, 'update-banner');
      });
    } finally {
      manifest.close();
    }
  });

  test('licences open and close one by one, loaded once', async () => {
    await withServer(threeHosts, async () => {
      const page = await s.openPage(browser);
      await s.pageReady(page);
      let loads = 0;
      page.on('request', (r) => { if (r.url().endsWith('/licenses')) loads++; });
      await page.click('a[data-type="licenses"]');
      await page.waitForSelector('.license-name');
      const names = page.locator('.license-name');
      const bodies = page.locator('.license-body');
      const count = await names.count();
      const list = (await s.api('/licenses')).json();
      assert.deepEqual(await names.allInnerTexts(), list.map((item) => item.name));
      for (let i = 0; i < count; i++) assert.ok(await bodies.nth(i).isHidden(), 'every text starts hidden');
      for (let i = 0; i < count; i++) {
        await names.nth(i).click();
        for (let j = 0; j < count; j++) {
          assert.equal(await bodies.nth(j).isVisible(), j === i, `after opening ${i}, text ${j}`);
        }
        const shown = await bodies.nth(i).locator('.license-text').innerText();
        assert.equal(shown.replace(/\s+/g, ' ').trim(), list[i].license.replace(/\s+/g, ' ').trim());
        if (i === 6) await s.screenshot(page, 'licenses-one-open');
        await names.nth(i).click();
        assert.ok(await bodies.nth(i).isHidden());
      }
      await page.click('a[data-type="settings"]');
      await page.waitForSelector('#settingsSave');
      await page.click('a[data-type="licenses"]');
      await page.waitForSelector('.license-name');
      assert.equal(loads, 1, 'the second opening draws without a request');
    });
  });
});

describe('a narrow window', () => {
  test('every view fits its width', async () => {
    await withServer(threeHosts, async () => {
      const page = await s.openPage(browser, '/', { width: 390, height: 844 });
      await s.pageReady(page);
      await page.waitForSelector('#hostTitleIcon');
      const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.equal(await overflow(), 0, 'host view');
      await s.screenshot(page, 'narrow-host');
      await page.click('button[data-type="host"][data-d="new"]');
      assert.equal(await overflow(), 0, 'host dialog');
      await s.screenshot(page, 'narrow-host-dialog');
      await page.click('#modalDiv .modal-card-foot button[data-type="modal"]');
      await page.click('button[data-type="entries"][data-d="add"]');
      await page.click('#addAapiget a');
      assert.equal(await overflow(), 0, 'entry dialog');
      await s.screenshot(page, 'narrow-entry-dialog');
      await page.click('#modalDiv .modal-card-foot button[data-type="modal"]');
      await page.click('a[data-type="licenses"]');
      await page.waitForSelector('.license-name');
      await page.locator('.license-name').first().click();
      assert.equal(await overflow(), 0, 'licences');
      await s.screenshot(page, 'narrow-licenses');
    });
  });
});
