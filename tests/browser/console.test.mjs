// The console's frame as the owner meets it: what every page loads and
// shows, the way from the console to the site, and the site's own page for
// an address it does not have.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { screenshotPath, withSiteAndBrowser } from './harness.mjs';

let site, browser;
withSiteAndBrowser((s) => ({ site, browser } = s));

const consolePages = [
  '/admin/',
  '/admin/site/config/',
  '/admin/post/list/',
  '/admin/post/edit/',
  '/admin/feed/list/',
  '/admin/feed/edit/',
  '/admin/tag/list/',
  '/admin/tag/edit/',
  '/admin/file/list/',
  '/admin/water/list/',
  '/admin/export/',
];

test('every console page loads all it asks for, its icon among it, and reads cleanly', async () => {
  const page = await browser.newPage();
  const failed = [];
  page.on('response', (r) => {
    if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`);
  });
  for (const path of consolePages) {
    const res = await page.goto(site.url + path);
    assert.equal(res.status(), 200, path);
    const icons = page.locator('link[rel=icon]');
    assert.equal(await icons.count(), 1, `${path}: one icon`);
    const icon = await page.request.get(new URL(await icons.getAttribute('href'), site.url).href);
    assert.equal(icon.status(), 200, `${path}: the icon loads`);
    assert.match(icon.headers()['content-type'], /^image\//, `${path}: the icon is a picture`);
    // A word said twice in a row on one line is a slip of the pen (a
    // heading may well repeat the link above it).
    const text = await page.locator('body').innerText();
    assert.equal(text.match(/\b(\p{L}{2,})[^\S\n]+\1\b/giu), null, `${path}: a doubled word`);
  }
  assert.deepEqual(failed, [], 'no request of any page fails');
  await page.close();
});

test("the header leads to the site, and a missing address shows the site's own page", async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/');
  await Promise.all([
    page.waitForURL((u) => u.origin === site.preview),
    page.locator('body > header').getByRole('link', { name: 'View site' }).click(),
  ]);
  assert.equal(new URL(page.url()).pathname, '/');

  const res = await page.goto(site.preview + '/no/such/page/');
  assert.equal(res.status(), 404);
  assert.equal(await page.locator('main h1').innerText(), 'Page not found');
  assert.ok(await page.locator('link[rel=stylesheet][href^="/theme.css"]').count(), 'the theme styles it');
  const styled = await page.locator('body').evaluate((b) => getComputedStyle(b).backgroundColor);
  assert.notEqual(styled, 'rgba(0, 0, 0, 0)', 'the style sheet is applied');
  await Promise.all([
    page.waitForURL(site.preview + '/'),
    page.getByRole('link', { name: /home page/ }).click(),
  ]);
  await page.close();
});

test('a record not yet saved offers no way to a page it does not have', async () => {
  const page = await browser.newPage();
  for (const section of ['post', 'feed', 'tag']) {
    const res = await page.goto(`${site.url}/admin/${section}/edit/`);
    assert.equal(res.status(), 200, section);
    const ctrls = page.locator('p.ctrls');
    assert.equal(await ctrls.getByRole('link', { name: 'List' }).count(), 1, `${section}: the list stays`);
    for (const name of ['Render', 'View', 'Delete', 'Console view']) {
      assert.equal(await ctrls.getByRole('link', { name, exact: true }).count(), 0, `${section}: ${name}`);
    }
  }
  // A saved one has them, and its Render leads to its page.
  await page.goto(site.url + '/admin/post/list/');
  await page.locator('article.card h3 a').first().click();
  const ctrls = page.locator('p.ctrls');
  for (const name of ['Render', 'Delete', 'Edit']) {
    assert.equal(await ctrls.getByRole('link', { name, exact: true }).count(), 1, `saved post: ${name}`);
  }
  const [rendered] = await Promise.all([
    page.waitForEvent('response', (r) => r.url().startsWith(site.preview)),
    ctrls.getByRole('link', { name: 'Render', exact: true }).click(),
  ]);
  assert.equal(rendered.status(), 200);
  await page.close();
});

test('the copy button stays inside its card on wide and narrow windows', async () => {
  for (const width of [1280, 900, 400]) {
    const page = await browser.newPage({ viewport: { width, height: 800 } });
    await page.goto(site.url + '/admin/post/list/');
    const cards = page.locator('article.card');
    assert.ok((await cards.count()) > 0, 'the first run made a post');
    for (const card of await cards.all()) {
      const box = await card.boundingBox();
      const button = await card.locator('.copy-clip button').boundingBox();
      assert.ok(button.x >= box.x && button.x + button.width <= box.x + box.width + 0.5,
        `${width}px: button ${JSON.stringify(button)} in card ${JSON.stringify(box)}`);
    }
    await page.close();
  }
});

test('a post that cannot be saved comes back with what was typed and the mistakes marked', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/post/edit/');
  // Spaces pass the browser's own check for a required field; the server
  // trims them.
  await page.fill('#name', '   ');
  await page.fill('#creator', 'Ann Artist');
  await page.fill('#cw', 'flashing lights');
  await page.locator('details.media-section > summary').click();
  const sound = path.join(site.dir, 'song.jpg');
  fs.writeFileSync(sound, 'ID3 this is a sound, renamed');
  await page.setInputFiles('#img_data', sound);
  const [answer] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/admin/post/save/')),
    page.getByRole('button', { name: 'Save' }).click(),
  ]);
  assert.equal(answer.status(), 400);
  await page.waitForLoadState();
  const alert = page.locator('.form-faults[role=alert]');
  assert.match(await alert.innerText(), /Nothing was saved/);
  assert.equal(await page.locator('#name').getAttribute('aria-invalid'), 'true');
  assert.match(await page.locator('#name-fault').innerText(), /needs a name/);
  assert.equal(await page.inputValue('#creator'), 'Ann Artist');
  assert.equal(await page.inputValue('#cw'), 'flashing lights');
  // The summary's link leads to the field.
  await alert.getByRole('link', { name: /needs a name/ }).click();
  assert.equal(await page.evaluate(() => location.hash), '#name');
  await page.screenshot({ path: screenshotPath('console-form-faults.png'), fullPage: true });

  // Named now, the file itself is the mistake, said beside its field.
  await page.fill('#name', 'Sound, not picture');
  await page.setInputFiles('#img_data', sound);
  const [second] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/admin/post/save/')),
    page.getByRole('button', { name: 'Save' }).click(),
  ]);
  assert.equal(second.status(), 400);
  await page.waitForLoadState();
  assert.match(await page.locator('#img_data-fault').innerText(), /song\.jpg could not be read as a picture/);
  assert.equal(await page.inputValue('#name'), 'Sound, not picture');
  await page.close();
});

test('an error of the console is a page of the console', async () => {
  const page = await browser.newPage();
  const res = await page.goto(site.url + '/admin/post/view/AAAAAAAAAAAAAAB/');
  assert.equal(res.status(), 404);
  assert.equal(await page.locator('main h2').innerText(), 'Not found');
  assert.ok(await page.locator('body > nav a[href="/admin/post/list/"]').count(), 'the console\'s menu is there');
  assert.match(await page.locator('main pre').innerText(), /AAAAAAAAAAAAAAB/);
  await page.close();
});
