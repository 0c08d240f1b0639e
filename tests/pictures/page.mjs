// The settings page as the first start shows it, with its tray running: one picture.
//   node page.mjs <address> <picture.png>
import { chromium } from 'playwright-core';

const [address, picture] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.ORVANE_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 760 } });
  await page.goto(address);
  await page.waitForSelector('body:not([aria-busy])', { state: 'attached' });
  await page.locator('#trayTag .tag', { hasText: 'running' }).waitFor();
  await page.screenshot({ path: picture });
} finally {
  await browser.close();
}
