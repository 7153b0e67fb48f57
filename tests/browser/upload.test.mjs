// Sending pictures from the console as the owner does: what the page shows
// while the bytes go and each file is stored, files dropped onto the post
// list, and a chosen picture seen before it is saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makePicture, screenshotPath, withSiteAndBrowser } from './harness.mjs';

let site, browser, pics;
withSiteAndBrowser((s) => ({ site, browser, files: pics } = s), { scratch: true });

// Every text the page's progress box shows, in order, across navigations.
async function watchProgress(page) {
  const seen = [];
  await page.exposeFunction('noteProgress', (text) => seen.push(text));
  await page.addInitScript(() => {
    new MutationObserver(() => {
      const box = document.querySelector('.progress');
      if (box && !box.hidden) window.noteProgress(box.innerText);
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  return seen;
}

test('a multi-file upload shows the bytes sent, then each file stored', async () => {
  const page = await browser.newPage();
  const seen = await watchProgress(page);
  await page.goto(site.url + '/admin/post/list/');
  const names = ['north', 'south', 'east', 'west'];
  await page.setInputFiles('#data', names.map((n) => makePicture(pics, `${n}.jpg`, 1600, 1200)));
  assert.equal(await page.locator('#data-preview img').count(), names.length, 'a preview of every chosen picture');

  // Sent slowly, so that the bar can be seen on its way.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: 0,
    downloadThroughput: -1,
    uploadThroughput: 1_000_000,
  });
  await page.getByRole('button', { name: 'Upload', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('.upload .progress progress')?.value > 0);
  await page.screenshot({ path: screenshotPath('console-upload-progress.png'), fullPage: true });
  await page.waitForURL(/\/admin\/post\/list\/\?saved$/, { timeout: 120_000 });
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });

  const all = seen.join('\n');
  assert.match(all, /Sending: 0\.0 MB of \d+(\.\d)? MB/, 'the total is known before the first byte');
  assert.match(all, /Sent\. Storing each file/);
  const last = seen.filter((t) => /stored/.test(t)).at(-1) ?? '';
  for (const n of names) assert.match(last, new RegExp(`${n}\\.jpg: stored`), `${n}.jpg is reported stored`);
  assert.match(all, /Done\./);
  for (const n of names) {
    assert.equal(await page.locator('article.card h3', { hasText: new RegExp(`^${n}-[a-z0-9]{5}$`) }).count(), 1, n);
  }
  await page.close();
});

test('a file that cannot be stored is named, and those before it stay', async () => {
  const page = await browser.newPage();
  const seen = await watchProgress(page);
  await page.goto(site.url + '/admin/post/list/');
  const broken = path.join(pics, 'broken.jpg');
  fs.writeFileSync(broken, 'not a picture at all');
  await page.setInputFiles('#data', [makePicture(pics, 'first.jpg', 200, 150), broken, makePicture(pics, 'after.jpg', 200, 150)]);
  const [answer] = await Promise.all([
    page.waitForResponse((r) => r.url().includes('/admin/post/upload/?progress=')),
    page.getByRole('button', { name: 'Upload', exact: true }).click(),
  ]);
  assert.equal(answer.status(), 400);
  // The console's own page for the mistake takes the page's place.
  await page.locator('.msg.failed[role=alert]').waitFor();
  assert.match(await page.locator('pre').innerText(), /broken\.jpg|image|picture/i);
  const all = seen.join('\n');
  assert.match(all, /first\.jpg: stored/);
  assert.match(all, /broken\.jpg: not stored \(.+\)/);
  assert.doesNotMatch(all, /after\.jpg: stored/);
  await page.goto(site.url + '/admin/post/list/?q=first');
  assert.equal(await page.locator('article.card').count(), 1, 'the file before the broken one is stored');
  await page.goto(site.url + '/admin/post/list/?q=after');
  assert.equal(await page.locator('article.card').count(), 0, 'the file after it is not');
  await page.close();
});

test('pictures dropped onto the post list are sent with the form', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/post/list/');
  assert.ok(await page.locator('#data-drop-note').isVisible(), 'the page says files may be dropped');
  // What a file manager hands the page: a drag carrying two PNG files.
  await page.evaluate(async () => {
    const png = async (name, colour) => {
      const c = document.createElement('canvas');
      c.width = 120;
      c.height = 80;
      const g = c.getContext('2d');
      g.fillStyle = colour;
      g.fillRect(0, 0, 120, 80);
      const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
      return new File([blob], name, { type: 'image/png' });
    };
    const dt = new DataTransfer();
    dt.items.add(await png('dropped-red.png', '#c03030'));
    dt.items.add(await png('dropped-blue.png', '#3050c0'));
    const target = document.querySelector('main');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    }
  });
  assert.deepEqual(await page.evaluate(() => Array.from(document.getElementById('data').files, (f) => f.name)), [
    'dropped-red.png',
    'dropped-blue.png',
  ]);
  assert.equal(await page.locator('#data-preview img').count(), 2);
  await Promise.all([
    page.waitForURL(/\/admin\/post\/list\/\?saved$/),
    page.getByRole('button', { name: 'Upload', exact: true }).click(),
  ]);
  for (const n of ['dropped-red', 'dropped-blue']) {
    assert.equal(await page.locator('article.card h3', { hasText: new RegExp(`^${n}-[a-z0-9]{5}$`) }).count(), 1, n);
  }
  await page.close();
});

test('a picture chosen in the edit form is seen before saving, and the form still sends without scripts', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/post/edit/');
  await page.fill('#name', 'Previewed');
  await page.locator('details.media-section > summary').click();
  await page.setInputFiles('#img_data', makePicture(pics, 'chosen.jpg', 400, 300));
  const preview = page.locator('#img_data-preview img');
  await preview.waitFor();
  assert.ok(await preview.evaluate((el) => el.decode().then(() => el.naturalWidth === 400)), 'the chosen picture itself');
  assert.equal(await preview.getAttribute('alt'), 'Preview of chosen.jpg');
  await Promise.all([
    page.waitForURL(/\/admin\/post\/view\/[^/]+\/\?saved$/),
    page.getByRole('button', { name: 'Save', exact: true }).click(),
  ]);
  await page.close();

  const plain = await browser.newContext({ javaScriptEnabled: false });
  const noScript = await plain.newPage();
  await noScript.goto(site.url + '/admin/post/list/');
  await noScript.setInputFiles('#data', [makePicture(pics, 'plain.jpg', 200, 150)]);
  await Promise.all([
    noScript.waitForURL(/\/admin\/post\/list\/\?saved$/),
    noScript.getByRole('button', { name: 'Upload', exact: true }).click(),
  ]);
  assert.equal(await noScript.locator('article.card h3', { hasText: /^plain-[a-z0-9]{5}$/ }).count(), 1);
  await plain.close();
});
