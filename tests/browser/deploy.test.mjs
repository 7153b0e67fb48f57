// The console's Deploy section as the owner uses it: a target made in the
// form, its connection tested, the site deployed with its progress shown
// to the end, and the deploy in the log; then the same without script.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, screenshotPath, accessibilityFaults, withSiteAndBrowser } from './harness.mjs';

let site, browser;
withSiteAndBrowser((s) => ({ site, browser } = s));

// Makes a target for a folder below the site's (which the database's
// owner may write) and returns the folder the site goes to.
async function addFolderTarget(page, name, folder, scripted = true) {
  await page.goto(site.url + '/admin/deploy/');
  await page.getByRole('link', { name: 'Deploy', exact: true }).first().waitFor();
  await Promise.all([page.waitForURL(/\/admin\/deploy\/edit\/$/), page.getByRole('link', { name: 'New target' }).click()]);
  await page.getByLabel('Name').fill(name);
  await page.getByLabel('Kind').selectOption('local');
  if (scripted) {
    assert.equal(await page.locator('fieldset[data-kind="sftp"]').isVisible(), false, 'only the chosen kind shows');
  }
  await page.getByLabel('Folder:').fill(folder);
  await page.getByLabel('Path within the target').fill('www');
  await Promise.all([page.waitForURL(/\/admin\/deploy\/\?saved/), page.getByRole('button', { name: 'Save' }).click()]);
  return path.join(folder, 'www');
}

test('a folder target is tested, deployed to with its progress to the end, and logged', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const remote = await addFolderTarget(page, 'Backup folder', path.join(site.dir, 'remote'));

  const targets = path.join(site.dir, 'website.db.targets.json');
  const st = fs.statSync(targets);
  assert.equal(st.mode & 0o777, 0o600, 'the targets file is its owner’s alone');
  assert.equal(st.uid, fs.statSync(path.join(site.dir, 'website.db')).uid, 'owned by the database’s owner');

  const card = page.locator('section.deploy-target', { hasText: 'Backup folder' });
  await Promise.all([page.waitForURL(/\/admin\/deploy\/#target-/), card.getByRole('button', { name: 'Test connection' }).click()]);
  assert.match(await card.locator('.deploy-tested').innerText(), /^Connected: the folder does not exist yet/);

  await card.getByRole('button', { name: 'Deploy' }).click();
  await card.getByText('Last deploy: done').waitFor({ timeout: 60_000 });
  const bar = card.locator('progress');
  assert.equal(await bar.getAttribute('value'), await bar.getAttribute('max'), 'the bar is full');
  const files = await card.locator('[data-field="files"]').innerText();
  const [, done, total] = files.match(/^(\d+) of (\d+) files$/);
  assert.equal(done, total);
  assert.ok(Number(total) > 0, files);
  assert.match(await card.locator('.deploy-result').innerText(), /^Deployed: \d+ files sent/);
  assert.equal(fs.readFileSync(path.join(remote, 'index.html'), 'utf8'), fs.readFileSync(path.join(site.www, 'index.html'), 'utf8'));

  const row = page.locator('table.deploy-log tbody tr').first();
  assert.match(await row.innerText(), new RegExp(`Backup folder\\s+${total}\\s.*Deployed`));
  await page.screenshot({ path: screenshotPath('deploy.png'), fullPage: true });
  // The section's own part of the page (the frame around it is every page's).
  assert.deepEqual(await accessibilityFaults(page, 'main'), []);
  await page.goto(site.url + (await card.getByRole('link', { name: 'Edit' }).getAttribute('href')));
  assert.deepEqual(await accessibilityFaults(page, 'main'), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('without script the page shows a deploy to its end by reloading itself', async () => {
  // Scripts off as a person turns them off, so that the page's <noscript>
  // parts apply (turning them off through the debugging channel does not
  // tell the page's parser).
  const plain = await launch(['--blink-settings=scriptEnabled=false']);
  const page = await plain.newPage();
  await addFolderTarget(page, 'Plain folder', path.join(site.dir, 'plain'), false);
  const card = page.locator('section.deploy-target', { hasText: 'Plain folder' });
  await card.getByRole('button', { name: 'Deploy' }).click();
  await card.getByText('Last deploy: done').waitFor({ timeout: 60_000 });
  assert.match(await page.locator('table.deploy-log tbody tr').first().innerText(), /Plain folder.*Deployed/s);
  await plain.close();
});

test('deleting a target asks first, then leaves what was deployed in place', async () => {
  const page = await browser.newPage();
  const remote = await addFolderTarget(page, 'Old folder', path.join(site.dir, 'old'));
  const card = page.locator('section.deploy-target', { hasText: 'Old folder' });
  await card.getByRole('button', { name: 'Deploy' }).click();
  await card.getByText('Last deploy: done').waitFor({ timeout: 60_000 });
  await page.goto(site.url + (await card.getByRole('link', { name: 'Edit' }).getAttribute('href')));
  await Promise.all([page.waitForURL(/\/admin\/deploy\/delete\/[A-Z2-9]{15}\/$/),
    page.getByRole('link', { name: 'Delete target' }).click()]);
  await page.getByRole('heading', { name: 'Delete deploy target Old folder' }).waitFor();
  assert.deepEqual(await accessibilityFaults(page, 'main'), []);
  await page.goto(site.url + '/admin/deploy/');
  assert.equal(await card.count(), 1, 'asking deletes nothing');

  await page.goto(site.url + (await card.getByRole('link', { name: 'Edit' }).getAttribute('href')));
  await page.getByRole('link', { name: 'Delete target' }).click();
  await Promise.all([page.waitForURL(/\/admin\/deploy\/\?deleted$/), page.getByRole('button', { name: 'Delete' }).click()]);
  await page.getByText('Target deleted.').waitFor();
  assert.equal(await card.count(), 0);
  assert.ok(fs.existsSync(path.join(remote, 'index.html')), 'the deployed site stays');
  await page.close();
});
