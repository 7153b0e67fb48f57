// Posts as the owner makes them in the console, and as a visitor then sees
// them in the live preview of the published site.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePicture, screenshotPath, accessibilityFaults, withSiteAndBrowser } from './harness.mjs';

let site, browser, pics;
withSiteAndBrowser((s) => ({ site, browser, files: pics } = s), { scratch: true });

// Types text into the Markdown editor that stands in for the text area id.
async function typeMarkdown(page, id, text) {
  const editor = page.locator(`#${id} ~ .TinyMDE`).first();
  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(text);
}

// Fills a new post's edit form and saves it; returns the post's ID. The
// fields: name, body, picture (a file), adult, pub ("YYYY-MM-DDTHH:MM"),
// feed (a feed's ID).
async function newPost(page, f) {
  await page.goto(site.url + '/admin/post/edit/');
  await page.fill('#name', f.name);
  if (f.picture) {
    await page.locator('details.media-section > summary').click();
    await page.setInputFiles('#img_data', f.picture);
  }
  if (f.body) await typeMarkdown(page, 'body', f.body);
  if (f.adult) await page.check('input[name=rating][value=adult]');
  if (f.pub) {
    assert.equal(await page.isVisible('#published'), false, 'a draft has no date field');
    await page.check('#published_valid');
    assert.ok(await page.isVisible('#published'), 'the date field shows once published is ticked');
    await page.fill('#published', f.pub);
  }
  if (f.feed) await page.selectOption('#feed_id', f.feed);
  await Promise.all([
    page.waitForURL(/\/admin\/post\/view\/[^/]+\/\?saved$/),
    page.locator('#post-form button[type=submit]').click(),
  ]);
  assert.match(await page.locator('p.msg').innerText(), /Save Successful!/);
  return new URL(page.url()).pathname.split('/')[4];
}

// Follows the console page's "Render" link into the live preview.
async function render(page) {
  await Promise.all([
    page.waitForURL((u) => !u.pathname.startsWith('/admin/')),
    page.getByRole('link', { name: 'Render', exact: true }).click(),
  ]);
}

// Whether the picture img has loaded and has pixels.
async function loaded(img) {
  await img.evaluate((el) => (el.complete ? null : new Promise((r) => el.addEventListener('load', r, { once: true }))));
  return img.evaluate((el) => el.complete && el.naturalWidth > 0);
}

test('a post with a picture is written in the form and published', async () => {
  const page = await browser.newPage();
  const id = await newPost(page, {
    name: 'Grey study',
    picture: makePicture(pics, 'study.jpg', 320, 240),
    body: 'A study in *grey* noise.',
    pub: '2024-05-01T09:30',
  });

  await render(page);
  const article = page.locator('main article');
  assert.equal(await article.locator('h1').innerText(), 'Grey study');
  assert.match(await article.innerHTML(), /A study in <em>grey<\/em> noise\./);
  const img = article.locator('img').first();
  assert.ok(await img.isVisible(), 'the picture shows');
  assert.ok(await loaded(img), 'the picture loads');
  await page.screenshot({ path: screenshotPath('post-page.png'), fullPage: true });

  // The saved post comes back into its form as it was written.
  await page.goto(`${site.url}/admin/post/edit/${id}/`);
  assert.equal(await page.inputValue('#name'), 'Grey study');
  assert.equal((await page.inputValue('#body')).trim(), 'A study in *grey* noise.');
  assert.ok(await page.isChecked('#published_valid'));
  assert.equal(await page.inputValue('#published'), '2024-05-01T09:30');
  assert.ok(await loaded(page.locator('.media img').first()), 'the form shows the current picture');
  await page.screenshot({ path: screenshotPath('post-edit.png'), fullPage: true });
  await page.close();
});

test('a bulk upload makes one draft post per file', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/post/list/');
  const before = await page.locator('article.card h3').allInnerTexts();
  const names = ['dawn', 'noon', 'dusk'];
  await page.setInputFiles('#data', names.map((n) => makePicture(pics, `${n}.jpg`, 240, 180)));
  await Promise.all([
    page.waitForURL(/\/admin\/post\/list\/\?saved$/),
    page.getByRole('button', { name: 'Upload', exact: true }).click(),
  ]);
  const cards = page.locator('article.card');
  assert.equal(await cards.count(), before.length + 3);
  for (const n of names) {
    const card = cards.filter({ has: page.locator('h3', { hasText: new RegExp(`^${n}-[a-z0-9]{5}$`) }) });
    assert.equal(await card.count(), 1, `one card for ${n}.jpg`);
    assert.ok(await loaded(card.locator('img').first()), `the thumbnail of ${n}.jpg loads`);
  }
  await page.close();
});

test('a thumbnail still being published says so, then becomes the picture', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/post/list/');
  // Large and noisy, so that their variants take a while after the answer.
  const files = [0, 1, 2, 3, 4, 5].map((i) => makePicture(pics, `night-${i}.jpg`, 2400, 1800));
  await page.setInputFiles('#data', files);
  await Promise.all([
    page.waitForURL(/\/admin\/post\/list\/\?saved$/),
    page.getByRole('button', { name: 'Upload', exact: true }).click(),
  ]);
  const pending = page.locator('article.card .thumb-pending');
  assert.ok((await pending.count()) >= 1, 'the last pictures are not written when the list comes');
  assert.equal(await pending.first().innerText(), 'Picture not published yet');
  assert.match(await page.locator('#activity').innerText(), /more pictures? /);
  assert.deepEqual(await accessibilityFaults(page), [], 'the notes are read as text');
  // Without reloading: the script puts each picture in its note's place.
  await page.waitForFunction(() => !document.querySelector('.thumb-pending'), null, { timeout: 120_000 });
  for (let i = 0; i < files.length; i++) {
    const card = page.locator('article.card').filter({ has: page.locator('h3', { hasText: new RegExp(`^night-${i}-`) }) });
    assert.ok(await loaded(card.locator('img').first()), `the thumbnail of night-${i}.jpg loads`);
  }
  await page.close();
});

test('posts of a feed link to each other and the feed lists them', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/feed/edit/');
  await page.fill('#name', 'Sketchbook');
  await typeMarkdown(page, 'desc', 'Daily *sketches*.');
  await page.check('input[name=disp][value=list]');
  await Promise.all([
    page.waitForURL(/\/admin\/feed\/view\/[^/]+\/\?saved$/),
    page.getByRole('button', { name: 'Save' }).click(),
  ]);
  const feedID = new URL(page.url()).pathname.split('/')[4];
  const feedURL = await page.getByRole('link', { name: 'Render', exact: true }).getAttribute('href');

  await newPost(page, { name: 'Older sketch', body: 'The first.', pub: '2024-06-01T10:00', feed: feedID });
  const olderURL = await page.getByRole('link', { name: 'Render', exact: true }).getAttribute('href');
  await newPost(page, { name: 'Newer sketch', body: 'The second.', pub: '2024-06-01T11:00', feed: feedID });
  await render(page);
  const newerURL = new URL(page.url()).pathname;
  // Pages are folders: a link's path is served with a slash added.
  const at = (want) => (u) => u.pathname.replace(/\/$/, '') === want.replace(/\/$/, '');

  // The upper of the two control bars of the post page.
  const nav = page.locator('nav.ctrls').first();
  const heading = () => page.locator('main article h1').innerText();
  assert.equal(await heading(), 'Newer sketch');
  assert.equal(await nav.getByRole('link', { name: /Next/ }).count(), 0, 'the newest has no next post');
  await Promise.all([page.waitForURL(at(olderURL)), nav.getByRole('link', { name: /Prev/ }).click()]);
  assert.equal(await heading(), 'Older sketch');
  assert.equal(await nav.getByRole('link', { name: /Prev/ }).count(), 0, 'the oldest has no previous post');
  await Promise.all([page.waitForURL(at(newerURL)), nav.getByRole('link', { name: /Next/ }).click()]);
  assert.equal(await heading(), 'Newer sketch');
  await Promise.all([page.waitForURL(at(olderURL)), nav.getByRole('link', { name: /First/ }).click()]);
  await Promise.all([page.waitForURL(at(newerURL)), nav.getByRole('link', { name: /Latest/ }).click()]);

  // The post's way back to its feed, and the feed's page.
  await Promise.all([
    page.waitForURL(at(feedURL)),
    nav.getByRole('link', { name: 'Sketchbook' }).click(),
  ]);
  assert.equal(await page.locator('.feed-desc h1').innerText(), 'Sketchbook');
  assert.match(await page.locator('.feed-desc').innerHTML(), /Daily <em>sketches<\/em>\./);
  assert.deepEqual(await page.locator('section.feed.list article h2').allInnerTexts(), ['Newer sketch', 'Older sketch']);
  await page.close();
});

test('an adult picture waits behind the consent overlay', async () => {
  const admin = await browser.newPage();
  await newPost(admin, {
    name: 'Life drawing',
    picture: makePicture(pics, 'nude.jpg', 320, 240),
    body: 'Charcoal on paper.',
    adult: true,
    pub: '2024-07-01T12:00',
  });
  const postURL = site.url + (await admin.getByRole('link', { name: 'Render', exact: true }).getAttribute('href'));
  await admin.close();

  // Each visitor comes with a browser of their own, and so without consent.
  const visit = async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(postURL);
    return page;
  };
  const overlay = (page) => page.locator('.adult-popup');
  const picture = (page) => page.locator('main article img').first();

  // Declining leaves the picture hidden.
  let page = await visit();
  assert.ok(await overlay(page).isVisible(), 'the overlay asks first');
  assert.match(await overlay(page).innerText(), /Adults Only/);
  assert.equal(await picture(page).isVisible(), false, 'the picture is hidden while the overlay asks');
  const hidden = page.locator('main article > .censored.adult');
  assert.equal(await hidden.evaluate((el) => getComputedStyle(el).display), 'none');
  await overlay(page).getByRole('button', { name: 'NO' }).click();
  assert.equal(await overlay(page).count(), 0);
  assert.equal(await picture(page).isVisible(), false, 'the picture stays hidden after no');
  // The title and the warning stay in view.
  assert.ok(await page.locator('main article h1', { hasText: 'Life drawing' }).isVisible(), 'the title shows after no');
  assert.ok(await page.locator('main article p.censor.adult', { hasText: 'For adults only!' }).isVisible());
  await page.context().close();

  // Consenting reveals it, and the consent holds on the next visit.
  page = await visit();
  assert.equal(await picture(page).isVisible(), false);
  await overlay(page).getByRole('button', { name: /YES/ }).click();
  assert.equal(await overlay(page).count(), 0);
  assert.equal(await page.locator('aside.censor').count(), 0, 'the notice is gone');
  assert.ok(await picture(page).isVisible(), 'the picture shows after consent');
  assert.ok(await loaded(picture(page)), 'the picture loads after consent');
  await page.reload();
  assert.equal(await overlay(page).count(), 0, 'no second question');
  assert.ok(await picture(page).isVisible());
  await page.context().close();
});

// The editor continues a list on Enter; typing the marker anyway must not
// nest the next item. Keys: strings are typed, other names pressed.
test('a typed list marker after Enter keeps the list flat', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/post/edit/');
  const cases = [
    { name: 'bullet typed again', keys: ['- a', 'Enter', '- b'], want: '- a\n- b' },
    { name: 'other bullet typed', keys: ['- a', 'Enter', '* b'], want: '- a\n* b' },
    { name: 'number typed again', keys: ['1. a', 'Enter', '2. b'], want: '1. a\n2. b' },
    { name: 'continuation alone', keys: ['- a', 'Enter', 'b'], want: '- a\n- b' },
    { name: 'number after a bullet nests', keys: ['- a', 'Enter', '1. b'], want: '- a\n- 1. b' },
    { name: 'rule typed on its own line', keys: ['- - -'], want: '- - -' },
  ];
  for (const c of cases) {
    const editor = page.locator('#body ~ .TinyMDE').first();
    await editor.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    for (const k of c.keys) {
      if (k === 'Enter') await page.keyboard.press('Enter');
      else await page.keyboard.type(k);
    }
    assert.equal(await page.inputValue('#body'), c.want, c.name);
  }
  await page.close();
});
