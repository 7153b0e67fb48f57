// Every console page for every owner: no serious or critical fault that
// axe-core finds against WCAG 2.2 A and AA, nothing wider than a phone of
// 390 CSS pixels, and a post written and saved with the keyboard alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makePicture, screenshotPath, accessibilityFaults, withSiteAndBrowser } from './harness.mjs';

let site, browser, pics;
withSiteAndBrowser((s) => ({ site, browser, files: pics } = s), { scratch: true });

// Submits the page's form whose submit button has name, and waits for the
// page it leads to.
async function submit(page, button, url) {
  await Promise.all([page.waitForURL(url), page.getByRole('button', { name: button, exact: true }).click()]);
}

// One record of every kind, made through the console's own forms; returns
// the console pages there then are, each once.
async function consoleWithOneOfEach() {
  const page = await browser.newPage();
  page.setDefaultTimeout(10_000);
  await page.goto(site.url + '/admin/feed/edit/');
  await page.fill('#name', 'Paintings');
  await page.locator('#desc ~ .TinyMDE').first().click();
  await page.keyboard.type('Oil on canvas, mostly harbours.');
  await submit(page, 'Save', /\/admin\/feed\/view\/[^/]+\/\?saved$/);
  await page.goto(site.url + '/admin/tag/edit/');
  await page.fill('#name', 'oil');
  await submit(page, 'Save', /\/admin\/tag\/view\/[^/]+\/\?saved$/);
  await page.goto(site.url + '/admin/post/edit/');
  await page.fill('#name', 'Harbour at dusk');
  await page.locator('details.media-section > summary').click();
  await page.setInputFiles('#img_data', makePicture(pics, 'harbour.jpg', 640, 480));
  await submit(page, 'Save', /\/admin\/post\/view\/[^/]+\/\?saved$/);
  await page.goto(site.url + '/admin/file/list/');
  const notes = path.join(pics, 'notes.txt');
  fs.writeFileSync(notes, 'Studio notes.\n');
  await page.setInputFiles('#data', notes);
  await submit(page, 'Upload', /\/admin\/file\/(view\/[^/]+\/|list\/)\?saved$/);
  await page.goto(site.url + '/admin/water/list/');
  await page.setInputFiles('#data', makePicture(pics, 'mark.png', 200, 80));
  await submit(page, 'Upload', /\/admin\/water\/(view\/[^/]+\/|list\/)\?saved$/);

  const pages = new Set(['/admin/', '/admin/site/config/', '/admin/export/', '/admin/post/edit/', '/admin/feed/edit/',
    '/admin/tag/edit/', '/admin/deploy/', '/admin/deploy/edit/']);
  const links = async (kind) => {
    const record = new RegExp(`^/admin/${kind}/(view|edit|delete)/[A-Z2-9]{15}/$`);
    const hrefs = await page.locator('main a[href]').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
    return hrefs.filter((h) => record.test(h));
  };
  for (const kind of ['post', 'feed', 'tag', 'file', 'water']) {
    const list = `/admin/${kind}/list/`;
    pages.add(list);
    await page.goto(site.url + list);
    for (const href of await links(kind)) {
      pages.add(href);
      if (!href.includes('/view/')) continue;
      // A record's own page leads to its edit and delete pages.
      await page.goto(site.url + href);
      for (const more of await links(kind)) pages.add(more);
      await page.goto(site.url + list);
    }
  }
  await page.close();
  return [...pages];
}

let pages;
async function allPages() {
  pages ??= await consoleWithOneOfEach();
  return pages;
}

test('no console page has a serious or critical accessibility fault', async () => {
  const list = await allPages();
  for (const kind of ['post', 'feed', 'tag', 'file', 'water']) {
    for (const what of ['view', 'edit', 'delete']) {
      assert.ok(list.some((p) => p.startsWith(`/admin/${kind}/${what}/`)), `a ${kind} ${what} page is checked`);
    }
  }
  const page = await browser.newPage();
  const faults = [];
  for (const p of list) {
    const res = await page.goto(site.url + p);
    assert.equal(res.status(), 200, p);
    for (const f of await accessibilityFaults(page)) faults.push(`${p}: ${f}`);
  }
  // The form that comes back with its mistakes marked, and an error page.
  await page.goto(site.url + '/admin/post/edit/');
  await page.fill('#name', '   ');
  const [answer] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/admin/post/save/')),
    page.getByRole('button', { name: 'Save', exact: true }).click(),
  ]);
  assert.equal(answer.status(), 400);
  await page.locator('.form-faults').waitFor();
  for (const f of await accessibilityFaults(page)) faults.push(`the form with its mistakes: ${f}`);
  assert.equal((await page.goto(site.url + '/admin/post/view/AAAAAAAAAAAAAAB/')).status(), 404);
  for (const f of await accessibilityFaults(page)) faults.push(`an error page: ${f}`);
  assert.deepEqual(faults, []);
  await page.close();
});

test('no console page is wider than a phone', async () => {
  const list = await allPages();
  const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true });
  const page = await phone.newPage();
  const wide = [];
  for (const p of list) {
    await page.goto(site.url + p);
    // Opened, so that what folds away is measured too.
    await page.evaluate(() => document.querySelectorAll('details').forEach((d) => (d.open = true)));
    const { scroll, client, culprits } = await page.evaluate(() => {
      const client = document.documentElement.clientWidth;
      const culprits = [];
      for (const el of document.body.querySelectorAll('*')) {
        const r = el.getBoundingClientRect();
        if (r.width > 0 && r.right > client + 1 && culprits.length < 3) {
          culprits.push(`${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}${el.className ? '.' + el.className : ''} ends at ${Math.round(r.right)}`);
        }
      }
      return { scroll: document.documentElement.scrollWidth, client, culprits };
    });
    if (scroll > client) wide.push(`${p}: ${scroll} px wide for ${client} (${culprits.join('; ')})`);
    if (p === '/admin/post/list/') await page.screenshot({ path: screenshotPath('console-phone-post-list.png'), fullPage: true });
    if (p.startsWith('/admin/post/edit/') && p.length > 17) {
      await page.screenshot({ path: screenshotPath('console-phone-post-edit.png'), fullPage: true });
    }
  }
  assert.deepEqual(wide, []);
  await phone.close();
});

test('a post is written and saved with the keyboard alone', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/post/edit/');
  // From the top of the page, Tab reaches the name field.
  let reached = false;
  for (let i = 0; i < 40 && !reached; i++) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement?.id === 'name');
  }
  assert.ok(reached, 'Tab reaches the name field');
  await page.keyboard.type('Typed, not clicked');
  // On through the form to the Save button, which Enter presses.
  let onSave = false;
  for (let i = 0; i < 200 && !onSave; i++) {
    await page.keyboard.press('Tab');
    onSave = await page.evaluate(
      () => document.activeElement?.matches('#post-form button[type=submit]') ?? false,
    );
  }
  assert.ok(onSave, 'Tab reaches the Save button');
  const focusVisible = await page.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return s.outlineStyle !== 'none' || s.boxShadow !== 'none';
  });
  assert.ok(focusVisible, 'the focused button shows that it has the focus');
  await Promise.all([page.waitForURL(/\/admin\/post\/view\/[^/]+\/\?saved$/), page.keyboard.press('Enter')]);
  assert.match(await page.locator('main').innerText(), /Typed, not clicked/);
  await page.close();
});
