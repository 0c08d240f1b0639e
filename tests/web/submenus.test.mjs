// Submenus in the entry editor (the tree shown, adding into a submenu, folding, moves within and
// between lists, deleting with what it holds) and API entries fed by a command, in Chromium
// against the real orvane.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as s from './support.mjs';

function entry(id, name, dtype, data, tooltip = '') {
  return { name, dtype, tooltip, data, id };
}
const submenu = (id, name, entries) => entry(id, name, 'submenu', { entries });

// Tools (20) holds two commands; Deep (30) > Deeper (31) > Deepest (32) is as deep as menus go.
const menu = () => [
  entry(0, 'Settings', 'settings', null),
  entry(11, 'Search', 'openurl', { location: 'https://example.com/' }),
  submenu(20, 'Tools', [
    entry(21, 'Echo', 'command', { command: 'echo hi' }),
    entry(22, 'List', 'command', { command: 'ls' }),
  ]),
  submenu(30, 'Deep', [submenu(31, 'Deeper', [submenu(32, 'Deepest', [])])]),
];

let browser;
let orvane;
let page;
before(async () => { browser = await s.launchBrowser(); });
after(async () => { await browser.close(); });
beforeEach(async () => {
  orvane = new s.Orvane();
  orvane.writeSettings(s.settingsWith({ 4: s.hostRecord(4, 'Oak', { entries: menu() }) }));
  await orvane.start();
  page = await s.openPage(browser);
  await s.pageReady(page);
  await page.waitForSelector('#trayEntries .entry-row');
});
afterEach(async () => {
  // Stopped even after a failure: a server left running would hold the port of the next test's.
  try {
    assert.deepEqual(page.errors, []);
  } finally {
    await orvane.stop();
  }
});

const row = (id) => page.locator(`#trayEntries .entry-row[data-id="${id}"]`);
const button = (id, action) => row(id).locator(`button[data-d="${action}"]`);
const dialogOpen = () => page.locator('#modalDiv').evaluate((el) => el.classList.contains('is-active'));
const fieldOf = (formId, label) => page.locator(`#${formId} .field`, { has: page.locator(`label:text-is("${label}")`) }).locator('input');
const savedEntries = () => orvane.savedSettings().tray_hosts['4'].tentries;

// Each list of a menu by the id of the submenu holding it ('top' for the top level): its ids.
function layoutOf(entries, holder = 'top', out = {}) {
  out[holder] = entries.map((e) => e.id);
  for (const e of entries) if (e.dtype === 'submenu') layoutOf(e.data.entries, e.id, out);
  return out;
}
const startLayout = { top: [0, 11, 20, 30], 20: [21, 22], 30: [31], 31: [32], 32: [] };

// The rows as shown: "depth name", the depth being how many submenu lists hold the row.
async function shownTree() {
  return page.locator('#trayEntries .entry-row').evaluateAll((rows) => rows.map((r) => {
    let depth = 0;
    for (let el = r.parentElement; el && el.id !== 'trayEntries'; el = el.parentElement) {
      if (el.classList.contains('entry-children')) depth++;
    }
    return `${depth} ${r.querySelector('.entry-name').textContent}`;
  }));
}

async function redrawnAfter(action) {
  const drawn = page.waitForResponse((r) => /\/tray\/4$/.test(r.url()));
  await action();
  await drawn;
  await page.waitForTimeout(50);
}

// Opens the add dialog, at the top level or on a submenu's row, and fills the form of `tab`.
async function addEntry(into, tab, fields) {
  await (into === null ? page.click('button[data-type="entries"][data-d="add"]') : button(into, 'addHere').click());
  await page.waitForSelector('#entrySubmit');
  await page.click(`#addA${tab} a`);
  for (const [label, value] of Object.entries(fields)) await fieldOf(`${tabForms[tab]}`, label).fill(value);
}
const tabForms = { submenu: 'addSubmenuDiv', openurl: 'addUrlDiv', apiget: 'addApigetDiv' };

describe('the menu tree', () => {
  test('shows submenus with their entries indented under them', async () => {
    assert.deepEqual(await shownTree(), ['0 Settings', '0 Search', '0 Tools', '1 Echo', '1 List', '0 Deep', '1 Deeper',
      '2 Deepest']);
    assert.match(await row(20).innerText(), /A submenu of 2 entries/);
    assert.match(await row(32).innerText(), /An empty submenu/);
    assert.ok(await page.locator('#held32 .entry-empty').isVisible());
    await s.screenshot(page, 'submenus-tree');
  });

  test('a two-level menu built through the page', async () => {
    await addEntry(null, 'submenu', { Name: 'Links', Tooltip: 'places' });
    await redrawnAfter(() => page.click('#entrySubmit'));
    const links = savedEntries().at(-1).id;

    await addEntry(links, 'submenu', { Name: 'Work' });
    assert.equal(await page.locator('#entryCardTitle').innerText(), 'Add new menu entry to `Links`');
    await redrawnAfter(() => page.click('#entrySubmit'));
    const work = savedEntries().at(-1).data.entries[0].id;

    await addEntry(work, 'openurl', { Name: 'Docs', 'Open url': 'https://example.com/docs' });
    await redrawnAfter(() => page.click('#entrySubmit'));

    assert.deepEqual((await shownTree()).slice(-3), ['0 Links', '1 Work', '2 Docs']);
    const served = JSON.parse((await s.api('/tray/4')).text).tentries.at(-1);
    const docs = served.data.entries[0].data.entries[0];
    assert.deepEqual(served, {
      name: 'Links', dtype: 'submenu', tooltip: 'places', id: links,
      data: { entries: [{ name: 'Work', dtype: 'submenu', tooltip: '', id: work, data: { entries: [docs] } }] },
    });
    assert.deepEqual([docs.name, docs.dtype, docs.data], ['Docs', 'openurl', { location: 'https://example.com/docs' }]);
    assert.deepEqual(savedEntries().at(-1), served);
    await s.screenshot(page, 'submenus-built');
  });

  test('a submenu folds shut and opens again, and stays so when the list is drawn again', async () => {
    const toggle = row(20).locator('.fold-button');
    assert.equal(await toggle.getAttribute('aria-label'), 'Entries of Tools');
    assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
    await page.getByRole('button', { name: 'Entries of Tools' }).click();
    assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
    assert.ok(await row(21).isHidden());
    assert.ok(await row(31).isVisible());
    await s.screenshot(page, 'submenus-folded');

    await redrawnAfter(() => button(11, 'move').first().click());
    assert.ok(await row(21).isHidden());
    assert.equal(await row(20).locator('.fold-button').getAttribute('aria-expanded'), 'false');
    await row(20).locator('.fold-button').click();
    assert.ok(await row(21).isVisible());
    assert.ok(await row(22).isVisible());
  });
});

describe('moving entries', () => {
  test('up and down swap within the list the entry is in', async () => {
    const buttons = async (id) => row(id).locator('.entry-buttons button').evaluateAll((all) => all.map((b) =>
      b.classList.contains('empty-button') ? '_' : `${b.dataset.d}${b.dataset.direction ? ':' + b.dataset.direction : ''}`));
    assert.deepEqual(await buttons(21), ['edit', 'moveTo', 'move:down', '_', 'delete']);
    assert.deepEqual(await buttons(22), ['edit', 'moveTo', '_', 'move:up', 'delete']);
    assert.deepEqual(await buttons(31), ['addHere', 'edit', 'moveTo', '_', '_', 'delete']);
    assert.deepEqual(await buttons(30), ['addHere', 'edit', 'moveTo', '_', 'move:up', 'delete']);
    // The settings entry stays at the top level: nowhere to move it.
    assert.deepEqual(await buttons(0), ['edit', '_', 'move:down', '_', '_']);

    await redrawnAfter(() => row(21).locator('button[data-direction="down"]').click());
    assert.deepEqual(layoutOf(savedEntries()), { ...startLayout, 20: [22, 21] });
    await redrawnAfter(() => row(30).locator('button[data-direction="up"]').click());
    assert.deepEqual(layoutOf(savedEntries()), { ...startLayout, top: [0, 11, 30, 20], 20: [22, 21] });
    assert.deepEqual(await shownTree(), ['0 Settings', '0 Search', '0 Deep', '1 Deeper', '2 Deepest', '0 Tools', '1 List',
      '1 Echo']);
  });

  // The entry moved, the lists offered (never its own list, itself or what it holds), the one
  // chosen and the lists after the move.
  const moves = [
    [21, ['Top level', 'Deep', 'Deeper', 'Deepest'], 'Top level',
      { ...startLayout, top: [0, 11, 20, 30, 21], 20: [22] }],
    [11, ['Tools', 'Deep', 'Deeper', 'Deepest'], 'Deeper', { ...startLayout, top: [0, 20, 30], 31: [32, 11] }],
    [31, ['Top level', 'Tools'], 'Tools', { top: [0, 11, 20, 30], 20: [21, 22, 31], 30: [], 31: [32], 32: [] }],
  ];
  for (const [id, offered, chosen, after] of moves) {
    test(`entry ${id} moves into "${chosen}"`, async () => {
      await button(id, 'moveTo').click();
      const targets = page.locator('.move-card .move-target');
      await targets.first().waitFor();
      assert.deepEqual((await targets.allInnerTexts()).map((t) => t.trim()), offered);
      if (id === 31) await s.screenshot(page, 'submenus-move-dialog');
      await redrawnAfter(() => targets.filter({ hasText: new RegExp(`^\\s*${chosen}\\s*$`) }).click());
      assert.ok(!(await dialogOpen()));
      assert.deepEqual(layoutOf(savedEntries()), after);
      assert.deepEqual(layoutOf(JSON.parse((await s.api('/tray/4')).text).tentries), after);
    });
  }

  test('a move the server refuses keeps the dialog open and says why', async () => {
    await button(20, 'moveTo').click();
    await page.locator('.move-card .move-target', { hasText: 'Deepest' }).click();
    await page.waitForSelector('#modalDiv .server-error:not(.set-hidden)');
    assert.equal(await page.locator('#modalDiv .server-error').innerText(), 'too deep');
    assert.ok(await dialogOpen());
    assert.deepEqual(layoutOf(savedEntries()), startLayout);
  });
});

describe('deleting a submenu', () => {
  // The entry deleted, the question asked and what stays.
  const deletes = [
    [20, 'Are you sure you want to delete `Tools` and the 2 entries in it', { top: [0, 11, 30], 30: [31], 31: [32], 32: [] }],
    [31, 'Are you sure you want to delete `Deeper` and the 1 entry in it', { top: [0, 11, 20, 30], 20: [21, 22], 30: [] }],
    [32, 'Are you sure you want to delete `Deepest`', { top: [0, 11, 20, 30], 20: [21, 22], 30: [31], 31: [] }],
  ];
  for (const [id, question, after] of deletes) {
    test(`entry ${id}`, async () => {
      await button(id, 'delete').click();
      await page.waitForSelector('.confirm-card');
      assert.equal(await page.locator('.confirm-card .modal-card-body').innerText(), question);
      if (id === 20) await s.screenshot(page, 'submenus-delete-confirm');
      await redrawnAfter(() => page.click('.confirm-delete'));
      assert.deepEqual(layoutOf(savedEntries()), after);
      assert.equal(await row(id).count(), 0);
    });
  }
});

describe('an API entry fed by a command', () => {
  test('the source switch, the Test answer, saving and editing', async () => {
    const script = (name, body) => {
      const file = path.join(orvane.tools, name);
      fs.writeFileSync(file, `#!/bin/sh\n${body}\n`);
      fs.chmodSync(file, 0o755);
      return file;
    };
    const cities = script('cities.sh', 'printf \'[{"City":"Lyon","Country":"France"}]\'');
    const broken = script('broken.sh', 'exit 3');
    const api = (label) => fieldOf('addApigetDiv', label);

    await addEntry(20, 'apiget', {});
    assert.ok(await api('API Url').isVisible());
    assert.ok(await api('Command').isHidden());
    assert.ok(await api('Time-out (s)').isHidden());
    await page.click('button[data-source="command"]');
    assert.ok(await api('API Url').isHidden());
    assert.ok(await api('Command').isVisible());
    assert.equal(await api('Time-out (s)').getAttribute('placeholder'), '10');
    assert.match(await page.locator('button[data-source="command"]').getAttribute('class'), /is-selected/);
    await api('Command').fill(cities);
    await api('Name').fill('Weather {{[[0]].City}}');
    await api('Tooltip').fill('in {{[[0]].Country}}');

    const table = page.locator('#addApigetDiv .api-test-table tr');
    const tableRows = async () => (await table.allInnerTexts()).map((t) => t.split('\t').map((c) => c.trim()));
    await page.click('button[data-d="apitest"]');
    await table.first().waitFor();
    assert.deepEqual(await tableRows(), [['name', 'Weather Lyon'], ['tooltip', 'in France']]);
    await s.screenshot(page, 'submenus-api-command-test');

    await api('Command').fill(broken);
    await page.click('button[data-d="apitest"]');
    await page.waitForFunction(() => /failed to run command/.test(document.querySelector('.api-test-table').textContent));
    assert.deepEqual(await tableRows(), [['error', 'failed to run command: exit status 3']]);

    await api('Command').fill(cities);
    await api('Time-out (s)').fill('0');
    await page.click('#entrySubmit');
    await page.waitForSelector('#modalDiv .server-error:not(.set-hidden)');
    assert.match(await page.locator('#modalDiv .server-error').innerText(), /^Timeout: 0 is not a number of seconds/);
    await api('Time-out (s)').fill('5');
    await redrawnAfter(() => page.click('#entrySubmit'));

    const added = savedEntries()[2].data.entries.at(-1);
    assert.deepEqual([added.dtype, added.data.source, added.data.source_command, added.data.timeout, added.data.template_name],
      ['apiget', 'command', cities, 5, 'Weather {{[[0]].City}}']);
    assert.match(await row(added.id).innerText(), /Reads data from/);

    await button(added.id, 'edit').click();
    await page.waitForSelector('#entrySubmit');
    assert.ok(await api('API Url').isHidden());
    assert.equal(await api('Command').inputValue(), cities);
    assert.equal(await api('Time-out (s)').inputValue(), '5');
    // Back to a web address: the entry no longer stores a command source.
    await page.click('button[data-source="url"]');
    await api('API Url').fill(`${s.BASE}/api/example`);
    await redrawnAfter(() => page.click('#entrySubmit'));
    const edited = savedEntries()[2].data.entries.at(-1);
    assert.equal(edited.id, added.id);
    assert.deepEqual([edited.data.apiurl, edited.data.source, edited.data.timeout], [`${s.BASE}/api/example`, undefined, undefined]);
  });
});
