// Every kind of request the page makes, answered with a refusal ({"error"}) or not answered at
// all: the user sees why, in the page's message area or in the open dialog, which stays open.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import * as s from './support.mjs';

const icoFile = path.join(s.sourceDir, 'src/common/icons/brick.ico');

function entry(id, name, dtype, data) {
  return { name, dtype, tooltip: '', data, id };
}

let browser;
let orvane;
let page;
before(async () => {
  browser = await s.launchBrowser();
  orvane = new s.Orvane();
  orvane.writeSettings(s.settingsWith({
    4: s.hostRecord(4, 'Oak', {
      entries: [
        entry(0, 'Settings', 'settings', null),
        entry(11, 'Search', 'openurl', { location: 'https://example.com/' }),
        entry(12, 'Home', 'openfolder', { location: orvane.home }),
        entry(13, 'Echo', 'command', { command: 'echo hi' }),
        entry(14, 'Feed', 'apiget', { apiurl: `${s.BASE}/api/example`, interval: 60, dtype: 'nothing', template_name: 'Feed' }),
        entry(16, 'Tools', 'submenu', { entries: [entry(17, 'List', 'command', { command: 'ls' })] }),
      ],
    }),
  }));
  await orvane.start();
});
after(async () => {
  await orvane.stop();
  await browser.close();
});
afterEach(async () => {
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

async function openHost(p) {
  await p.goto(s.BASE + '/');
  await s.pageReady(p);
  await p.waitForSelector('#trayEntries .entry-row');
}

async function openEntryDialog(p, id) {
  await openHost(p);
  if (id === undefined) {
    await p.click('button[data-type="entries"][data-d="add"]');
  } else {
    await p.locator(`#trayEntries .entry-row[data-id="${id}"] button[data-d="edit"]`).click();
  }
  await p.waitForSelector('#entrySubmit');
}

// Opens the page on the host and clicks each of `selectors` in turn.
function clicksOnHost(...selectors) {
  return async (p) => {
    await openHost(p);
    for (const selector of selectors) await p.click(selector);
  };
}

// Saves a new entry (no id) or the entry `id` unchanged.
function saveEntry(id) {
  return async (p) => {
    await openEntryDialog(p, id);
    await p.click('#entrySubmit');
  };
}

const hostButton = (action) => `button[data-type="host"][data-d="${action}"]`;

const dialogError = '#modalDiv .server-error';

// The request (method and path), what makes the page send it, and where its failure shows:
// 'page' for the message area, else the selector of the place in the open dialog.
const cases = [
  ['GET', '/icons/', (p) => p.goto(s.BASE + '/'), 'page'],
  ['GET', '/templates/', (p) => p.goto(s.BASE + '/'), 'page'],
  ['GET', '/trays/', (p) => p.goto(s.BASE + '/'), 'page'],
  ['GET', '/tray/4', (p) => p.goto(s.BASE + '/?t=4'), 'page'],
  ['GET', '/tray/status/4', openHost, 'page'],
  ['GET', '/tray/action/start/4', clicksOnHost('button[data-type="hostAction"][data-d="restart"]'), 'page'],
  ['GET', '/tray/action/stop/4', clicksOnHost('button[data-type="hostAction"][data-d="stop"]'), 'page'],
  ['GET', '/trays/start', clicksOnHost('a[data-type="allHosts"]:text-is("Start all")'), 'page'],
  ['GET', '/trays/stop', clicksOnHost('a[data-type="allHosts"]:text-is("Stop all")'), 'page'],
  ['GET', '/updates', (p) => p.goto(s.BASE + '/'), 'page'],
  ['GET', '/settings', clicksOnHost('a[data-type="settings"]'), 'page'],
  ['GET', '/licenses', clicksOnHost('a[data-type="licenses"]'), 'page'],
  ['POST', '/settings/save', clicksOnHost('a[data-type="settings"]', '#settingsSave'), 'page'],
  ['GET', '/settings/autostart', clicksOnHost('a[data-type="settings"]'), 'page'],
  ['POST', '/settings/autostart', clicksOnHost('a[data-type="settings"]', '#StartAtLogin'), 'page'],
  ['POST', '/trays/add', async (p) => {
    await clicksOnHost(hostButton('new'))(p);
    await p.fill('#nhName', 'Rowan');
    await p.click('#defaultIconsSelection .icon-column[data-icon="glass"] img');
    await p.click('#nhSubmit');
  }, '#nhServerError'],
  ['POST', '/tray/edit', clicksOnHost(hostButton('edit'), '#nhSubmit'), '#nhServerError'],
  ['POST', '/tray/delete', clicksOnHost(hostButton('delete'), '.confirm-delete'), dialogError],
  ['POST', '/icons/add', async (p) => {
    await clicksOnHost(hostButton('new'))(p);
    await p.setInputFiles('#iconFile', icoFile);
  }, '#iconUpload .upload-error'],
  ['POST', '/tray/entry/add/openurl', saveEntry(), dialogError],
  ['POST', '/tray/entry/add/openfolder', saveEntry(12), dialogError],
  ['POST', '/tray/entry/add/command', saveEntry(13), dialogError],
  ['POST', '/tray/entry/add/apiget', saveEntry(14), dialogError],
  ['POST', '/tray/entry/add/settings', saveEntry(0), dialogError],
  ['POST', '/tray/entry/add/submenu', saveEntry(16), dialogError],
  ['POST', '/tray/entry/add/apiget/test', async (p) => {
    await openEntryDialog(p);
    await p.click('#addAapiget a');
    await p.click('button[data-d="apitest"]');
  }, '#addApigetDiv .api-test-table'],
  ['POST', '/folderpick', async (p) => {
    await openEntryDialog(p);
    await p.click('#addAopenfolder a');
  }, dialogError],
  ['POST', '/tray/entry/add/separator', clicksOnHost('button[data-d="addSeparator"]'), 'page'],
  ['POST', '/tray/entry/swap', clicksOnHost('.entry-row[data-id="11"] button[data-direction="down"]'), 'page'],
  ['POST', '/tray/entry/delete', clicksOnHost('.entry-row[data-id="13"] button[data-d="delete"]', '.confirm-delete'), dialogError],
  ['POST', '/tray/entry/move', clicksOnHost('.entry-row[data-id="11"] button[data-d="moveTo"]', '.move-target'), dialogError],
];

const failures = [
  ['error', 'an {"error"} answer', 'refused in the test',
    (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{"error":"refused in the test"}\n' })],
  ['no-answer', 'no answer', 'no answer from the server', (route) => route.abort('connectionfailed')],
];

for (const [slug, kind, reason, answer] of failures) {
  describe(`a request with ${kind}`, () => {
    for (const [method, route, act, where] of cases) {
      test(`${method} ${route}`, async () => {
        page = await s.newPage(browser);
        let hit = 0;
        await page.route((url) => url.pathname === route, (r) => {
          if (r.request().method() !== method) return r.continue();
          hit++;
          return answer(r);
        });
        await act(page);
        const shown = where === 'page'
          ? page.locator('#pageMessages .page-message-text', { hasText: reason })
          : page.locator(where, { hasText: reason });
        await shown.first().waitFor({ state: 'visible' });
        assert.ok(hit > 0, 'the request was sent');
        if (where !== 'page') {
          assert.ok(await page.locator('#modalDiv.is-active').count(), 'the dialog stays open');
        }
        await s.screenshot(page, `failure-${slug}${route.replaceAll('/', '-')}`);
      });
    }
  });
}
