// Every dialog opens in the page with all its controls: the seal settings dialog, the four
// pages of the property sheet (their tabs shown once) and the local seal dialog are walked in
// the browser, and the controls the page drew are compared with what `veqseal dialog ID
// --json` lists. Cancelled, they leave the seal as it was, and a seal not sealed yet can then
// be dragged elsewhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Browser, Home, UiProcess, stopLeftovers, drawnControlsExpression, sleep } from './harness.mjs';

let browser;
let home;

before(async () => {
  browser = await Browser.launch();
  home = new Home('dialogs');
  home.prepareSigner();
});

after(async () => {
  stopLeftovers();
  await browser?.close();
  home?.remove();
});

// The controls of dialog `id` as the command line lists them: id, class and kind.
function listedControls(id) {
  const listed = JSON.parse(home.run(['dialog', String(id), '--json']).stdout);
  return listed.controls.map((c) => ({ id: c.id, kind: c.kind, class: c.class }));
}

async function expectSameControls(tab, id) {
  const drawn = await tab.eval(drawnControlsExpression);
  assert.deepEqual(drawn, listedControls(id), 'the controls of dialog ' + id);
  // Each visible control stands inside the dialog, at a size of its own.
  const outside = await tab.eval(`(() => { const client = document.querySelector('.dialog .client').getBoundingClientRect();
    return [...document.querySelectorAll('.dialog .ctl:not([hidden])')].filter((n) => {
      const r = n.getBoundingClientRect();
      return r.width <= 0 || r.height <= 0 || r.left < client.left - 1 || r.top < client.top - 1 ||
             r.right > client.right + 1 || r.bottom > client.bottom + 1; }).map((n) => n.dataset.id); })()`);
  assert.deepEqual(outside, [], 'controls of dialog ' + id + ' drawn outside it');
}

// The sheet's tabs show once: one strip, laid over the band where the sheet's picture has them
// drawn, above every control of the page, with the active page's tab marked.
async function expectTabsOnce(tab, request) {
  const strips = await tab.eval(`(() => { const client = document.querySelector('.dialog .client').getBoundingClientRect();
    const controls = [...document.querySelectorAll('.dialog .ctl:not([hidden])')].map((n) => n.getBoundingClientRect().top - client.top);
    return [...document.querySelectorAll('.dialog .tabs')].map((s) => { const r = s.getBoundingClientRect();
      return { inPicture: s.parentElement === document.querySelector('.dialog .client'),
               top: r.top - client.top, bottom: r.bottom - client.top, firstControl: Math.min(...controls),
               pages: [...s.querySelectorAll('button')].map((b) => Number(b.dataset.page)),
               active: [...s.querySelectorAll('button.active')].map((b) => Number(b.dataset.page)) }; }); })()`);
  assert.equal(strips.length, 1, 'one strip of tabs on page ' + request.dialog);
  const [strip] = strips;
  assert.ok(strip.inPicture, 'the tabs lie over the drawn sheet, not above it');
  assert.ok(request.tab_band > 0, 'the sheet tells where its tabs are drawn');
  assert.equal(strip.top, 0);
  assert.equal(strip.bottom, request.tab_band);
  assert.ok(strip.firstControl >= strip.bottom, 'the tabs cover no control of page ' + request.dialog);
  assert.deepEqual(strip.pages, request.pages.map((p) => p.dialog));
  assert.deepEqual(strip.active, [request.dialog]);
}

test('the dialogs of sealing show every control of their templates; cancelled, the seal is dragged', async () => {
  const doc = home.newContract('dialogs.docx');
  const ui = new UiProcess(home, doc);
  const tab = await browser.open(await ui.url(), 'dialogs');
  await tab.click('.seal[data-seal="0"]');

  let request = await tab.acknowledgeUntilDialog(208);
  await expectSameControls(tab, 208);

  // The property sheet behind "高级选项", page by page through its tabs.
  const advanced = request.controls.find((c) => c.text === '高级选项');
  await tab.click(`.dialog .ctl[data-id="${advanced.id}"]`);
  request = await tab.waitForRequest('dialog', undefined, request.id);
  // All four pages, the print control's too, each reached through its tab.
  const pages = request.pages.map((p) => p.dialog);
  assert.deepEqual(pages, [202, 203, 204, 205]);
  for (const page of request.pages) {
    if (request.dialog !== page.dialog) {
      await tab.click(`.dialog .tabs button[data-page="${page.dialog}"]`);
      request = await tab.waitForRequest('dialog', page.dialog, request.id);
    }
    await expectSameControls(tab, page.dialog);
    await expectTabsOnce(tab, request);
    await tab.screenshot('property-page-' + page.dialog);
  }
  await tab.click('.dialog .caption .close');
  request = await tab.waitForRequest('dialog', 208, request.id);

  // The local seal dialog, from the source "本机".
  await tab.eval(`(() => { const s = document.querySelector('.dialog select[data-kind="drop-down list"]');
    s.selectedIndex = [...s.options].findIndex((o) => o.textContent === '本机');
    s.dispatchEvent(new Event('change')); })()`);
  request = await tab.waitForRequest('dialog', 208, request.id);
  const lock = request.controls.find((c) => c.text === '签章后锁定文件');
  if (lock.check === 1) {
    await tab.click(`.dialog .ctl[data-id="${lock.id}"] input`);
    request = await tab.waitForRequest('dialog', 208, request.id);
  }
  const user = request.controls.find((c) => c.kind === 'combo box' && c.items.includes('Alice'));
  if (user.text !== 'Alice') {
    await tab.setValue(`.dialog .ctl[data-id="${user.id}"] input`, 'Alice');
    request = await tab.waitForRequest('dialog', 208, request.id);
  }
  await tab.click('.dialog .ctl[data-id="1"]');
  request = await tab.waitForRequest('dialog', 210, request.id);
  await expectSameControls(tab, 210);
  await tab.screenshot('local-seal-dialog');

  // Cancel all the way out: nothing was sealed. Between two requests there is a moment with
  // none, so only a quiet second counts as the end.
  for (let quiet = 0; quiet < 5;) {
    const now = await tab.request();
    if (!now) {
      ++quiet;
      await sleep(200);
      continue;
    }
    quiet = 0;
    if (now.kind === 'dialog') await tab.click('.dialog .caption .close');
    else if (now.kind === 'message_box') await tab.click('.message-box .caption .close');
    await tab.waitFor(`(() => { const r = window.veqseal.view().request; return !r || r.id !== ${now.id}; })()`, 'the next step');
  }
  await tab.waitForNoRequest();
  assert.equal(await tab.eval(`document.querySelector('#seal-list td.state').textContent`), '没有签章');

  // A seal not sealed yet moves where it is dragged: 40 x 30 pixels are 30 x 22.5 points.
  const before = await tab.eval(`window.veqseal.view().document.seals[0].x`);
  await tab.drag('.seal[data-seal="0"]', 40, 30);
  await tab.waitFor(`window.veqseal.view().document.seals[0].x === ${before + 40}`, 'the seal moved');
  await tab.screenshot('moved');
  await tab.close();
  const ended = await ui.end(30000);
  assert.equal(ended.code, 0, ui.err);
  assert.match(ui.out, /saved /);
  assert.match(home.run(['list', doc]).stdout, /floating in paragraph 1 at 330, 142\.5 pt/);
});
