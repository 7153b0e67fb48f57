// Site settings and export, as the owner does them in the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { withSiteAndBrowser } from './harness.mjs';

let site, browser;
withSiteAndBrowser((s) => ({ site, browser } = s));

// Every published page of the site folder that has the site's frame (the
// placeholder of folders without a page has none).
function pages(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (!e.isFile() || !e.name.endsWith('.html')) continue;
    const file = path.join(e.parentPath ?? e.path, e.name);
    if (fs.readFileSync(file, 'utf8').includes('</footer>')) out.push(file);
  }
  return out;
}

test('a new footer reaches every published page', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/site/config/');
  // The footer is edited in the Markdown editor that replaces its text area.
  const editor = page.locator('#footer').locator('xpath=following-sibling::div[contains(@class,"TinyMDE")]').first();
  const tiny = (await editor.count()) ? editor : page.locator('.TinyMDE').nth(1);
  await tiny.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Made with *ink* by Alice');
  await Promise.all([page.waitForURL(/\/admin\/site\/config\/\?saved$/), page.locator('button[type=submit]').first().click()]);
  assert.match(await page.content(), /Save Successful!/);
  const published = pages(site.www);
  assert.ok(published.length >= 2, 'the site has pages');
  for (const file of published) {
    assert.match(fs.readFileSync(file, 'utf8'), /Made with <em>ink<\/em> by Alice/, file);
  }
  await page.close();
});

test('the website and the database download and open', async () => {
  const page = await browser.newPage();
  await page.goto(site.url + '/admin/export/');
  const [zip] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download' }).click()]);
  assert.equal(zip.suggestedFilename(), 'www.zip');
  const zipFile = path.join(site.dir, 'got.zip');
  await zip.saveAs(zipFile);
  const listing = execFileSync('python3', ['-m', 'zipfile', '-l', zipFile]).toString();
  assert.match(listing, /www\/robots\.txt/);
  // The home page of the first start has no publication time, yet goes out:
  // a site without its front page is no site.
  assert.match(listing, /www\/index\.html/);
  execFileSync('python3', ['-m', 'zipfile', '-t', zipFile]);

  const [db] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Backup Database' }).click(),
  ]);
  assert.equal(db.suggestedFilename(), 'website.db');
  const dbFile = path.join(site.dir, 'got.db');
  await db.saveAs(dbFile);
  assert.equal(fs.readFileSync(dbFile).subarray(0, 16).toString('latin1'), 'SQLite format 3\0');
  // The program itself opens the copy and backs it up, which reads every
  // page of it (the system's Python has too old an SQLite for the schema).
  // The copy belongs to the site folder's owner, as the program takes the
  // database's owner as its identity and must write in that folder.
  const owner = fs.statSync(site.dir);
  if (process.getuid() === 0) fs.chownSync(dbFile, owner.uid, owner.gid);
  execFileSync(process.env.PLINTHWICK_BIN, ['-bak', '-db', dbFile], {
    cwd: site.dir,
    env: { PATH: process.env.PATH, TMPDIR: path.join(site.dir, 'baktmp') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  assert.ok(fs.readdirSync(site.dir).some((n) => n.startsWith('backup-')), 'the copy opens and backs up');
  await page.close();
});
