// Runs the real program on a fresh site and drives Debian's Chromium
// against its console. Every test file starts its own program on its own
// port and folder; the folder goes when the test ends.
import { spawn, execFileSync } from 'node:child_process';
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const bin = process.env.PLINTHWICK_BIN;
export const artifacts = process.env.BROWSER_ARTIFACTS || os.tmpdir();
const isRoot = process.getuid() === 0;

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

async function waitForConsole(url, proc, log) {
  for (let i = 0; i < 600; i++) {
    if (proc.exitCode !== null) throw new Error(`program ended early:\n${log()}`);
    try {
      const res = await fetch(url + '/admin/');
      if (res.status === 200) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`console did not start:\n${log()}`);
}

// A fresh site served by the program: { url, dir, www, log(), stop() }.
// Started as root (as CI runs), the program moves into the site's folder
// and takes the identity of the database's owner, "nobody".
export async function startSite() {
  if (!bin) throw new Error('PLINTHWICK_BIN is not set');
  const dir = fs.mkdtempSync(path.join('/tmp', 'plinthwick-browser-'));
  fs.chmodSync(dir, 0o755);
  const db = path.join(dir, 'website.db');
  if (isRoot) {
    fs.writeFileSync(db, '');
    const id = (flag) => Number(execFileSync('id', [flag, 'nobody']).toString().trim());
    const [uid, gid] = [id('-u'), id('-g')];
    fs.chownSync(dir, uid, gid);
    fs.chownSync(db, uid, gid);
  }
  const port = await freePort();
  const previewPort = await freePort();
  let output = '';
  const proc = spawn(bin, ['-db', db, '-http', `127.0.0.1:${port}`, '-preview', `127.0.0.1:${previewPort}`], {
    cwd: dir,
    env: { TMPDIR: path.join(dir, 'tmp'), PATH: process.env.PATH },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const url = `http://127.0.0.1:${port}`;
  const log = () => output;
  await waitForConsole(url, proc, log);
  return {
    url,
    preview: `http://127.0.0.1:${previewPort}`,
    dir,
    www: path.join(dir, 'www'),
    log,
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await new Promise((r) => proc.once('exit', r));
      }
      fs.rmSync(dir, { recursive: true, force: true });
      return proc.exitCode;
    },
  };
}

// Chromium; args are further command-line switches.
export async function launch(args = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...(isRoot ? ['--no-sandbox'] : []), ...args],
  });
}

// A photo-like JPEG of w × h made by vips, as a file in dir.
export function makePicture(dir, name, w = 800, h = 600) {
  const file = path.join(dir, name);
  execFileSync('vips', ['gaussnoise', file, String(w), String(h), '--sigma', '60', '--mean', '120']);
  return file;
}

export function screenshotPath(name) {
  fs.mkdirSync(artifacts, { recursive: true });
  return path.join(artifacts, name);
}

// axe-core's script, read once from the installed package.
let axeSource;
function axeScript() {
  if (!axeSource) {
    const require = createRequire(import.meta.url);
    axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  }
  return axeSource;
}

// The WCAG 2.x A and AA rules (up to 2.2) that axe-core finds broken on the
// page as it stands (or in the part that the CSS selector within names), at
// serious or critical impact, as lines of text naming the rule and the
// first offending elements; empty when the page passes.
export async function accessibilityFaults(page, within = null) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    // Evaluated through the browser's debugging channel, which the pages'
    // Content-Security-Policy does not govern (a script tag would be refused).
    await page.evaluate(axeScript());
  }
  const result = await page.evaluate(async (within) =>
    window.axe.run(within ?? document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22a', 'wcag22aa'] },
    }), within,
  );
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.help}; at ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
}

// One fresh site and one browser for the tests of a file: started before
// them and handed to take as { site, browser, files }, where files is a
// scratch folder of the file's own when asked for, then prepared by the
// file's own then(), if any; stopped after them, the program's clean end on
// SIGTERM checked. (The test runner does not wait for one before() hook to
// end before it starts the next, so what needs the site goes in then.)
export function withSiteAndBrowser(take, { scratch = false, then = null } = {}) {
  const started = {};
  before(async () => {
    started.site = await startSite();
    started.browser = await launch();
    if (scratch) started.files = fs.mkdtempSync(path.join(os.tmpdir(), 'plinthwick-files-'));
    take(started);
    if (then) await then();
  });
  after(async () => {
    await started.browser?.close();
    if (started.files) fs.rmSync(started.files, { recursive: true, force: true });
    const status = await started.site?.stop();
    assert.equal(status, 0, 'the program ends cleanly on SIGTERM');
  });
}
