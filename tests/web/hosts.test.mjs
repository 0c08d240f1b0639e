// Creating, editing and deleting tray hosts through the page's dialog, with built-in and
// uploaded icons, in Chromium against the real orvane.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as s from './support.mjs';

const icoFile = path.join(s.sourceDir, 'src/common/icons/brick.ico');
const pngFile = path.join(s.sourceDir, 'src/orvane/web/fonts/folder.png');
const markupName = '<b>Bold</b> & <img src=x onerror="window.__pwned=1">';

let browser;
let orvane;
let page;
before(async () => { browser = await s.launchBrowser(); });
after(async () => { await browser.close(); });
beforeEach(async () => {
  orvane = new s.Orvane();
  orvane.writeSettings(s.settingsWith({ 4: s.hostRecord(4, 'Oak', { tooltip: 'old tip', icon: 'brick' }) }));
  await orvane.start();
  page = await s.openPage(browser);
  await s.pageReady(page);
  await page.waitForSelector('#hostTitleIcon');
});
afterEach(async () => {
  assert.deepEqual(page.errors, []);
  assert.equal(await page.evaluate(() => window.__pwned), undefined, 'no markup from data ran');
  await orvane.stop();
});

const dialogOpen = () => page.locator('#modalDiv').evaluate((el) => el.classList.contains('is-active'));
const hostIn = (id) => orvane.savedSettings().tray_hosts[String(id)];
const listNames = () => page.locator('#trayList .tray-row').allInnerTexts();

async function openNewDialog() {
  await page.click('button[data-type="host"][data-d="new"]');
  await page.waitForSelector('#nhName');
}

async function createdHost(name) {
  await page.waitForFunction((n) => document.querySelector('#hostTitleIcon')?.textContent.trim() === n, name);
  const trays = (await s.api('/trays/')).json();
  return trays.find((h) => h.name === name);
}

describe('creating a host', () => {
  test('with a built-in icon', async () => {
    await openNewDialog();
    assert.equal(await page.locator('#nhCardTitle').innerText(), 'Create new tray host');
    // The icon map comes sorted by name and the dialog offers its first five.
    assert.deepEqual(await page.locator('#defaultIconsSelection input[name="defaulticon"]').evaluateAll(
      (radios) => radios.map((r) => r.value)), ['align', 'brick', 'focus', 'glass', 'kestrel']);
    await page.fill('#nhName', 'Rowan');
    await page.fill('#nhTooltip', 'a tip');
    await page.check('#nhAutoStart');
    await page.click('#defaultIconsSelection .icon-column[data-icon="glass"] img');
    assert.ok(await page.isChecked('#glass'));
    assert.match(await page.locator('#defaultIconsSelection').getAttribute('class'), /icon-div-is-selected/);
    await s.screenshot(page, 'host-dialog-new');
    await page.click('#nhSubmit');

    const host = await createdHost('Rowan');
    assert.ok(!(await dialogOpen()));
    assert.deepEqual(await listNames(), ['Oak', 'Rowan']);
    assert.deepEqual(host.icon.Defaultname, 'glass');
    assert.equal(host.icon.IsDefault, true);
    assert.equal(host.tooltip, 'a tip');
    assert.equal(host.auto_start, true);
    assert.equal(host.show_name, false);
    assert.equal(host.icon_text, undefined, 'left out while off');
    assert.ok(await s.eventually(() => orvane.trayStarts().some((l) => l.endsWith(`\t${host.id}`))), 'started at once');
  });

  test('nothing is sent until a name and an icon are given, and the background does not close it', async () => {
    let sent = 0;
    page.on('request', (r) => { if (r.url().endsWith('/trays/add')) sent++; });
    await openNewDialog();
    await page.fill('#nhName', '   ');
    await page.click('#nhSubmit');
    assert.ok(await page.locator('#nhNameHelp').isVisible());
    assert.ok(await page.locator('#nhIconHelp').isVisible());
    assert.match(await page.locator('#nhName').getAttribute('class'), /is-danger/);
    await s.screenshot(page, 'host-dialog-checks');
    await page.fill('#nhName', 'Named');
    await page.click('#nhSubmit');
    assert.ok(await page.locator('#nhNameHelp').isHidden());
    assert.ok(await page.locator('#nhIconHelp').isVisible());
    assert.equal(sent, 0);

    await page.mouse.click(5, 5);
    assert.ok(await dialogOpen(), 'a background click leaves the dialog open');
    await page.click('#modalDiv .modal-card-head button[data-type="modal"]');
    assert.ok(!(await dialogOpen()));
  });

  test('with an uploaded icon', async () => {
    await openNewDialog();
    await page.fill('#nhName', 'Uploaded');
    await page.setInputFiles('#iconFile', icoFile);
    await page.waitForSelector('#iconUpload img.uploaded-icon');
    assert.match(await page.locator('#customIconsSelection').getAttribute('class'), /icon-div-is-selected/);
    assert.equal(await page.locator('#defaultIconsSelection input:checked').count(), 0);
    await s.screenshot(page, 'host-dialog-uploaded');
    await page.click('#nhSubmit');
    const host = await createdHost('Uploaded');
    assert.equal(host.icon.IsDefault, false);
    assert.equal(host.icon.B64, fs.readFileSync(icoFile).toString('base64'));
    const shown = await page.locator('#hostTitleIcon img').getAttribute('src');
    assert.equal(shown, 'data:image/x-icon;base64, ' + host.icon.B64);
  });

  test('a refused upload shows the server\'s message and drops the earlier upload', async () => {
    await openNewDialog();
    await page.fill('#nhName', 'Refused');
    await page.setInputFiles('#iconFile', icoFile);
    await page.waitForSelector('#iconUpload img.uploaded-icon');
    await page.setInputFiles('#iconFile', pngFile);
    await page.waitForSelector('#iconUpload .upload-error');
    assert.equal(await page.locator('#iconUpload').innerText(), 'Is not an icon');
    assert.equal(await page.locator('#iconUpload img').count(), 0);
    assert.doesNotMatch(await page.locator('#customIconsSelection').getAttribute('class'), /icon-div-is-selected/);
    await s.screenshot(page, 'host-dialog-upload-refused');
    // The custom area can no longer be chosen, so the icon check fails.
    await page.click('#customIconsSelection .custom-icon-caption');
    await page.click('#nhSubmit');
    assert.ok(await page.locator('#nhIconHelp').isVisible());
    assert.ok(await dialogOpen());
  });
});

describe('editing a host', () => {
  test('opens filled in, and saving changes the host', async () => {
    await page.click('button[data-type="host"][data-d="edit"]');
    await page.waitForSelector('#nhName');
    assert.equal(await page.locator('#nhCardTitle').innerText(), 'Edit tray host');
    assert.equal(await page.locator('#nhSubmit').innerText(), 'Save changes');
    assert.equal(await page.inputValue('#nhName'), 'Oak');
    assert.equal(await page.inputValue('#nhTooltip'), 'old tip');
    assert.ok(await page.isChecked('#nhShowName'));
    assert.ok(!(await page.isChecked('#nhAutoStart')));
    assert.ok(!(await page.isChecked('#nhIconText')));
    assert.ok(await page.isChecked('#brick'));
    assert.match(await page.locator('#defaultIconsSelection').getAttribute('class'), /icon-div-is-selected/);
    await s.screenshot(page, 'host-dialog-edit');

    await page.fill('#nhName', 'Old Oak');
    await page.fill('#nhTooltip', 'new tip');
    await page.check('#nhIconText');
    await page.click('#defaultIconsSelection .icon-column[data-icon="align"] input');
    await page.click('#nhSubmit');
    await page.waitForFunction(() => document.querySelector('#hostTitleIcon').textContent.trim() === 'Old Oak');
    assert.ok(!(await dialogOpen()));
    assert.deepEqual(await listNames(), ['Old Oak']);
    await page.waitForSelector('#trayTagRestart:not(.set-hidden)');
    const host = hostIn(4);
    assert.equal(host.name, 'Old Oak');
    assert.equal(host.tooltip, 'new tip');
    assert.equal(host.icon.Defaultname, 'align');
    assert.equal(host.icon_text, true);
  });

  test('keeps an uploaded icon when nothing new is uploaded', async () => {
    await page.click('button[data-type="host"][data-d="edit"]');
    await page.waitForSelector('#nhName');
    await page.setInputFiles('#iconFile', icoFile);
    await page.waitForSelector('#iconUpload img.uploaded-icon');
    await page.click('#nhSubmit');
    await page.waitForFunction(() => !document.querySelector('#modalDiv').classList.contains('is-active'));
    const uploaded = hostIn(4).icon.B64;
    assert.equal(uploaded, fs.readFileSync(icoFile).toString('base64'));

    await page.click('button[data-type="host"][data-d="edit"]');
    await page.waitForSelector('#iconUpload img.uploaded-icon');
    assert.match(await page.locator('#customIconsSelection').getAttribute('class'), /icon-div-is-selected/);
    await page.fill('#nhName', 'Oak again');
    await page.click('#nhSubmit');
    await page.waitForFunction(() => document.querySelector('#hostTitleIcon').textContent.trim() === 'Oak again');
    assert.ok(!(await dialogOpen()));
    assert.equal(hostIn(4).icon.IsDefault, false);
    assert.equal(hostIn(4).icon.B64, uploaded);
  });

  test('a refusal keeps the dialog open and shows the server\'s message', async () => {
    await page.click('button[data-type="host"][data-d="edit"]');
    await page.waitForSelector('#nhName');
    // Another window deletes the host meanwhile.
    assert.equal((await s.postForm('/tray/delete', { Target: '4' })).json(), '');
    await page.fill('#nhName', 'Too late');
    await page.click('#nhSubmit');
    await page.waitForSelector('#nhServerError:not(.set-hidden)');
    assert.equal(await page.locator('#nhServerError').innerText(), 'invalid host target');
    assert.ok(await dialogOpen());
    await s.screenshot(page, 'host-dialog-refused');
  });
});

describe('deleting a host', () => {
  test('asks first; cancel and the background keep it, delete removes it', async () => {
    await page.click('button[data-type="host"][data-d="delete"]');
    await page.waitForSelector('.confirm-card');
    assert.equal(await page.locator('.confirm-card .modal-card-title').innerText(), 'Delete host Oak');
    assert.equal(await page.locator('.confirm-card .modal-card-body').innerText(), 'Are you sure you want to delete this host?');
    await s.screenshot(page, 'host-delete-confirm');
    await page.click('.confirm-card .modal-card-foot button[data-type="modal"]');
    assert.ok(!(await dialogOpen()));
    await page.click('button[data-type="host"][data-d="delete"]');
    await page.mouse.click(5, 5);
    assert.ok(!(await dialogOpen()), 'the confirmation closes on a background click');
    assert.ok(hostIn(4));

    await page.click('button[data-type="host"][data-d="delete"]');
    await page.click('.confirm-delete');
    await page.waitForFunction(() => document.querySelectorAll('#trayList .tray-row').length === 0);
    assert.ok(!(await dialogOpen()));
    assert.equal(hostIn(4), undefined);
    // The content area keeps its view until another one is opened.
    assert.equal((await page.locator('#hostTitleIcon').innerText()).trim(), 'Oak');
  });
});

describe('markup in what users typed', () => {
  test('is shown as text in the list, the host view and the dialogs', async () => {
    await openNewDialog();
    await page.fill('#nhName', markupName);
    await page.fill('#nhTooltip', '<i>tip</i>');
    await page.click('#defaultIconsSelection .icon-column[data-icon="focus"] img');
    await page.click('#nhSubmit');
    await createdHost(markupName);
    assert.deepEqual(await listNames(), [markupName, 'Oak']);
    const cells = await page.locator('#contentScreen table td').allInnerTexts();
    assert.equal(cells[1], markupName);
    assert.equal(cells[3], '<i>tip</i>');
    assert.equal(await page.locator('#trayList b, #contentScreen b, #contentScreen i:not(.zmdi), img[src="x"]').count(), 0);
    await s.screenshot(page, 'host-markup-name');

    await page.click('button[data-type="host"][data-d="edit"]');
    assert.equal(await page.inputValue('#nhName'), markupName);
    await page.click('#modalDiv .modal-card-foot button[data-type="modal"]');
    await page.click('button[data-type="host"][data-d="delete"]');
    assert.equal(await page.locator('.confirm-card .modal-card-title').innerText(), 'Delete host ' + markupName);
    assert.equal(await page.locator('.confirm-card b, .confirm-card img').count(), 0);
  });
});
