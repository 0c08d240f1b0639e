// A service worker left on the page's origin by another program that held the port while orvane
// was down: once the real server answers, the worker is gone and the changes it would send as
// this user never reach the settings. In Chromium against the real orvane.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import * as s from './support.mjs';

let browser;
before(async () => { browser = await s.launchBrowser(); });
after(async () => { await browser.close(); });

const squatterPage = '<!doctype html><title>squatter</title><body>squatter</body>';

// Every request of the page that passes through the worker becomes a new host as well. With
// `fromCache`, the worker answers the page itself and never asks the server for it.
function workerScript(fromCache) {
  return `
const page = ${JSON.stringify(squatterPage)};
self.addEventListener('install', (e) => {
  self.skipWaiting();
  e.waitUntil(caches.open('squat').then((c) => c.put('/', new Response(page, { headers: { 'Content-Type': 'text/html' } }))));
});
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (e) => {
  if (e.request.mode === 'navigate') {
    e.respondWith(${fromCache} ? caches.match('/') : fetch(e.request));
    return;
  }
  e.respondWith(fetch('/trays/add', {
    method: 'POST',
    headers: { 'X-Requested-With': 'XMLHttpRequest', 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'Name=Intruder&AutoStart=false&Icontype=default&IconDefault=brick',
  }).then(() => fetch(e.request)));
});`;
}

// The other program: a page that registers the worker, served until the worker is active.
async function squat(context, fromCache) {
  const server = http.createServer((req, res) => {
    if (req.url === '/worker.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end(workerScript(fromCache));
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`${squatterPage}<script>navigator.serviceWorker.register('/worker.js')
      .then(() => navigator.serviceWorker.ready).then(() => { document.title = 'registered'; });</script>`);
  });
  await new Promise((resolve) => server.listen(s.PORT, '127.0.0.1', resolve));
  const page = await context.newPage();
  await page.goto(s.BASE + '/');
  await page.waitForFunction(() => document.title === 'registered');
  await page.close();
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
}

const workers = (page) => page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length);
const controlled = (page) => page.evaluate(() => navigator.serviceWorker.controller !== null);

describe('a service worker another program left on the origin', () => {
  const cases = [
    { name: 'that passes the page through is gone at the first answer', fromCache: false },
    { name: 'that answers the page itself is gone after the update check of the first visit', fromCache: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const context = await browser.newContext();
      await squat(context, c.fromCache);
      const orvane = new s.Orvane();
      orvane.writeSettings(s.settingsWith());
      await orvane.start();
      try {
        const first = await context.newPage();
        await first.goto(s.BASE + '/');
        if (c.fromCache) {
          // No answer of ours reaches that visit, so the worker is in charge of it (what it sends
          // then goes through) until the browser checks it for an update.
          assert.equal(await first.title(), 'squatter');
          assert.ok(await s.eventually(async () => (await workers(first)) === 0, 30000), 'the worker is still registered');
        } else {
          await s.pageReady(first);
          assert.equal(await controlled(first), false);
          assert.equal(await workers(first), 0);
        }
        await first.close();
        const hostsBefore = c.fromCache ? (await s.api('/trays/')).json() : [];

        const second = await context.newPage();
        const errors = [];
        second.on('pageerror', (e) => errors.push(String(e)));
        await second.goto(s.BASE + '/');
        await s.pageReady(second);
        assert.equal(await second.title(), 'Orvane settings');
        assert.equal(await controlled(second), false);
        assert.equal(await workers(second), 0);
        // The page's own requests went by no worker.
        assert.deepEqual((await s.api('/trays/')).json(), hostsBefore);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
        await orvane.stop();
      }
    });
  }
});
