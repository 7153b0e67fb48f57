// The published site as a visitor meets it: the site menu, galleries of
// cards, the picture viewer, the adult gate and the content-warning reveal.
// Every kind of page passes axe-core's WCAG 2.2 A and AA rules, and each of
// those controls works from the keyboard alone. The content is made in the
// console, as the owner makes it; the pages are read from the preview.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makePicture, screenshotPath, accessibilityFaults, withSiteAndBrowser } from './harness.mjs';

let site, browser, files;
// Paths on the preview of the pages made in before().
const at = {};

// Types text into the Markdown editor that stands in for the text area id.
async function typeMarkdown(page, id, text) {
  const editor = page.locator(`#${id} ~ .TinyMDE`).first();
  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(text);
}

// Saves the console form on page and returns the ID the saved record's
// page names.
async function save(page, section, submit) {
  await Promise.all([page.waitForURL(new RegExp(`/admin/${section}/view/[^/]+/\\?saved$`)), submit.click()]);
  return new URL(page.url()).pathname.split('/')[4];
}

async function newFeed(page, name, disp) {
  await page.goto(site.url + '/admin/feed/edit/');
  await page.fill('#name', name);
  await typeMarkdown(page, 'desc', `The ${name.toLowerCase()}.`);
  await page.check(`input[name=disp][value=${disp}]`);
  return save(page, 'feed', page.getByRole('button', { name: 'Save' }));
}

async function newTag(page, name) {
  await page.goto(site.url + '/admin/tag/edit/');
  await page.fill('#name', name);
  return save(page, 'tag', page.getByRole('button', { name: 'Save' }));
}

// A published post made in the console; returns its ID. Fields: name, body,
// picture, alt, av (a file), captions (a file), cw, adult, pub
// ("YYYY-MM-DDTHH:MM"), feed (an ID), tags (IDs).
async function newPost(page, f) {
  await page.goto(site.url + '/admin/post/edit/');
  await page.fill('#name', f.name);
  if (f.picture || f.av) await page.locator('details.media-section > summary').click();
  if (f.picture) await page.setInputFiles('#img_data', f.picture);
  if (f.alt) await page.fill('#alt', f.alt);
  if (f.av) await page.setInputFiles('#av_data', f.av);
  if (f.captions) await page.setInputFiles('#captions', f.captions);
  if (f.body) await typeMarkdown(page, 'body', f.body);
  if (f.cw) await page.fill('#cw', f.cw);
  if (f.adult) await page.check('input[name=rating][value=adult]');
  await page.check('#published_valid');
  await page.fill('#published', f.pub);
  if (f.feed) await page.selectOption('#feed_id', f.feed);
  for (const tag of f.tags ?? []) await page.check(`#tag-${tag}`);
  return save(page, 'post', page.locator('#post-form button[type=submit]'));
}

// The video of an embed: the post is saved with a picture first, so that
// the console has no thumbnail to fetch from the video's host.
async function addEmbed(page, id, url) {
  await page.goto(`${site.url}/admin/post/edit/${id}/`);
  // A post with a picture shows its media section open.
  if ((await page.locator('details.media-section').getAttribute('open')) === null) {
    await page.locator('details.media-section > summary').click();
  }
  await page.fill('#embed_url', url);
  await page.selectOption('#embed_ratio', { label: 'Horizontal (16:9)' });
  return save(page, 'post', page.locator('#post-form button[type=submit]'));
}

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...args]);
}

// A visitor: a browser context of its own (no consent stored), which never
// reaches beyond the preview; the embedded player's host answers with an
// empty page of its own.
async function visitor(options = {}) {
  const context = await browser.newContext(options);
  await context.route(
    (url) => url.origin !== site.preview,
    (route) =>
      route.request().url().startsWith('https://www.youtube-nocookie.com/')
        ? route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><html lang="en"><title>Player</title></html>' })
        : route.abort(),
  );
  return context;
}

async function open(context, where) {
  const page = await context.newPage();
  const res = await page.goto(site.preview + where);
  assert.ok(res.ok() || res.status() === 404, `${where}: ${res.status()}`);
  await page.waitForLoadState('load');
  return page;
}

function assertNoFaults(faults, where) {
  assert.deepEqual(faults, [], `${where}:\n${faults.join('\n')}`);
}

// Presses Tab until the focused element matches selector; fails after max.
async function tabTo(page, selector, max = 40) {
  for (let i = 0; i < max; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
  }
  const at = await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120));
  assert.fail(`${selector} not reached by Tab; the focus is on ${at}`);
}

const focusedMatches = (page, selector) =>
  page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector);

// The site's pages, made through the console before the tests.
async function makePages() {
  const tone = path.join(files, 'tone.m4a');
  ffmpeg('-f', 'lavfi', '-i', 'sine=duration=1', '-c:a', 'aac', tone);
  const clip = path.join(files, 'clip.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=320x240:duration=1:rate=10', '-c:v', 'mpeg4', clip);
  const captions = path.join(files, 'clip.vtt');
  fs.writeFileSync(captions, 'WEBVTT\n\n00:00.000 --> 00:01.000\nA test card\n');

  const page = await browser.newPage();
  const gallery = await newFeed(page, 'Gallery', 'grid');
  const journal = await newFeed(page, 'Journal', 'list');
  const ink = await newTag(page, 'ink');
  const picture = (name) => makePicture(files, `${name}.jpg`, 1600, 1200);
  const dawn = await newPost(page, {
    name: 'Dawn', picture: picture('dawn'), alt: 'Grey noise at dawn', body: 'The first light.',
    pub: '2024-05-01T06:00', feed: gallery, tags: [ink],
  });
  const noon = await newPost(page, {
    name: 'Noon', picture: picture('noon'), alt: 'Grey noise at noon', body: 'The *brightest* hour.',
    pub: '2024-05-01T12:00', feed: gallery, tags: [ink],
  });
  const dusk = await newPost(page, {
    name: 'Dusk', picture: picture('dusk'), alt: 'Grey noise at dusk',
    body: `The last light, after noon:\n\n![Noon again](${noon} "thumb")`,
    pub: '2024-05-01T19:00', feed: gallery,
  });
  const spider = await newPost(page, {
    name: 'Spider', picture: picture('spider'), alt: 'A spider in its web', body: 'Eight legs.',
    cw: 'spiders', pub: '2024-05-02T08:00', feed: gallery,
  });
  const nude = await newPost(page, {
    name: 'Life drawing', picture: picture('nude'), alt: 'A figure study', body: 'Charcoal on paper.',
    adult: true, pub: '2024-05-02T10:00', feed: gallery,
  });
  const song = await newPost(page, {
    name: 'Song', av: tone, body: 'A tone of one second.', pub: '2024-05-03T09:00', feed: journal, tags: [ink],
  });
  const film = await newPost(page, {
    name: 'Film', av: clip, captions, body: 'A test card.', pub: '2024-05-03T10:00', feed: journal,
  });
  const clipPost = await newPost(page, {
    name: 'Clip', picture: makePicture(files, 'still.jpg', 480, 360), alt: 'A still of the clip',
    body: 'An embedded video.', pub: '2024-05-03T11:00', feed: journal,
  });
  await addEmbed(page, clipPost, 'https://youtu.be/dQw4w9WgXcQ');
  const notes = await newPost(page, {
    name: 'Notes', body: 'Words only, about [the dawn](' + dawn + ').', pub: '2024-05-03T12:00', feed: journal,
    tags: [ink],
  });
  await page.close();

  Object.assign(at, {
    home: '/', gallery: `/-/${gallery}/`, journal: `/-/${journal}/`, tag: `/-/${ink}/`,
    dawn: `/-/${dawn}/`, noon: `/-/${noon}/`, dusk: `/-/${dusk}/`, spider: `/-/${spider}/`, nude: `/-/${nude}/`,
    song: `/-/${song}/`, film: `/-/${film}/`, clip: `/-/${clipPost}/`, notes: `/-/${notes}/`,
    missing: '/no/such/page/',
  });
}
withSiteAndBrowser((s) => ({ site, browser, files } = s), { scratch: true, then: makePages });


test('every kind of page passes axe-core in the theme, at the width of a desktop and of a phone', async () => {
  const pages = [
    ['home', at.home], ['post with a picture', at.noon], ['audio', at.song], ['video with captions', at.film],
    ['embed', at.clip], ['text only', at.notes], ['feed grid', at.gallery], ['feed list', at.journal],
    ['tag', at.tag], ['content warning', at.spider], ['adult gate', at.nude], ['404', at.missing],
  ];
  for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
    const context = await visitor({ viewport });
    for (const [name, where] of pages) {
      const page = await open(context, where);
      if (name === 'adult gate') {
        assert.ok(await page.locator('.adult-popup').isVisible(), 'the gate asks');
      }
      assertNoFaults(await accessibilityFaults(page), `${name} at ${viewport.width} px`);
      await page.close();
    }
    // The pages as they are once their controls were used: the warned
    // content revealed, the adult content refused, then shown.
    let page = await open(context, at.spider);
    await page.getByRole('button', { name: 'Reveal Content' }).click();
    assertNoFaults(await accessibilityFaults(page), `content warning revealed at ${viewport.width} px`);
    await page.close();
    page = await open(context, at.nude);
    await page.getByRole('button', { name: 'NO' }).click();
    assertNoFaults(await accessibilityFaults(page), `adult gate refused at ${viewport.width} px`);
    await page.getByRole('button', { name: 'Show adult content' }).click();
    await page.getByRole('button', { name: /YES/ }).click();
    assertNoFaults(await accessibilityFaults(page), `adult content shown at ${viewport.width} px`);
    await page.close();
    page = await open(context, at.noon);
    await page.locator('main a.zoom').click();
    assertNoFaults(await accessibilityFaults(page), `viewer at ${viewport.width} px`);
    await page.close();
    await context.close();
  }
});

test('every picture says its size and its views, and only the first ones load at once', async () => {
  const context = await visitor({ viewport: { width: 1280, height: 900 } });
  for (const where of [at.home, at.noon, at.dusk, at.song, at.film, at.clip, at.gallery, at.journal, at.tag]) {
    const page = await open(context, where);
    const imgs = await page.locator('img').evaluateAll((all) =>
      all.map((i) => ({ html: i.outerHTML.slice(0, 100), attrs: i.getAttributeNames() })),
    );
    for (const { html, attrs } of imgs) {
      for (const a of ['src', 'srcset', 'sizes', 'width', 'height', 'alt']) {
        assert.ok(attrs.includes(a), `${where}: ${html} has no ${a}`);
      }
    }
    await page.close();
  }
  // The post's own picture comes first; the feed's first cards are eager,
  // the later ones lazy.
  let page = await open(context, at.noon);
  assert.equal(await page.locator('main article img[fetchpriority=high]').count(), 1);
  assert.equal(await page.locator('main article img[fetchpriority=high]').getAttribute('loading'), null);
  await page.close();
  page = await open(context, at.gallery);
  const loading = await page.locator('section.feed img').evaluateAll((all) => all.map((i) => i.getAttribute('loading')));
  assert.deepEqual(loading, [null, null, null, null, 'lazy'], 'the first four cards at once');
  await page.close();
  await context.close();

  // A screen of twice the density takes the 1,280-pixel master for the
  // post's picture; a card of a grid a smaller view.
  const dense = await visitor({ viewport: { width: 1280, height: 900 }, deviceScaleFactor: 2 });
  page = await open(dense, at.noon);
  const main = page.locator('main article img').first();
  await main.evaluate((i) => (i.complete ? null : new Promise((r) => i.addEventListener('load', r, { once: true }))));
  assert.match(await main.evaluate((i) => i.currentSrc), /-lrg\.webp\?v=/);
  await page.close();
  await dense.close();
});

test('a grid of cards takes the width of the window; posts without a picture show their kind', async () => {
  const context = await visitor({ viewport: { width: 1440, height: 900 } });
  let page = await open(context, at.gallery);
  const grid = await page.locator('section.feed.grid').boundingBox();
  assert.ok(grid.width > 1000, `the grid is ${grid.width} px wide`);
  const cards = await page.locator('section.feed.grid > article').evaluateAll((all) =>
    all.map((a) => a.getBoundingClientRect().width),
  );
  assert.ok(cards.length === 5 && cards.every((w) => w >= 240), `cards of ${cards}`);
  await page.screenshot({ path: screenshotPath('theme-feed-grid.png'), fullPage: true });
  await page.close();

  page = await open(context, at.journal);
  const faces = await page.locator('.thumb .face').evaluateAll((all) => all.map((f) => f.className));
  // The clip has its still; the tone, the film (uploaded in the form, so
  // without a frame of its own) and the notes have none.
  assert.deepEqual(faces.sort(), ['face audio', 'face text', 'face video']);
  await page.screenshot({ path: screenshotPath('theme-feed-list.png'), fullPage: true });
  await page.close();

  page = await open(context, at.tag);
  assert.deepEqual(await page.locator('section.tag.grid article h2').allInnerTexts(), ['Notes', 'Song', 'Noon', 'Dawn']);
  assert.equal(await page.locator('section.tag.grid article .thumb img').count(), 2, 'thumbnails as on feed pages');
  await page.screenshot({ path: screenshotPath('theme-tag.png'), fullPage: true });
  await page.close();

  page = await open(context, at.missing);
  assert.equal(await page.locator('main h1').innerText(), 'Page not found');
  assert.equal(await page.locator('nav.site-menu a').count(), 2, 'the menu is on the 404 page too');
  await page.screenshot({ path: screenshotPath('theme-404.png'), fullPage: true });
  await page.close();
  await context.close();
});

test('on a feed page only the adult card waits behind the gate', async () => {
  const context = await visitor({ viewport: { width: 1280, height: 900 } });
  const page = await open(context, at.gallery);
  assert.equal(await page.locator('.adult-popup').count(), 0, 'no question over the whole page');
  const card = page.locator('section.feed article', { has: page.locator('p.censor.adult') });
  assert.equal(await card.count(), 1);
  assert.ok(await page.getByRole('link', { name: 'Noon', exact: true }).isVisible(), 'the other cards show');
  assert.equal(await card.getByRole('link', { name: 'Life drawing' }).isVisible(), false, 'the adult card is hidden');

  // From the keyboard: the card's gate, the question, YES.
  await tabTo(page, 'button.adult-gate');
  await page.keyboard.press('Enter');
  assert.ok(await page.locator('.adult-popup').isVisible());
  assert.ok(await focusedMatches(page, '.adult-popup button'), 'the question has the focus');
  await page.keyboard.press('Shift+Tab');
  assert.ok(await focusedMatches(page, '.adult-popup button'), 'and keeps it');
  assert.match(await page.evaluate(() => document.activeElement.textContent), /YES/);
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('.adult-popup').count(), 0);
  assert.ok(await page.getByRole('link', { name: 'Life drawing' }).isVisible(), 'the card shows after consent');
  assert.ok(await focusedMatches(page, 'section.feed article .censored.adult'), 'the focus is on what was revealed');
  await page.close();
  await context.close();
});

test('from the keyboard alone: the adult gate of a post, refused and then accepted', async () => {
  const context = await visitor({ viewport: { width: 1280, height: 900 } });
  const page = await open(context, at.nude);
  const popup = page.locator('.adult-popup');
  assert.ok(await popup.isVisible(), 'the post asks at once');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'NO', 'NO has the focus');
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    assert.ok(await focusedMatches(page, '.adult-popup button'), `Tab ${i + 1} stays in the question`);
  }
  await tabTo(page, '.adult-popup button:last-of-type');
  await page.keyboard.press('Enter');
  assert.equal(await popup.count(), 0);
  assert.ok(await page.locator('main article h1', { hasText: 'Life drawing' }).isVisible(), 'the title stays');
  assert.ok(await page.locator('main article p.censor.adult').isVisible(), 'so does the warning');
  assert.equal(await page.locator('main article img').first().isVisible(), false, 'the picture does not');
  assert.ok(await focusedMatches(page, 'button.adult-gate'), 'the focus is on the gate again');
  await page.screenshot({ path: screenshotPath('theme-adult-refused.png') });

  // Changing one's mind; Escape is a NO too.
  await page.keyboard.press('Enter');
  assert.ok(await popup.isVisible());
  await page.keyboard.press('Escape');
  assert.equal(await popup.count(), 0);
  assert.ok(await focusedMatches(page, 'button.adult-gate'));
  await page.keyboard.press('Enter');
  await tabTo(page, '.adult-popup button:first-of-type');
  await page.keyboard.press('Enter');
  assert.equal(await popup.count(), 0);
  assert.ok(await page.locator('main article img').first().isVisible(), 'the picture shows after consent');
  assert.ok(await focusedMatches(page, 'main article > .censored.adult'), 'the focus is on the revealed content');
  // The consent is kept as before, under the same keys.
  const kept = await page.evaluate(() => [localStorage.getItem('isAnAdult'), Number(localStorage.getItem('timeAdult'))]);
  assert.equal(kept[0], 'true');
  assert.ok(Math.abs(Date.now() - kept[1]) < 60_000);
  await page.close();
  await context.close();
});

test('from the keyboard alone: the content-warning reveal', async () => {
  const context = await visitor({ viewport: { width: 1280, height: 900 } });
  const page = await open(context, at.spider);
  assert.ok(await page.locator('main article h1', { hasText: 'Spider' }).isVisible());
  assert.equal(await page.locator('main article img').first().isVisible(), false);
  await tabTo(page, 'main .censor.cw button');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('main .censor.cw').count(), 0, 'the notice goes');
  assert.ok(await page.locator('main article img').first().isVisible(), 'the picture shows');
  assert.ok(await focusedMatches(page, 'main article > .censored.cw'), 'the focus is on the revealed content');
  await page.close();
  await context.close();
});

test('from the keyboard alone: the picture viewer opens, steps to the next post and closes back to the picture', async () => {
  const context = await visitor({ viewport: { width: 1280, height: 900 } });
  const page = await open(context, at.noon);
  await tabTo(page, 'main a.zoom');
  await page.keyboard.press('Enter');
  const viewer = page.locator('dialog.viewer');
  assert.ok(await viewer.isVisible(), 'the viewer opens');
  const big = viewer.locator('img');
  assert.equal(await big.getAttribute('alt'), 'Grey noise at noon');
  assert.match(await big.getAttribute('src'), /-lrg\.webp\?v=/);
  assert.ok((await big.getAttribute('width')) && (await big.getAttribute('height')));
  await big.evaluate((i) => (i.complete ? null : new Promise((r) => i.addEventListener('load', r, { once: true }))));
  assert.ok(await focusedMatches(page, 'dialog.viewer button'), 'the focus is in the viewer');
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press(i % 2 ? 'Shift+Tab' : 'Tab');
    assert.ok(await focusedMatches(page, 'dialog.viewer button'), `Tab ${i + 1} stays in the viewer`);
  }
  await page.screenshot({ path: screenshotPath('theme-viewer.png') });

  // The next post of the feed opens with its own picture in the viewer.
  await Promise.all([page.waitForURL((u) => u.pathname === at.dusk && u.hash === '#view'), page.keyboard.press('ArrowRight')]);
  await page.waitForLoadState('load');
  assert.ok(await viewer.isVisible(), 'the viewer is open on the next post');
  assert.equal(await viewer.locator('img').getAttribute('alt'), 'Grey noise at dusk');
  assert.ok(await focusedMatches(page, 'dialog.viewer button'));
  assert.deepEqual(await viewer.locator('button').allInnerTexts(), ['‹ Previous post', 'Close', 'Next post ›']);

  await page.keyboard.press('Escape');
  assert.equal(await viewer.count(), 0, 'Escape closes it');
  assert.ok(await focusedMatches(page, 'main a.zoom'), 'the focus is back on the picture');
  assert.equal(new URL(page.url()).hash, '', 'a reload does not open it again');

  // Back by the button, and on to the oldest post, which has nothing
  // before it.
  await page.keyboard.press('Enter');
  await tabTo(page, 'dialog.viewer button:first-child');
  await Promise.all([page.waitForURL((u) => u.pathname === at.noon), page.keyboard.press('Enter')]);
  await page.waitForLoadState('load');
  assert.equal(await viewer.locator('img').getAttribute('alt'), 'Grey noise at noon');
  await Promise.all([page.waitForURL((u) => u.pathname === at.dawn), page.keyboard.press('ArrowLeft')]);
  await page.waitForLoadState('load');
  assert.deepEqual(await viewer.locator('button').allInnerTexts(), ['Close', 'Next post ›']);
  await page.keyboard.press('ArrowLeft');
  assert.equal(new URL(page.url()).pathname, at.dawn, 'nothing before the oldest');
  assert.ok(await viewer.isVisible());
  await page.close();
  await context.close();
});

test('from the keyboard alone: the site menu on a phone', async () => {
  const context = await visitor({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const page = await open(context, at.noon);
  const toggle = page.locator('nav.site-menu button.menu-toggle');
  const list = page.locator('nav.site-menu ul');
  assert.ok(await toggle.isVisible(), 'the menu is folded behind its button');
  assert.equal(await list.isVisible(), false);
  assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
  await page.screenshot({ path: screenshotPath('theme-post-phone.png'), fullPage: true });
  assert.ok(
    await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
    'nothing overflows the phone',
  );

  await tabTo(page, 'nav.site-menu button.menu-toggle');
  await page.keyboard.press('Enter');
  assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
  assert.ok(await list.isVisible(), 'the menu opens');
  await page.screenshot({ path: screenshotPath('theme-menu-phone.png') });
  await page.keyboard.press('Escape');
  assert.equal(await toggle.getAttribute('aria-expanded'), 'false', 'Escape folds it');
  assert.ok(await focusedMatches(page, 'button.menu-toggle'));
  await page.keyboard.press('Space');
  assert.ok(await list.isVisible(), 'Space opens it too');
  await tabTo(page, 'nav.site-menu a[href*="/-/"]');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Gallery');
  await Promise.all([page.waitForURL((u) => u.pathname === at.gallery), page.keyboard.press('Enter')]);
  assert.equal(await toggle.getAttribute('aria-expanded'), 'false', 'folded again on the next page');
  assert.equal(await list.isVisible(), false);
  assert.equal(
    await page.locator('nav.site-menu a[aria-current=page]').getAttribute('href'),
    at.gallery.replace(/\/$/, ''),
    "the feed's own page is marked in the menu",
  );
  // The site title leads home.
  await tabTo(page, '.site-title a');
  await Promise.all([page.waitForURL((u) => u.pathname === '/'), page.keyboard.press('Enter')]);
  await page.close();
  await context.close();
});

test('without scripts the menu is open and the picture is a link to its largest view', async () => {
  const context = await visitor({ viewport: { width: 390, height: 844 }, javaScriptEnabled: false });
  const page = await open(context, at.noon);
  assert.ok(await page.locator('nav.site-menu ul').isVisible(), 'the menu shows');
  assert.equal(await page.locator('nav.site-menu button').isVisible(), false, 'no button that would do nothing');
  const link = page.locator('main a.zoom');
  const href = await link.getAttribute('href');
  assert.match(href, /-lrg\.webp\?v=/);
  const [res] = await Promise.all([page.waitForResponse((r) => r.url().includes('-lrg.webp')), link.click()]);
  assert.equal(res.status(), 200);
  assert.match(res.headers()['content-type'], /^image\/webp/);
  await page.close();
  await context.close();
});
