// What the browser tests share: a private VEQ_HOME with a signer certificate and pictures, the
// veqseal command, a `veqseal ui` session, and the installed Chromium driven over the DevTools
// protocol with real mouse events.
import CDP from 'chrome-remote-interface';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const buildDir = process.env.VEQ_BUILD_DIR || 'build/test';
export const veqsealPath = path.join(buildDir, 'bin', 'veqseal');
export const outputDir = process.env.VEQ_TEST_OUTPUT || mkdtempSync(path.join(tmpdir(), 'webui-out-'));

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A 24-bit bitmap of `size` pixels square: a red ring on white, as a seal picture.
export function sealBitmap(size = 96) {
  const row = Math.ceil((size * 3) / 4) * 4;
  const data = Buffer.alloc(54 + row * size, 0);
  data.write('BM', 0);
  data.writeUInt32LE(data.length, 2);
  data.writeUInt32LE(54, 10);
  data.writeUInt32LE(40, 14);
  data.writeInt32LE(size, 18);
  data.writeInt32LE(size, 22);
  data.writeUInt16LE(1, 26);
  data.writeUInt16LE(24, 28);
  data.writeUInt32LE(row * size, 34);
  const c = size / 2;
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const r = Math.hypot(x - c, y - c);
      const red = (r > c * 0.78 && r < c * 0.95) || (Math.abs(x - c) + Math.abs(y - c) < c * 0.3);
      const at = 54 + y * row + x * 3;
      data[at] = red ? 0x20 : 0xff;
      data[at + 1] = red ? 0x20 : 0xff;
      data[at + 2] = 0xff;
    }
  }
  return data;
}

// A folder of its own for one test: the settings home, the documents and the files to pick.
export class Home {
  constructor(name) {
    this.dir = mkdtempSync(path.join(tmpdir(), 'webui-' + name + '-'));
    this.files = path.join(this.dir, 'files');
    mkdirSync(this.files);
    this.env = { ...process.env, VEQ_HOME: this.dir, TMPDIR: this.dir, TZ: 'UTC0' };
  }
  path(name) {
    return path.join(this.dir, name);
  }
  run(args, expectCode = 0) {
    const result = spawnSync(veqsealPath, args, { env: this.env, encoding: 'utf8' });
    if (expectCode !== null && result.status !== expectCode)
      throw new Error('veqseal ' + args.join(' ') + ' exited ' + result.status + ' (expected ' +
                      expectCode + '):\n' + result.stdout + result.stderr);
    return result;
  }
  // A signer certificate with its key in the user's store, and a seal picture to pick.
  prepareSigner() {
    const key = this.path('signer.key');
    const cert = this.path('signer.pem');
    const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '30',
      '-subj', '/C=CN/O=Norvale/CN=Alice', '-keyout', key, '-out', cert], { encoding: 'utf8' });
    if (made.status !== 0) throw new Error('openssl: ' + made.stderr);
    this.run(['certs', 'import', cert, '--key', key]);
    writeFileSync(path.join(this.files, 'seal.bmp'), sealBitmap());
    writeFileSync(path.join(this.files, 'notes.txt'), 'not a picture');
  }
  newContract(name) {
    const doc = this.path(name);
    this.run(['new', doc, '--text', '购销合同', '--text', '甲方：南京某某有限公司', '--text', '乙方：上海某某有限公司']);
    this.run(['insert', doc, '--floating', '--left', '300', '--top', '120']);
    return doc;
  }
  remove() {
    rmSync(this.dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const running = new Set();

// Stops every `veqseal ui` a failed test left behind.
export function stopLeftovers() {
  for (const child of running) {
    console.log('# veqseal ui was still running; its errors:\n' + (child.errors || ''));
    child.kill('SIGKILL');
  }
  running.clear();
}

// `veqseal ui DOC --no-open`: its address, and its end.
export class UiProcess {
  constructor(home, doc) {
    this.child = spawn(veqsealPath, ['ui', doc, '--no-open'], { env: home.env, cwd: home.files });
    this.out = '';
    this.err = '';
    running.add(this.child);
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => {
      running.delete(this.child);
      resolve({ code, signal });
    }));
    this.child.stdout.on('data', (d) => (this.out += d));
    this.child.stderr.on('data', (d) => (this.err += d));
    this.child.stderr.on('data', (d) => (this.child.errors = (this.child.errors || '') + d));
  }
  async url() {
    for (let i = 0; i < 600; ++i) {
      const match = this.out.match(/^(http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]+)$/m);
      if (match) return match[1];
      if (this.child.exitCode !== null) break;
      await sleep(100);
    }
    throw new Error('veqseal ui printed no address:\n' + this.out + this.err);
  }
  // Waits for the process to end by itself, or stops it after `ms` with SIGTERM.
  async end(ms, signal) {
    if (signal) this.child.kill(signal);
    const timer = sleep(ms).then(() => null);
    if (this.child.exitCode !== null) return { code: this.child.exitCode, signal: null };
    const result = await Promise.race([this.exited, timer]);
    if (result) return result;
    this.child.kill('SIGTERM');
    return await this.exited;
  }
}

// The installed Chromium, headless, with one page driven over the DevTools protocol.
export class Browser {
  static async launch() {
    const browser = new Browser();
    browser.profile = mkdtempSync(path.join(tmpdir(), 'webui-chromium-'));
    browser.child = spawn(process.env.VEQ_BROWSER || 'chromium', [
      '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions',
      '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0',
      '--user-data-dir=' + browser.profile, '--window-size=1400,1300', 'about:blank',
    ], { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    let err = '';
    browser.child.stderr.on('data', (d) => (err += d));
    for (let i = 0; i < 300 && !browser.port; ++i) {
      const match = err.match(/DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//);
      if (match) browser.port = Number(match[1]);
      else await sleep(100);
    }
    if (!browser.port) throw new Error('Chromium did not start:\n' + err);
    return browser;
  }
  // Screenshots of the tab are named `prefix`-NN-step.png, so two tests never share a name.
  async open(url, prefix) {
    const target = await CDP.New({ port: this.port, url: 'about:blank' });
    const client = await CDP({ port: this.port, target });
    await client.Page.enable();
    await client.Runtime.enable();
    await client.Emulation.setDeviceMetricsOverride({ width: 1400, height: 1300, deviceScaleFactor: 1, mobile: false });
    await client.Page.navigate({ url });
    return new Tab(client, target, this.port, prefix);
  }
  async close() {
    // Chromium runs in a process group of its own: its helper processes write into the
    // profile until they have gone too, so the whole group is stopped and waited for.
    const group = -this.child.pid;
    const alive = () => {
      try {
        process.kill(group, 0);
        return true;
      } catch {
        return false;
      }
    };
    try {
      process.kill(group, 'SIGTERM');
    } catch {}
    for (let i = 0; i < 100 && alive(); ++i) await sleep(100);
    if (alive()) {
      try {
        process.kill(group, 'SIGKILL');
      } catch {}
      for (let i = 0; i < 50 && alive(); ++i) await sleep(100);
    }
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
}

export class Tab {
  constructor(client, target, port, prefix) {
    this.prefix = prefix || 'tab';
    this.client = client;
    this.target = target;
    this.port = port;
    this.shots = 0;
  }
  async eval(expression) {
    const { result, exceptionDetails } = await this.client.Runtime.evaluate({ expression, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) throw new Error('in the page: ' + (exceptionDetails.exception?.description || exceptionDetails.text) + '\n' + expression);
    return result.value;
  }
  // Waits until `expression` is truthy in the page and returns its value.
  async waitFor(expression, what, ms = 30000) {
    const until = Date.now() + ms;
    for (;;) {
      const value = await this.eval(expression).catch(() => undefined);
      if (value) return value;
      if (Date.now() > until) {
        await this.screenshot('timeout');
        throw new Error('waited in vain for ' + what + ' (' + expression + ')');
      }
      await sleep(100);
    }
  }
  async center(selector) {
    const box = await this.waitFor(`(() => { const n = document.querySelector(${JSON.stringify(selector)});
      if (!n || n.hidden) return null; const r = n.getBoundingClientRect();
      return r.width ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null; })()`, selector);
    return box;
  }
  async mouse(type, x, y, button = 'left', clickCount = 1) {
    await this.client.Input.dispatchMouseEvent({ type, x, y, button, clickCount, buttons: type === 'mousePressed' ? (button === 'left' ? 1 : 2) : 0 });
  }
  async click(selector, button = 'left') {
    const { x, y } = await this.center(selector);
    await this.mouse('mouseMoved', x, y, 'none');
    await this.mouse('mousePressed', x, y, button);
    await this.mouse('mouseReleased', x, y, button);
  }
  async drag(selector, dx, dy) {
    const { x, y } = await this.center(selector);
    await this.mouse('mouseMoved', x, y, 'none');
    await this.mouse('mousePressed', x, y);
    for (let step = 1; step <= 5; ++step)
      await this.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: x + (dx * step) / 5, y: y + (dy * step) / 5, button: 'left', buttons: 1 });
    await this.mouse('mouseReleased', x + dx, y + dy);
  }
  async hover(selector) {
    const { x, y } = await this.center(selector);
    await this.mouse('mouseMoved', x, y, 'none');
  }
  // Sets a form element's value as typing or choosing would, with its events.
  async setValue(selector, value) {
    await this.center(selector);
    await this.eval(`(() => { const n = document.querySelector(${JSON.stringify(selector)});
      n.focus(); n.value = ${JSON.stringify(value)};
      n.dispatchEvent(new Event('input', { bubbles: true }));
      n.dispatchEvent(new Event('change', { bubbles: true })); })()`);
  }
  // The request the page shows now: {kind, id, dialog...}, or null.
  async request() {
    return this.eval('(() => { const v = window.veqseal && window.veqseal.view(); return v ? v.request : null; })()');
  }
  // Waits for a request other than `after` (an id), of `kind` and (for dialogs) template `dialog`.
  async waitForRequest(kind, dialog, after = 0, ms = 30000) {
    const condition = `(() => { const v = window.veqseal && window.veqseal.view(); const r = v && v.request;
      return r && r.id !== ${after} && r.kind === ${JSON.stringify(kind)}
        && (${dialog === undefined ? 'true' : 'r.dialog === ' + dialog}) ? r : null; })()`;
    const request = await this.waitFor(condition, kind + (dialog ? ' ' + dialog : ''), ms);
    // The page draws it once its poll has shown it.
    await this.waitFor(`document.querySelector('#modal') && !document.querySelector('#modal').hidden`, 'the request drawn');
    await sleep(150);
    return request;
  }
  // Waits for dialog `dialog`, pressing the first button of every message box before it
  // (the seal's source may first say it found no key); returns the dialog's request.
  async acknowledgeUntilDialog(dialog, after = 0, ms = 30000) {
    for (let seen = after; ;) {
      const request = await this.waitFor(`(() => { const r = window.veqseal && window.veqseal.view().request;
        return r && r.id !== ${seen} ? r : null; })()`, 'dialog ' + dialog, ms);
      if (request.kind === 'dialog' && request.dialog === dialog) return this.waitForRequest('dialog', dialog, after, ms);
      if (request.kind !== 'message_box') throw new Error('expected dialog ' + dialog + ', got ' + JSON.stringify(request));
      await this.waitFor(`document.querySelector('.message-box .buttons button')`, 'the message box drawn');
      await this.screenshot('message');
      await this.click('.message-box .buttons button');
      seen = request.id;
    }
  }
  async waitForNoRequest(ms = 60000) {
    await this.waitFor('(() => { const v = window.veqseal && window.veqseal.view(); return v && !v.request; })()', 'no request', ms);
  }
  // `docsName` marks a screenshot the README shows: with VEQ_DOCS_SCREENSHOTS=1 it is also
  // written to docs/screenshots, so a change of the page's look is one test run away.
  async screenshot(name, docsName) {
    const { data } = await this.client.Page.captureScreenshot({ format: 'png' });
    const file = path.join(outputDir, this.prefix + '-' + String(++this.shots).padStart(2, '0') + '-' + name + '.png');
    writeFileSync(file, Buffer.from(data, 'base64'));
    if (docsName && process.env.VEQ_DOCS_SCREENSHOTS === '1' && process.env.VEQ_SOURCE_DIR)
      writeFileSync(path.join(process.env.VEQ_SOURCE_DIR, 'docs', 'screenshots', docsName), Buffer.from(data, 'base64'));
    return file;
  }
  async close() {
    await CDP.Close({ port: this.port, id: this.target.id });
    await this.client.close().catch(() => {});
  }
}

// The controls the page drew for the dialog on screen: {id, kind, class, text} in order.
export const drawnControlsExpression = `[...document.querySelectorAll('.dialog .ctl')].map((n) => ({
  id: Number(n.dataset.id), kind: n.dataset.kind, class: n.dataset.class }))`;
