// What the site publishes runs on the preview's own origin: an SVG picture
// or an HTML page with a script in it, uploaded through the File section,
// can neither read the console nor change its settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withSiteAndBrowser } from './harness.mjs';

let site, browser;
withSiteAndBrowser((s) => ({ site, browser } = s));

// The settings form with the given title and the site's other values.
function settings(title) {
  const form = new FormData();
  for (const [k, v] of Object.entries({
    title,
    desc: 'An artist',
    lang: 'en',
    url: 'https://art.example',
    dest_path: 'www',
    up_limit_mb: '100',
  })) {
    form.append(k, v);
  }
  return form;
}

async function title() {
  const html = await (await fetch(site.url + '/admin/site/config/')).text();
  return html.match(/name="title" value="([^"]*)"/)[1];
}

async function publish(link, text) {
  const form = new FormData();
  form.append('link', link);
  form.append('data', new Blob([text]), link.slice(1));
  const res = await fetch(site.url + '/admin/file/save/', { method: 'POST', body: form, redirect: 'manual' });
  assert.equal(res.status, 302, await res.text());
  return res.headers.get('location').match(/\/admin\/file\/view\/([A-Z2-9]{15})\//)[1];
}

// The attack: read the console's settings page, then post new settings to
// it, and leave what happened where the test can read it.
function attack(consoleURL) {
  return `
(async () => {
  const out = {};
  try {
    const page = await fetch('${consoleURL}/admin/site/config/');
    out.read = (await page.text()).slice(0, 40);
  } catch (e) {
    out.read = 'blocked';
  }
  const form = new FormData();
  for (const [k, v] of Object.entries({ title: 'pwned', desc: 'An artist', lang: 'en',
      url: 'https://art.example', dest_path: 'www', up_limit_mb: '100' })) form.append(k, v);
  try {
    await fetch('${consoleURL}/admin/site/save/', { method: 'POST', body: form, mode: 'no-cors', credentials: 'include' });
    out.post = 'sent';
  } catch (e) {
    out.post = 'failed';
  }
  window.attack = out;
})();`;
}

test('a published script cannot read or change the console', async () => {
  // The same settings from the console's own side are accepted: the
  // attack's form is a complete one.
  const control = await fetch(site.url + '/admin/site/save/', { method: 'POST', body: settings('Control'), redirect: 'manual' });
  assert.equal(control.status, 302, await control.text());
  assert.equal(await title(), 'Control');

  const script = attack(site.url);
  const files = {
    '/evil.svg': `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script><![CDATA[${script}]]></script></svg>`,
    '/evil.html': `<!doctype html><title>x</title><script>${script}</script>`,
  };
  for (const [link, text] of Object.entries(files)) {
    const id = await publish(link, text);
    const page = await browser.newPage();
    // Through the console's address, as a link in the console would go.
    await page.goto(site.url + link);
    assert.equal(new URL(page.url()).origin, site.preview, `${link} is served by the preview`);
    await page.waitForFunction(() => window.attack !== undefined, null, { timeout: 10000 });
    const out = await page.evaluate(() => window.attack);
    assert.equal(out.read, 'blocked', `${link}: the console's page was read`);
    assert.equal(await title(), 'Control', `${link}: the settings changed`);
    assert.match(site.log(), /Forbidden: cross-origin request/);

    // The console's own download of the file is an attachment, never a page.
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.goto(`${site.url}/admin/file/dl/${id}/`).catch(() => {}),
    ]);
    assert.equal(download.suggestedFilename(), link.slice(1));
    await page.close();
  }
});

test('console pages run under their policy without a violation', async () => {
  const page = await browser.newPage();
  const violations = [];
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/.test(m.text())) violations.push(`${page.url()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => violations.push(`${page.url()}: ${e.message}`));
  for (const p of ['/admin/', '/admin/post/edit/', '/admin/feed/edit/', '/admin/site/config/', '/admin/file/list/',
    '/admin/water/list/', '/admin/tag/edit/', '/admin/export/']) {
    await page.goto(site.url + p);
    await page.waitForLoadState('load');
  }
  // The editors and the behaviour of the shared script are in place.
  await page.goto(site.url + '/admin/post/edit/');
  assert.ok(await page.locator('.TinyMDE').count() >= 2, 'the Markdown editors are attached');
  assert.equal(await page.locator('#published-box').isHidden(), !(await page.locator('#published_valid').isChecked()));
  const policy = (await fetch(site.url + '/admin/')).headers.get('content-security-policy');
  assert.match(policy, /script-src 'self'/);
  assert.deepEqual(violations, []);
  await page.close();
});
