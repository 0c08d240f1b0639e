// The entry editor and its folder picker: every entry type added and edited, moves, deletes,
// separators and the API test, in Chromium against the real orvane.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as s from './support.mjs';

const longUrl = 'https://duckduckgo.com/?q=' + 'abcdefghij'.repeat(3) + 'klmn'; // 60 characters
const markupFolder = '<em>dir & <img src=x onerror="window.__pwned=1">'; // a name cannot hold a slash
const markupName = '<img src=x onerror="window.__pwned=1"> & <b>x</b>';

function entry(id, name, dtype, data, tooltip = '') {
  return { name, dtype, tooltip, data, id };
}

let browser;
let orvane;
let page;
let longFolder;
before(async () => { browser = await s.launchBrowser(); });
after(async () => { await browser.close(); });
beforeEach(async () => {
  orvane = new s.Orvane();
  // Folders for the picker: the home folder holds "projects", which holds two more.
  fs.mkdirSync(path.join(orvane.home, 'projects', 'alpha'), { recursive: true });
  fs.mkdirSync(path.join(orvane.home, 'projects', markupFolder));
  fs.writeFileSync(path.join(orvane.home, 'projects', 'notes.txt'), 'a file, never listed');
  for (let i = 10; i < 50; i++) fs.mkdirSync(path.join(orvane.home, 'many', `folder ${i}`), { recursive: true });
  longFolder = path.join(orvane.home, 'projects', 'alpha', 'x'.repeat(60 - orvane.home.length - 16));
  fs.mkdirSync(longFolder);
  orvane.writeSettings(s.settingsWith({
    4: s.hostRecord(4, 'Oak', {
      entries: [
        entry(0, 'Settings', 'settings', null),
        entry(11, 'Search', 'openurl', { location: longUrl }, 'search tip'),
        entry(12, 'Deep folder', 'openfolder', { location: longFolder }),
        entry(13, 'Echo', 'command', { command: 'echo hi' }),
        entry(14, 'Weather ?', 'apiget', {
          apiurl: `${s.BASE}/api/example`,
          interval: 3725,
          dtype: 'openurl',
          template_name: 'Weather {{[[0]].City}}',
          template_tooltip: 'tip {{[[0]].Country}}',
          template_url: 'https://example.com/{{[[0]].City}}',
          template_command: '',
        }),
        entry(15, '', 'separator', null),
      ],
    }),
  }));
  await orvane.start();
  page = await s.openPage(browser);
  await s.pageReady(page);
  await page.waitForSelector('#trayEntries .entry-row');
});
afterEach(async () => {
  assert.deepEqual(page.errors, []);
  assert.equal(await page.evaluate(() => window.__pwned), undefined, 'no markup from data ran');
  await orvane.stop();
});

const rows = () => page.locator('#trayEntries .entry-row');
const row = (id) => page.locator(`#trayEntries .entry-row[data-id="${id}"]`);
const savedEntries = () => orvane.savedSettings().tray_hosts['4'].tentries;
const dialogOpen = () => page.locator('#modalDiv').evaluate((el) => el.classList.contains('is-active'));
const form = (id) => page.locator(`#${id}`);
const fieldOf = (formId, label) => form(formId).locator('.field', { has: page.locator(`label:text-is("${label}")`) }).locator('input');

// Resolves with the host view redrawn after an action.
async function redrawnAfter(action) {
  const drawn = page.waitForResponse((r) => /\/tray\/4$/.test(r.url()));
  await action();
  await drawn;
  await page.waitForTimeout(50);
}

async function openAdd() {
  await page.click('button[data-type="entries"][data-d="add"]');
  await page.waitForSelector('#entrySubmit');
}

async function openEdit(id) {
  await row(id).locator('button[data-d="edit"]').click();
  await page.waitForSelector('#entrySubmit');
}

async function pickerShows(expected) {
  await page.waitForFunction((want) => {
    const field = document.querySelector('#addOpenfolder .fpick-field input');
    return field && field.value === want;
  }, expected);
}

const pickerRows = () => form('addOpenfolder').locator('.fpick-row').allInnerTexts();

describe('menu list', () => {
  test('describes every entry and offers the buttons that fit its place', async () => {
    const texts = (await rows().allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
    assert.deepEqual(texts, [
      '# Settings Opens this settings page',
      `# Search Opens url ${longUrl.slice(0, 15)}...${longUrl.slice(-22)}`,
      `# Deep folder Opens the folder ${longFolder.slice(0, 14)}...${longFolder.slice(-23)}`,
      '# Echo Runs command echo hi',
      '# Weather ? Fetches data and opens an url',
      '# Separator Separates the menu',
    ]);
    const buttons = async (id) => row(id).locator('button').evaluateAll((all) => all.map((b) =>
      b.classList.contains('empty-button') ? '_' : `${b.dataset.d}${b.dataset.direction ? ':' + b.dataset.direction : ''}`));
    assert.deepEqual(await buttons(0), ['edit', 'move:down', '_', '_']);
    assert.deepEqual(await buttons(11), ['edit', 'move:down', 'move:up', 'delete']);
    assert.deepEqual(await buttons(15), ['_', 'move:up', 'delete']);
    assert.equal(await row(14).locator('a').getAttribute('href'), `${s.BASE}/api/example`);
    await s.screenshot(page, 'entries-menu-list');
  });
});

describe('adding entries', () => {
  test('an address, a command and a separator', async () => {
    await openAdd();
    assert.equal(await page.locator('#entryCardTitle').innerText(), 'Add new menu entry');
    assert.match(await page.locator('#addAopenurl').getAttribute('class'), /is-active/);
    assert.ok(await form('addUrlDiv').isVisible());
    await s.screenshot(page, 'entry-dialog-url');
    await fieldOf('addUrlDiv', 'Name').fill('Docs');
    await fieldOf('addUrlDiv', 'Tooltip').fill('read them');
    await fieldOf('addUrlDiv', 'Open url').fill('https://example.com/docs');
    await redrawnAfter(() => page.click('#entrySubmit'));
    assert.ok(!(await dialogOpen()));

    await openAdd();
    await page.click('#addAcommand a');
    assert.ok(await form('addUrlDiv').isHidden());
    assert.equal(await fieldOf('addCommandDiv', 'Command').getAttribute('placeholder'), 'command input.txt -verbose');
    await fieldOf('addCommandDiv', 'Name').fill('List');
    await fieldOf('addCommandDiv', 'Command').fill('ls -la');
    await redrawnAfter(() => page.click('#entrySubmit'));

    await redrawnAfter(() => page.click('button[data-d="addSeparator"]'));

    const added = savedEntries().slice(6);
    assert.deepEqual(added.map((e) => [e.name, e.dtype, e.tooltip, e.data]), [
      ['Docs', 'openurl', 'read them', { location: 'https://example.com/docs' }],
      ['List', 'command', '', { command: 'ls -la' }],
      ['', 'separator', '', null],
    ]);
    const last = (await rows().allInnerTexts()).slice(-3).map((t) => t.replace(/\s+/g, ' ').trim());
    assert.deepEqual(last, ['# Docs Opens url https://example.com/docs', '# List Runs command ls -la',
      '# Separator Separates the menu']);
    assert.ok(await page.locator('#trayTagRestart').isVisible());
  });

  test('a folder chosen by moving into folders and up with ".."', async () => {
    await openAdd();
    await page.click('#addAopenfolder a');
    await pickerShows(orvane.home);
    assert.deepEqual(await pickerRows(), ['..', '.config', 'many', 'projects']);
    await form('addOpenfolder').locator('.fpick-row', { hasText: 'projects' }).click();
    const projects = path.join(orvane.home, 'projects');
    await pickerShows(projects);
    // The server sorts by name and leaves out files; the parent row comes first.
    assert.deepEqual(await pickerRows(), ['..', markupFolder, 'alpha']);
    assert.deepEqual(await form('addOpenfolder').locator('.fpick-row img').evaluateAll((imgs) =>
      imgs.map((i) => new URL(i.src).pathname)), ['/fonts/folderup.png', '/fonts/folder.png', '/fonts/folder.png']);
    await form('addOpenfolder').locator('.fpick-row', { hasText: markupFolder }).click();
    await pickerShows(path.join(projects, markupFolder));
    assert.deepEqual(await pickerRows(), ['..']);
    await s.screenshot(page, 'entry-dialog-folder');
    await form('addOpenfolder').locator('.fpick-row', { hasText: '..' }).click();
    await pickerShows(projects + '/');
    await form('addOpenfolder').locator('.fpick-row', { hasText: 'alpha' }).click();
    const alpha = path.join(projects, 'alpha');
    await pickerShows(projects + '/alpha');
    // Typing into the field chooses nothing: the listed folder is the chosen one.
    await form('addOpenfolder').locator('.fpick-field input').fill('/somewhere/else');
    await fieldOf('addOpenfolder', 'Name').fill('Alpha');
    await redrawnAfter(() => page.click('#entrySubmit'));
    const added = savedEntries().at(-1);
    assert.equal(added.dtype, 'openfolder');
    assert.equal(added.data.location, alpha);
  });

  test('an API entry tried against the example feed, with a working and a broken template', async () => {
    await openAdd();
    await page.click('#addAapiget a');
    const api = (label) => fieldOf('addApigetDiv', label);
    assert.equal(await api('API Url').inputValue(), `${s.BASE}/api/example`);
    await api('Name').fill('Weather {{[[0]].City}}, {{[[0]].Country}}');
    await api('Tooltip').fill('Currently {{[[0]].Temperature.celcius}} °C');
    assert.ok(await api('Open URL').isHidden());
    await page.click('button[data-act="openurl"]');
    assert.ok(await api('Open URL').isVisible());
    assert.match(await page.locator('button[data-act="openurl"]').getAttribute('class'), /is-selected/);
    await api('Open URL').fill('https://example.com/?q={{[[1]].City}}');
    const interval = form('addApigetDiv').locator('.interval-fields input');
    await interval.nth(0).fill('1');
    await interval.nth(1).fill('2');
    await interval.nth(2).fill('5');

    const table = () => form('addApigetDiv').locator('.api-test-table tr');
    const tableRows = async () => (await table().allInnerTexts()).map((t) => t.split('\t').map((c) => c.trim()));
    await page.click('button[data-d="apitest"]');
    await table().first().waitFor();
    assert.deepEqual(await tableRows(), [
      ['name', 'Weather Paris, France'],
      ['tooltip', 'Currently 22 °C'],
      ['apiurl', 'https://example.com/?q=Brussels'],
    ]);
    await s.screenshot(page, 'entry-dialog-api-test');

    await api('Name').fill('Weather {{[[0]].City');
    await page.click('button[data-d="apitest"]');
    await page.waitForFunction(() => /failed to parse name/.test(document.querySelector('.api-test-table').textContent));
    const broken = await tableRows();
    assert.equal(broken[0][0], 'name');
    assert.match(broken[0][1], /^failed to parse name/);

    await api('API Url').fill('/api/example');
    await page.click('button[data-d="apitest"]');
    await page.waitForFunction(() => /failed to get url/.test(document.querySelector('.api-test-table').textContent));
    assert.deepEqual(await tableRows(), [['error', 'failed to get url: not a web address']]);

    await api('API Url').fill(`${s.BASE}/api/example`);
    await api('Name').fill('Weather {{[[0]].City}}');
    await redrawnAfter(() => page.click('#entrySubmit'));
    const added = savedEntries().at(-1);
    assert.equal(added.dtype, 'apiget');
    assert.equal(added.name, 'Weather ?');
    assert.deepEqual(
      [added.data.apiurl, added.data.interval, added.data.dtype, added.data.template_name, added.data.template_url],
      [`${s.BASE}/api/example`, 3725, 'openurl', 'Weather {{[[0]].City}}', 'https://example.com/?q={{[[1]].City}}']);
  });

  test('a new API entry saved as prefilled runs every minute and does nothing on click', async () => {
    await openAdd();
    await page.click('#addAapiget a');
    await fieldOf('addApigetDiv', 'Name').fill('Feed');
    await redrawnAfter(() => page.click('#entrySubmit'));
    const added = savedEntries().at(-1);
    assert.equal(added.data.interval, 60);
    assert.equal(added.data.dtype, 'nothing');
  });
});

test('a long listing scrolls inside the dialog', async () => {
  await openAdd();
  await page.click('#addAopenfolder a');
  await form('addOpenfolder').locator('.fpick-row', { hasText: 'many' }).click();
  await pickerShows(path.join(orvane.home, 'many'));
  assert.equal((await pickerRows()).length, 41);
  const sizes = await page.evaluate(() => {
    const list = document.querySelector('.fpick-list');
    const body = document.querySelector('.entry-body');
    return { list: [list.scrollHeight, list.clientHeight], body: [body.scrollHeight, body.clientHeight] };
  });
  assert.ok(sizes.list[0] > sizes.list[1], 'the list scrolls');
  assert.ok(sizes.body[0] <= sizes.body[1] + 1, `the dialog body does not: ${JSON.stringify(sizes)}`);
  await s.screenshot(page, 'entry-dialog-folder-many');
});

describe('editing entries', () => {
  test('each form opens filled in and saves in place', async () => {
    await openEdit(11);
    assert.equal(await page.locator('#entryCardTitle').innerText(), 'Edit menu entry');
    assert.equal(await page.locator('#entrySubmit').innerText(), 'Save');
    assert.ok(await page.locator('#entryTabs').isHidden());
    assert.equal(await fieldOf('addUrlDiv', 'Name').inputValue(), 'Search');
    assert.equal(await fieldOf('addUrlDiv', 'Tooltip').inputValue(), 'search tip');
    assert.equal(await fieldOf('addUrlDiv', 'Open url').inputValue(), longUrl);
    await fieldOf('addUrlDiv', 'Open url').fill('https://example.org/');
    await redrawnAfter(() => page.click('#entrySubmit'));

    await openEdit(13);
    assert.equal(await fieldOf('addCommandDiv', 'Command').inputValue(), 'echo hi');
    await fieldOf('addCommandDiv', 'Name').fill('Echo twice');
    await redrawnAfter(() => page.click('#entrySubmit'));

    await openEdit(0);
    assert.ok(await form('addSettingsdiv').isVisible());
    await fieldOf('addSettingsdiv', 'Name').fill('Preferences');
    await redrawnAfter(() => page.click('#entrySubmit'));

    await openEdit(14);
    const interval = await form('addApigetDiv').locator('.interval-fields input').evaluateAll((all) => all.map((i) => i.value));
    assert.deepEqual(interval, ['1', '2', '5']);
    assert.equal(await fieldOf('addApigetDiv', 'Name').inputValue(), 'Weather {{[[0]].City}}');
    assert.ok(await fieldOf('addApigetDiv', 'Open URL').isVisible());
    assert.equal(await fieldOf('addApigetDiv', 'Open URL').inputValue(), 'https://example.com/{{[[0]].City}}');
    await page.click('button[data-act="command"]');
    assert.ok(await fieldOf('addApigetDiv', 'Open URL').isHidden());
    await fieldOf('addApigetDiv', 'Run command').fill('notify-send {{[[0]].City}}');
    await redrawnAfter(() => page.click('#entrySubmit'));

    const byId = Object.fromEntries(savedEntries().map((e) => [e.id, e]));
    assert.equal(byId[11].data.location, 'https://example.org/');
    assert.equal(byId[13].name, 'Echo twice');
    assert.equal(byId[0].name, 'Preferences');
    assert.equal(byId[0].dtype, 'settings');
    assert.equal(byId[14].data.dtype, 'command');
    assert.equal(byId[14].data.template_command, 'notify-send {{[[0]].City}}');
    assert.equal(byId[14].data.interval, 3725);
    assert.deepEqual(savedEntries().map((e) => e.id), [0, 11, 12, 13, 14, 15], 'places and ids kept');
    assert.match(await row(14).innerText(), /and runs a command/);
  });

  test('the panel and failure boxes save and load, and one entry of a host stays in the panel', async () => {
    const box = (label) => form('addApigetDiv').locator('label.checkbox', { hasText: label }).locator('input');
    const boxes = async () => [await box('Show in the panel').isChecked(), await box('Show failures in the menu').isChecked()];
    const cancel = () => page.click('#modalDiv .modal-card-foot button[data-type="modal"]');
    await openAdd();
    await page.click('#addAapiget a');
    assert.deepEqual(await boxes(), [false, false]);
    await fieldOf('addApigetDiv', 'Name').fill('Feed {{[[0]].City}}');
    await box('Show in the panel').check();
    await box('Show failures in the menu').check();
    await s.screenshot(page, 'entry-dialog-api-flags');
    await redrawnAfter(() => page.click('#entrySubmit'));
    const id = savedEntries().at(-1).id;
    assert.deepEqual(savedEntries().at(-1).data, {
      apiurl: `${s.BASE}/api/example`, interval: 60, template_name: 'Feed {{[[0]].City}}', template_command: '',
      template_url: '', template_tooltip: '', dtype: 'nothing', in_panel: true, show_errors: true
    });
    await openEdit(id);
    assert.deepEqual(await boxes(), [true, true]);
    await cancel();

    // The entry that was there first takes the panel; the new one keeps its failures shown.
    await openEdit(14);
    assert.deepEqual(await boxes(), [false, false]);
    await box('Show in the panel').check();
    await redrawnAfter(() => page.click('#entrySubmit'));
    const byId = Object.fromEntries(savedEntries().map((e) => [e.id, e.data]));
    assert.deepEqual([byId[14].in_panel, byId[14].show_errors], [true, undefined]);
    assert.deepEqual([byId[id].in_panel, byId[id].show_errors], [undefined, true]);
    assert.match(await row(14).innerText(), /shown in the panel/);
    assert.doesNotMatch(await row(id).innerText(), /shown in the panel/);
    await openEdit(id);
    assert.deepEqual(await boxes(), [false, true]);
    await cancel();
  });

  test('a folder entry opens on its own folder', async () => {
    await openEdit(12);
    await pickerShows(longFolder);
    assert.deepEqual(await pickerRows(), ['..']);
    await s.screenshot(page, 'entry-dialog-folder-edit');
    await form('addOpenfolder').locator('.fpick-row', { hasText: '..' }).click();
    await pickerShows(path.dirname(longFolder) + '/');
    await redrawnAfter(() => page.click('#entrySubmit'));
    assert.equal(savedEntries()[2].data.location, path.dirname(longFolder) + '/');
  });

  test('a refused save keeps the dialog open and shows why', async () => {
    await openEdit(11);
    await fieldOf('addUrlDiv', 'Name').fill('   ');
    await page.click('#entrySubmit');
    await page.waitForSelector('#modalDiv .server-error:not(.set-hidden)');
    assert.equal(await page.locator('#modalDiv .server-error').innerText(), 'empty name');
    assert.ok(await dialogOpen());
    await s.screenshot(page, 'entry-dialog-refused');
    await page.click('#modalDiv .modal-card-foot button[data-type="modal"]');

    // The API route answers an empty name with its general error instead.
    await openEdit(14);
    await fieldOf('addApigetDiv', 'Name').fill('');
    await page.click('#entrySubmit');
    await page.waitForSelector('#modalDiv .server-error:not(.set-hidden)');
    assert.match(await page.locator('#modalDiv .server-error').innerText(), /Internal Server Error/);
    assert.ok(await dialogOpen());
    assert.equal(savedEntries()[4].data.template_name, 'Weather {{[[0]].City}}');
  });
});

describe('moving and deleting entries', () => {
  test('moves swap an entry with its neighbour', async () => {
    await redrawnAfter(() => row(11).locator('button[data-direction="down"]').click());
    assert.deepEqual(savedEntries().map((e) => e.id), [0, 12, 11, 13, 14, 15]);
    await redrawnAfter(() => row(15).locator('button[data-direction="up"]').click());
    assert.deepEqual(savedEntries().map((e) => e.id), [0, 12, 11, 13, 15, 14]);
    // The entry that every new host starts with moves too.
    await redrawnAfter(() => row(0).locator('button[data-direction="down"]').click());
    assert.deepEqual(savedEntries().map((e) => e.id), [12, 0, 11, 13, 15, 14]);
    const order = await rows().evaluateAll((all) => all.map((r) => Number(r.dataset.id)));
    assert.deepEqual(order, [12, 0, 11, 13, 15, 14]);
  });

  test('a delete asks first, and only "Delete" removes', async () => {
    await row(13).locator('button[data-d="delete"]').click();
    await page.waitForSelector('.confirm-card');
    assert.equal(await page.locator('.confirm-card .modal-card-title').innerText(), 'Delete entry');
    assert.equal(await page.locator('.confirm-card .modal-card-body').innerText(), 'Are you sure you want to delete `Echo`');
    await s.screenshot(page, 'entry-delete-confirm');
    await page.click('.confirm-card .modal-card-foot button[data-type="modal"]');
    assert.equal(savedEntries().length, 6);

    await row(13).locator('button[data-d="delete"]').click();
    await redrawnAfter(() => page.click('.confirm-delete'));
    assert.ok(!(await dialogOpen()));
    assert.deepEqual(savedEntries().map((e) => e.id), [0, 11, 12, 14, 15]);
    assert.equal(await row(13).count(), 0);
  });
});

describe('markup in entries', () => {
  test('names, API results and folder names are shown as text', async () => {
    await openAdd();
    await fieldOf('addUrlDiv', 'Name').fill(markupName);
    await redrawnAfter(() => page.click('#entrySubmit'));
    const id = savedEntries().at(-1).id;
    assert.equal(await row(id).locator('.entry-name').innerText(), markupName);

    await row(id).locator('button[data-d="delete"]').click();
    assert.equal(await page.locator('.confirm-card .modal-card-body').innerText(),
      'Are you sure you want to delete `' + markupName + '`');
    await page.click('.confirm-card .modal-card-foot button[data-type="modal"]');

    await openAdd();
    await page.click('#addAapiget a');
    await fieldOf('addApigetDiv', 'Name').fill('<b>{{[[0]].City}}</b>');
    await fieldOf('addApigetDiv', 'Tooltip').fill(markupName);
    await page.click('button[data-d="apitest"]');
    await form('addApigetDiv').locator('.api-test-table tr').first().waitFor();
    const cells = await form('addApigetDiv').locator('.api-test-table td').allInnerTexts();
    assert.deepEqual(cells, ['<b>Paris</b>', markupName]);
    await page.click('#addAopenfolder a');
    await form('addOpenfolder').locator('.fpick-row', { hasText: 'projects' }).click();
    await form('addOpenfolder').locator('.fpick-row', { hasText: markupFolder }).waitFor();
    assert.equal(await page.locator('#modalDiv b, #trayEntries b, img[src="x"]').count(), 0);
    await s.screenshot(page, 'entries-markup');
  });
});
