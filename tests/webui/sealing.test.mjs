// A person seals a contract in the browser: the page shows the document with its seal, a click
// opens the seal settings dialog, the seal comes from this computer's files, and the sealed
// document passes the command line's checks. After the contract is changed, the binding check
// run from the seal's menu shows the seal invalid. Screenshots of each step go to the output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { Browser, Home, UiProcess, stopLeftovers, drawnControlsExpression, sleep } from './harness.mjs';

let browser;
let home;

before(async () => {
  browser = await Browser.launch();
  home = new Home('sealing');
  home.prepareSigner();
});

after(async () => {
  stopLeftovers();
  await browser?.close();
  home?.remove();
});

const sealSelector = '.seal[data-seal="0"]';
const stateOf = `document.querySelector('#seal-list tr[data-seal="0"] td.state')?.textContent`;

// Rewrites a phrase of the document's main part, as another word processor saving it would.
function editContract(doc, from, to) {
  const script = `import sys, zipfile, shutil
path, old, new = sys.argv[1:4]
with zipfile.ZipFile(path) as source:
    items = [(info, source.read(info.filename)) for info in source.infolist()]
with zipfile.ZipFile(path + '.new', 'w', zipfile.ZIP_DEFLATED) as target:
    for info, data in items:
        if info.filename == 'word/document.xml':
            assert old.encode() in data, 'phrase not found'
            data = data.replace(old.encode(), new.encode())
        target.writestr(info, data)
shutil.move(path + '.new', path)
`;
  const result = spawnSync('python3', ['-c', script, doc, from, to], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
}

test('a contract sealed from local files in the browser passes verify', async () => {
  const doc = home.newContract('contract.docx');
  const ui = new UiProcess(home, doc);
  const url = await ui.url();
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{32}$/);

  // Without the token the server refuses, with it the page comes.
  const refused = await fetch(url.replace(/\?t=.*/, ''));
  assert.equal(refused.status, 403);
  const wrong = await fetch(url.replace(/t=[0-9a-f]+/, 't=' + '0'.repeat(32)));
  assert.equal(wrong.status, 403);

  const tab = await browser.open(url, 'sealing');
  await tab.waitFor(`document.querySelector('${sealSelector} img')?.complete`, 'the seal drawn');
  assert.equal(await tab.eval(stateOf), '没有签章');
  await tab.waitFor(`document.querySelector('#page-images img.page')?.naturalWidth > 0`, 'the pages laid out by LibreOffice', 240000);
  await tab.hover(sealSelector);
  await tab.waitFor(`!document.querySelector('#tooltip').hidden`, 'the tooltip');
  await tab.screenshot('page');

  // A click on the seal: the seal settings dialog, with its banner and bitmap buttons.
  await tab.click(sealSelector);
  let request = await tab.acknowledgeUntilDialog(208);
  await tab.screenshot('seal-settings');
  const sourceSelect = '.dialog select[data-kind="drop-down list"]';
  const sources = await tab.eval(`[...document.querySelector('${sourceSelect}').options].map((o) => o.textContent)`);
  assert.ok(sources.includes('本机'), 'the sources: ' + sources.join(', '));
  await tab.eval(`(() => { const s = document.querySelector('${sourceSelect}');
    s.selectedIndex = [...s.options].findIndex((o) => o.textContent === '本机');
    s.dispatchEvent(new Event('change')); })()`);
  request = await tab.waitForRequest('dialog', 208, request.id);
  // Unlocked, so that a later change of the contract can be found by the binding check.
  const lock = request.controls.find((c) => c.text === '签章后锁定文件');
  assert.ok(lock, 'the lock check box');
  if (lock.check === 1) {
    await tab.click(`.dialog .ctl[data-id="${lock.id}"] input`);
    request = await tab.waitForRequest('dialog', 208, request.id);
  }
  const user = request.controls.find((c) => c.kind === 'combo box' && c.items.includes('Alice'));
  assert.ok(user, 'Alice from the certificate store is offered');
  if (user.text !== 'Alice') {
    await tab.setValue(`.dialog .ctl[data-id="${user.id}"] input`, 'Alice');
    request = await tab.waitForRequest('dialog', 208, request.id);
  }
  await tab.screenshot('seal-settings-local', 'seal-settings.png');
  await tab.click('.dialog .ctl[data-id="1"]');

  // The local seal dialog: the seal picture from a file, through the open-file dialog.
  request = await tab.waitForRequest('dialog', 210, request.id);
  await tab.screenshot('local-seal');
  const sealFile = request.controls.find((c) => c.text === '选择文件');
  await tab.click(`.dialog .ctl[data-id="${sealFile.id}"]`);
  request = await tab.waitForRequest('open_file', undefined, request.id);
  await tab.waitFor(`document.querySelector('.open-file .folder')?.value`, 'the start folder listed');
  // The first filter shows encrypted seal files only; the pictures are behind the second.
  assert.equal(await tab.eval(`document.querySelectorAll('.open-file li.file').length`), 0);
  await tab.eval(`(() => { const f = document.querySelector('.open-file .filter'); f.value = '1';
    f.dispatchEvent(new Event('change')); })()`);
  await tab.waitFor(`document.querySelector('.open-file li.file[data-path$="seal.bmp"]')`, 'seal.bmp listed');
  assert.equal(await tab.eval(`!!document.querySelector('.open-file li[data-path$="notes.txt"]')`), false);
  await tab.click('.open-file li.file[data-path$="seal.bmp"]');
  await tab.screenshot('open-file');
  await tab.click('.open-file button.open');
  request = await tab.waitForRequest('dialog', 210, request.id);
  await tab.screenshot('local-seal-preview');
  await tab.click('.dialog .ctl[data-id="1"]');

  // Whatever the sealing still says is acknowledged, until the seal is sealed.
  for (let i = 0; i < 10; ++i) {
    const now = await tab.eval(`window.veqseal.view()`);
    if (!now.request && now.document.seals[0].sealed) break;
    if (now.request && now.request.kind === 'message_box' && now.request.id !== request.id) {
      request = now.request;
      await tab.screenshot('message');
      await tab.click('.message-box .buttons button');
    }
    await sleep(500);
  }
  await tab.waitForNoRequest();
  await tab.waitFor(`${stateOf} === '原始签章'`, 'the seal valid on the page');
  await tab.hover(sealSelector);
  await tab.screenshot('sealed', 'page.png');

  // Its context menu: the move command is grayed for a sealed seal; the information opens.
  await tab.click(sealSelector, 'right');
  request = await tab.waitForRequest('menu');
  assert.equal(await tab.eval(`document.querySelector('#context-menu li[data-command="315"]').className`), 'grayed');
  await tab.screenshot('context-menu');
  await tab.click('#context-menu li[data-command="312"]');
  request = await tab.waitForRequest('dialog', 213, request.id);
  await tab.screenshot('seal-information');
  const listed = JSON.parse(home.run(['dialog', '213', '--json']).stdout).controls;
  assert.deepEqual(await tab.eval(drawnControlsExpression),
                   listed.map((c) => ({ id: c.id, kind: c.kind, class: c.class })));
  await tab.click('.dialog .caption .close');
  await tab.waitForNoRequest();

  // A drag of a sealed seal is refused: its move command is grayed.
  await tab.drag(sealSelector, 60, 40);
  await tab.waitFor(`document.querySelector('#notice').textContent.includes('grayed')`, 'the refused move')
    .catch((e) => { throw new Error(e.message + '\nveqseal ui said:\n' + ui.out + ui.err); });

  // Closing the page ends the session; the document is saved.
  await tab.close();
  const ended = await ui.end(30000);
  assert.equal(ended.code, 0, ui.err);
  assert.match(ui.out, /saved /);

  const verify = home.run(['verify', doc]);
  assert.match(verify.stdout, /seal 1: 0 original/);
  home.run(['verify-cert', doc]);
});

test('the binding check after a change shows the seal invalid', async () => {
  const doc = home.path('contract.docx');
  editContract(doc, '上海某某有限公司', '上海另一家有限公司');
  const ui = new UiProcess(home, doc);
  const tab = await browser.open(await ui.url(), 'binding');
  await tab.waitFor(`document.querySelector('${sealSelector} img')?.complete`, 'the seal drawn');
  await tab.click(sealSelector, 'right');
  let request = await tab.waitForRequest('menu');
  await tab.hover('#context-menu > li.submenu');
  await tab.click('#context-menu li[data-command="318"]');
  await tab.waitForNoRequest();
  await tab.waitFor(`${stateOf} === '签章失效'`, 'the seal invalid on the page');
  await tab.waitFor(`document.querySelector('#page-images img.page')?.naturalWidth > 0`, 'the pages', 240000);
  await tab.screenshot('invalid');

  // SIGTERM ends the session as closing the page does: the finding is saved.
  const ended = await ui.end(30000, 'SIGTERM');
  assert.equal(ended.code, 0, ui.err);
  const verify = home.run(['verify', doc], 1);
  assert.match(verify.stdout, /invalid/);
});
