// Inline seals stand on the page where the laid-out document has them: a seal at the end of a
// paragraph on the second page is drawn over the second page's picture, at the place the
// pages give, and a floating seal keeps the place the word processor gives it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Browser, Home, UiProcess, stopLeftovers } from './harness.mjs';

let browser;
let home;

before(async () => {
  browser = await Browser.launch();
  home = new Home('pages');
});

after(async () => {
  stopLeftovers();
  await browser?.close();
  home?.remove();
});

test('an inline seal on a later page is drawn where the pages have it', async () => {
  const doc = home.path('long.docx');
  const texts = [];
  for (let i = 1; i <= 60; ++i) texts.push('--text', '第' + i + '段：本合同一式两份，甲乙双方各执一份。');
  home.run(['new', doc, ...texts]);
  home.run(['insert', doc, '--paragraph', '50']);
  home.run(['insert', doc, '--floating', '--left', '200', '--top', '40', '--paragraph', '1']);
  const listed = home.run(['list', doc]).stdout;
  assert.match(listed, /seal 1:[\s\S]*inline in paragraph 50/);

  const ui = new UiProcess(home, doc);
  const tab = await browser.open(await ui.url(), 'pages');
  await tab.waitFor(`document.querySelectorAll('#page-images img.page').length >= 2 &&
    [...document.querySelectorAll('#page-images img.page')].every((i) => i.complete && i.naturalWidth > 0)`,
  'the pages laid out by LibreOffice', 240000);
  const inlineSeal = `document.querySelector('.seal[data-seal="' + window.veqseal.view().document.seals.findIndex((s) => !s.floating) + '"]')`;
  await tab.waitFor(`${inlineSeal}?.dataset.page === '2'`, 'the inline seal on page 2');
  const seen = await tab.eval(`(() => {
    const view = window.veqseal.view();
    const box = (n) => { const r = n.getBoundingClientRect(); return { x: r.left, y: r.top, right: r.right, bottom: r.bottom }; };
    const pages = [...document.querySelectorAll('#page-images img.page')].map(box);
    const seals = view.document.seals.map((s) => ({ floating: s.floating, part: s.part, x: s.x, y: s.y,
      box: box(document.querySelector('.seal[data-seal="' + s.index + '"]')) }));
    return { pages, seals, places: view.pages.places, sheet: box(document.querySelector('#sheet')) }; })()`);
  assert.equal(seen.seals.length, 2);
  const inline = seen.seals.find((s) => !s.floating);
  const floating = seen.seals.find((s) => s.floating);
  const place = seen.places[inline.part];
  assert.equal(place.page, 2);
  // Drawn over page 2 at the place the pages give (in page pixels).
  const page2 = seen.pages[1];
  assert.ok(Math.abs(inline.box.x - (page2.x + place.x)) <= 1, JSON.stringify({ inline, page2, place }));
  assert.ok(Math.abs(inline.box.y - (page2.y + place.y)) <= 1, JSON.stringify({ inline, page2, place }));
  assert.ok(inline.box.bottom <= page2.bottom && inline.box.y >= page2.y, 'inside page 2');
  // The floating seal: where the word processor puts it, from the sheet's corner.
  assert.equal(seen.places[floating.part], undefined);
  assert.ok(Math.abs(floating.box.x - (seen.sheet.x + floating.x)) <= 1);
  assert.ok(Math.abs(floating.box.y - (seen.sheet.y + floating.y)) <= 1);
  await tab.eval(`${inlineSeal}.scrollIntoView({ block: 'center' })`);
  await tab.screenshot('inline-seal-on-page-2');

  await tab.close();
  const ended = await ui.end(30000);
  assert.equal(ended.code, 0, ui.err);
});
