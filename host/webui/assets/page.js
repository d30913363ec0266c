'use strict';
// The page of veqseal ui. It shows what the word processor publishes (pages, seals, the
// request the system waits on) and sends back the person's acts: events on seals, answers to
// requests. Every dialog is drawn from its description; nothing here knows a dialog by id.
(function () {
  const token = new URLSearchParams(location.search).get('t') || '';
  const $ = (id) => document.getElementById(id);
  const IDCANCEL = 2;
  let version = 0;
  let shownRequest = 0;
  let pagesKey = '';
  let pagePlaces = {}; // where the shown pages have the inline seals: control part -> place
  let lastView = null;
  let stopped = false;
  let menuPoint = { x: 0, y: 0 };

  function api(path, params) {
    const query = new URLSearchParams(Object.assign({ t: token }, params || {}));
    return path + '?' + query.toString();
  }
  function post(path, body) {
    return fetch(api(path), { method: 'POST', body: JSON.stringify(body) });
  }
  function el(tag, props, children) {
    const node = document.createElement(tag);
    Object.assign(node, props || {});
    for (const child of children || []) node.append(child);
    return node;
  }
  // "&Open" shows as "Open"; "&&" is one '&'.
  function plain(text) {
    return String(text || '').replace(/&(&?)/g, (m, twice) => (twice ? '&' : ''));
  }

  // --- the document ------------------------------------------------------------------------
  function showPages(pages) {
    const holder = $('page-images');
    const key = pages && pages.ready && !pages.error ? pages.key : '';
    if (key && key === pagesKey) return;
    if (!key && pagesKey && holder.childElementCount) {
      if (!pages || !pages.error) return; // keep the old pages while the new ones are laid out
    }
    holder.replaceChildren();
    pagesKey = key;
    pagePlaces = (key && pages.places) || {};
    if (!key) {
      const text = pages && pages.error ? pages.error : 'Laying out the pages...';
      holder.append(el('div', { className: 'blank-page', textContent: text }));
      return;
    }
    for (let n = 1; n <= pages.count; ++n) {
      const page = el('img', { className: 'page', alt: 'page ' + n, src: api('/api/page', { key, n }) });
      const size = (pages.sizes || [])[n - 1];
      if (size && size[0] > 0) Object.assign(page, { width: size[0], height: size[1] });
      holder.append(page);
    }
  }

  // Where a seal stands on the sheet: an inline seal where the laid-out pages have it, any
  // other (and an inline one the pages do not show) where the word processor puts it.
  function sealPlace(seal) {
    const place = !seal.floating && pagePlaces[seal.part];
    const page = place && $('page-images').children[place.page - 1];
    if (!page || page.tagName !== 'IMG') return { x: seal.x, y: seal.y, page: 0 };
    return { x: page.offsetLeft + place.x, y: page.offsetTop + place.y, page: place.page };
  }

  function showSeals(doc) {
    $('doc-name').textContent = doc.name || '';
    document.title = (doc.name || 'veqseal') + ' - veqseal';
    const layer = $('seal-layer');
    const list = document.querySelector('#seal-list tbody');
    layer.replaceChildren();
    list.replaceChildren();
    for (const seal of doc.seals || []) {
      const box = el('div', { className: 'seal' });
      box.dataset.seal = seal.index;
      box.dataset.state = seal.state || '';
      box.dataset.tooltip = seal.tooltip || '';
      const at = sealPlace(seal);
      box.dataset.page = at.page;
      Object.assign(box.style, { left: at.x + 'px', top: at.y + 'px', width: seal.width + 'px', height: seal.height + 'px' });
      if (seal.picture) box.append(el('img', { alt: 'seal ' + (seal.index + 1), src: api('/api/seal', { n: seal.index, v: seal.picture }) }));
      wireSeal(box, seal);
      layer.append(box);
      const row = el('tr', { className: seal.invalid ? 'invalid' : '' }, [
        el('td', { textContent: String(seal.index + 1) }),
        el('td', { className: 'state', textContent: seal.state || '?' }),
        el('td', { textContent: seal.signer || '' }),
      ]);
      row.dataset.seal = seal.index;
      row.dataset.stateCode = seal.state_code;
      list.append(row);
    }
  }

  function wireSeal(box, seal) {
    box.addEventListener('mouseenter', (e) => showTooltip(seal, e));
    box.addEventListener('mousemove', (e) => moveTooltip(e));
    box.addEventListener('mouseleave', hideTooltip);
    box.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      hideTooltip();
      menuPoint = { x: e.clientX, y: e.clientY };
      post('/api/event', { type: 'menu', seal: seal.index, x: Math.round(e.offsetX), y: Math.round(e.offsetY) });
    });
    box.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      hideTooltip();
      const start = { x: e.clientX, y: e.clientY };
      let dragging = false;
      const move = (m) => {
        const dx = m.clientX - start.x, dy = m.clientY - start.y;
        if (!dragging && Math.abs(dx) + Math.abs(dy) > 4) { dragging = true; box.classList.add('dragging'); }
        if (dragging) box.style.transform = 'translate(' + dx + 'px,' + dy + 'px)';
      };
      const up = (u) => {
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', up);
        const dx = Math.round(u.clientX - start.x), dy = Math.round(u.clientY - start.y);
        if (dragging) post('/api/event', { type: 'drag', seal: seal.index, dx, dy });
        else post('/api/event', { type: 'click', seal: seal.index });
      };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up);
    });
  }

  function showTooltip(seal, e) {
    if (!seal.tooltip) return;
    const tip = $('tooltip');
    tip.textContent = seal.tooltip;
    tip.style.color = seal.tooltip_colour || '#000';
    tip.hidden = false;
    moveTooltip(e);
  }
  function moveTooltip(e) {
    const tip = $('tooltip');
    tip.style.left = e.clientX + 14 + 'px';
    tip.style.top = e.clientY + 18 + 'px';
  }
  function hideTooltip() { $('tooltip').hidden = true; }

  function showProgress(progress) {
    const holder = $('progress');
    holder.hidden = !progress;
    if (!progress) return;
    $('progress-text').textContent = progress.text || '';
    $('progress-fill').style.width = Math.max(0, Math.min(100, progress.position || 0)) + '%';
  }

  // --- requests ----------------------------------------------------------------------------
  function answer(request, body) {
    body.id = request.id;
    const modal = $('modal');
    modal.querySelectorAll('button, input, select, textarea').forEach((n) => (n.disabled = true));
    return post('/api/answer', body);
  }

  function showRequest(request) {
    const modal = $('modal');
    if (!request) {
      shownRequest = 0;
      modal.hidden = true;
      modal.replaceChildren();
      return;
    }
    if (request.id === shownRequest) return;
    hideTooltip();
    const focused = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.id : undefined;
    shownRequest = request.id;
    modal.replaceChildren();
    modal.className = '';
    modal.hidden = false;
    const draw = { message_box: messageBox, menu: menu, open_file: openFile, drag: drag, dialog: dialog }[request.kind];
    if (draw) draw(request, modal);
    if (focused !== undefined) {
      const again = modal.querySelector('[data-id="' + focused + '"]');
      if (again && again.focus) again.focus();
    }
  }

  function windowFrame(caption, onClose) {
    const close = el('button', { className: 'close', textContent: '\u2715', title: 'Close' });
    close.addEventListener('click', onClose);
    const frame = el('div', { className: 'window' }, [el('div', { className: 'caption' }, [el('span', { textContent: caption }), close])]);
    return frame;
  }

  function messageBox(request, modal) {
    const cancel = request.choices.find((c) => c.result === IDCANCEL) || request.choices[request.choices.length - 1];
    const frame = windowFrame(request.caption, () => answer(request, { result: cancel.result }));
    frame.classList.add('message-box');
    const icons = { error: 'X', warning: '!', question: '?', information: 'i' };
    const buttons = request.choices.map((choice) => {
      const button = el('button', { textContent: choice.name });
      button.dataset.result = choice.result;
      button.addEventListener('click', () => answer(request, { result: choice.result }));
      return button;
    });
    frame.append(el('div', { className: 'box' }, [
      el('div', { className: 'text' }, [el('span', { className: 'icon ' + request.icon, textContent: icons[request.icon] || '', hidden: !icons[request.icon] }), el('span', { className: 'message', textContent: request.text })]),
      el('div', { className: 'buttons' }, buttons),
    ]));
    modal.append(frame);
  }

  function menuList(request, items) {
    const list = el('ul', { className: 'menu' });
    for (const item of items) {
      if (item.separator) { list.append(el('li', { className: 'separator' })); continue; }
      const entry = el('li', { textContent: plain(item.text) });
      entry.dataset.command = item.id;
      if (item.submenu && item.submenu.length) {
        entry.className = 'submenu';
        entry.append(menuList(request, item.submenu));
      } else if (!item.enabled) {
        entry.className = 'grayed';
        entry.setAttribute('aria-disabled', 'true');
      } else {
        entry.addEventListener('click', (e) => { e.stopPropagation(); answer(request, { command: item.id }); });
      }
      if (item.checked) entry.textContent = '\u2713 ' + entry.textContent;
      list.append(entry);
    }
    return list;
  }

  function menu(request, modal) {
    modal.className = 'menu-only';
    const list = menuList(request, request.items);
    list.id = 'context-menu';
    list.style.left = menuPoint.x + 'px';
    list.style.top = menuPoint.y + 'px';
    modal.append(list);
    modal.addEventListener('mousedown', (e) => { if (e.target === modal) answer(request, { command: 0 }); }, { once: true });
    modal.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  function openFile(request, modal) {
    const frame = windowFrame('Open', () => answer(request, { path: '' }));
    frame.classList.add('open-file');
    const folder = el('input', { className: 'folder' });
    const up = el('button', { textContent: 'Up' });
    const list = el('ul', { className: 'entries' });
    const filter = el('select', { className: 'filter' });
    const filters = request.filters.length ? request.filters : [{ label: '*.*', patterns: ['*.*'] }];
    filters.forEach((f, i) => filter.append(el('option', { value: String(i), textContent: f.label })));
    const name = el('input', { className: 'file-name', value: request.default_name || '' });
    const open = el('button', { className: 'open', textContent: 'Open' });
    const cancel = el('button', { className: 'cancel', textContent: 'Cancel' });
    let here = '';
    let parent = '';
    async function go(where) {
      const patterns = filters[Number(filter.value) || 0].patterns.join(';');
      const listing = await (await fetch(api('/api/files', { folder: where, patterns }))).json();
      if (listing.error) { list.replaceChildren(el('li', { textContent: listing.error })); return; }
      here = listing.folder; parent = listing.parent; folder.value = here;
      list.replaceChildren();
      for (const entry of listing.entries) {
        const item = el('li', { className: entry.folder ? 'folder' : 'file', textContent: entry.name });
        item.dataset.path = entry.path;
        item.addEventListener('click', () => {
          if (entry.folder) { go(entry.path); return; }
          list.querySelectorAll('.selected').forEach((n) => n.classList.remove('selected'));
          item.classList.add('selected');
          name.value = entry.name;
        });
        item.addEventListener('dblclick', () => { if (!entry.folder) answer(request, { path: entry.path }); });
        list.append(item);
      }
    }
    function chosen() {
      const value = name.value.trim();
      if (!value) return '';
      return value.startsWith('/') ? value : here.replace(/\/$/, '') + '/' + value;
    }
    folder.addEventListener('change', () => go(folder.value));
    up.addEventListener('click', () => go(parent));
    filter.addEventListener('change', () => go(here));
    open.addEventListener('click', () => { const path = chosen(); if (path) answer(request, { path }); });
    cancel.addEventListener('click', () => answer(request, { path: '' }));
    frame.append(el('div', { className: 'box files' }, [
      el('div', { className: 'where' }, [folder, up]),
      list,
      el('div', { className: 'name' }, [el('span', { textContent: 'File name:' }), name, filter]),
      el('div', { className: 'buttons' }, [open, cancel]),
    ]));
    modal.append(frame);
    go('');
  }

  function drag(request, modal) {
    const frame = windowFrame('Move ' + request.title, () => answer(request, { cancel: true }));
    const dx = el('input', { type: 'number', className: 'dx', value: '0' });
    const dy = el('input', { type: 'number', className: 'dy', value: '0' });
    const ok = el('button', { textContent: 'OK' });
    ok.addEventListener('click', () => answer(request, { dx: Number(dx.value) || 0, dy: Number(dy.value) || 0 }));
    const cancel = el('button', { textContent: 'Cancel' });
    cancel.addEventListener('click', () => answer(request, { cancel: true }));
    frame.append(el('div', { className: 'box' }, [
      el('div', { className: 'text', textContent: 'Drop the window this far (pixels):' }),
      el('div', { className: 'text' }, ['x ', dx, ' y ', dy]),
      el('div', { className: 'buttons' }, [ok, cancel]),
    ]));
    modal.append(frame);
  }

  // A dialog from its description: the picture our drawing layer made of it underneath, and
  // each control as a live element at its place, of its kind.
  function dialog(request, modal) {
    const pending = new Map(); // edits typed but not sent yet: control id -> text
    const send = (actions) => {
      const all = [];
      for (const [control, text] of pending) all.push({ kind: 'set_text', control, text });
      pending.clear();
      answer(request, { actions: all.concat(actions) });
    };
    // The close box is the dialog's Cancel, or its only way out when it has no Cancel.
    const has = (id) => request.controls.some((c) => c.id === id);
    const closer = has(IDCANCEL) ? IDCANCEL : 1;
    const frame = windowFrame(request.caption, () => send([{ kind: 'press', control: closer }]));
    frame.classList.add('dialog');
    frame.dataset.dialog = request.dialog;
    const client = el('div', { className: 'client' });
    Object.assign(client.style, {
      width: request.width + 'px', height: request.height + 'px',
      backgroundImage: 'url("' + api('/api/picture', { id: request.id }) + '")',
      backgroundPosition: -request.picture_offset[0] + 'px ' + -request.picture_offset[1] + 'px',
    });
    // A property sheet's tabs: live ones laid over the band where the picture has them drawn,
    // so they show once and answer clicks.
    if (request.pages && request.pages.length) {
      const tabs = el('div', { className: 'tabs' });
      if (request.tab_band > 0) tabs.style.height = request.tab_band + 'px';
      for (const page of request.pages) {
        const tab = el('button', { textContent: plain(page.caption), className: page.dialog === request.dialog ? 'active' : '' });
        tab.dataset.page = page.dialog;
        tab.addEventListener('click', () => { if (page.dialog !== request.dialog) send([{ kind: 'page', value: page.dialog }]); });
        tabs.append(tab);
      }
      client.append(tabs);
    }
    for (const control of request.controls) {
      const node = controlNode(control, send, pending);
      if (!node) continue;
      node.classList.add('ctl');
      node.dataset.id = control.id;
      node.dataset.kind = control.kind;
      node.dataset.class = control.class;
      if (control.x === undefined) continue;
      // A combo box's height in its template includes its drop-down list; closed it is one line.
      const closed = control.kind === 'combo box' || control.kind === 'drop-down list';
      const height = closed ? Math.min(control.cy, 22) : control.cy;
      Object.assign(node.style, { left: control.x + 'px', top: control.y + 'px', width: control.cx + 'px', height: height + 'px' });
      if (!control.visible) node.hidden = true;
      client.append(node);
    }
    frame.append(client);
    modal.append(frame);
  }

  function controlNode(c, send, pending) {
    const disabled = !c.enabled;
    switch (c.kind) {
      case 'push button': {
        const node = el('button', { className: 'pushbutton' + (c.default ? ' default' : ''), textContent: plain(c.text), disabled });
        node.addEventListener('click', () => send([{ kind: 'press', control: c.id }]));
        return node;
      }
      case 'bitmap button': {
        const node = el('div', { className: 'bitmap' + (disabled ? ' disabled' : ''), title: plain(c.text) });
        node.setAttribute('role', 'button');
        if (!disabled) node.addEventListener('click', () => send([{ kind: 'press', control: c.id }]));
        return node;
      }
      case 'check box':
      case 'radio button': {
        const input = el('input', { type: c.kind === 'check box' ? 'checkbox' : 'radio', checked: c.check === 1, disabled });
        input.addEventListener('click', (e) => {
          e.preventDefault();
          send([{ kind: 'check', control: c.id, value: c.kind === 'radio button' ? 1 : (c.check === 1 ? 0 : 1) }]);
        });
        const node = el('label', { className: 'check' }, [input, el('span', { textContent: plain(c.text) })]);
        node.dataset.checked = c.check;
        return node;
      }
      case 'group box':
        return el('div', { className: 'groupbox' }, [el('span', { textContent: plain(c.text) })]);
      case 'edit':
      case 'masked edit':
      case 'read-only edit': {
        const multi = c.cy > 30;
        const node = el(multi ? 'textarea' : 'input', { disabled });
        if (!multi) node.type = c.kind === 'masked edit' ? 'password' : 'text';
        node.value = c.kind === 'masked edit' ? '' : c.text;
        if (c.kind === 'masked edit' && c.text) node.placeholder = '\u2022\u2022\u2022';
        node.readOnly = c.kind === 'read-only edit';
        node.addEventListener('input', () => pending.set(c.id, node.value));
        node.addEventListener('change', () => { if (pending.has(c.id)) send([]); });
        return node;
      }
      case 'combo box': {
        const listId = 'items-' + c.id;
        const node = el('input', { value: c.text, disabled });
        node.setAttribute('list', listId);
        const list = el('datalist', { id: listId });
        c.items.forEach((item) => list.append(el('option', { value: item })));
        node.addEventListener('change', () => {
          const index = c.items.indexOf(node.value);
          if (index >= 0) send([{ kind: 'select', control: c.id, value: index }]);
          else send([{ kind: 'set_text', control: c.id, text: node.value }]);
        });
        const holder = el('span', {}, [node, list]);
        node.style.width = '100%';
        node.style.height = '100%';
        holder.dataset.items = JSON.stringify(c.items);
        return holder;
      }
      case 'drop-down list':
      case 'list box':
      case 'multi-select list box': {
        const node = el('select', { disabled });
        if (c.kind !== 'drop-down list') node.size = Math.max(2, Math.floor(c.cy / 16));
        node.multiple = c.kind === 'multi-select list box';
        c.items.forEach((item, i) => {
          const option = el('option', { value: String(i), textContent: item });
          option.selected = node.multiple ? c.selection.includes(i) : i === c.selected;
          node.append(option);
        });
        if (!node.multiple && c.selected < 0) node.selectedIndex = -1;
        node.addEventListener('change', () => {
          if (node.multiple) send([{ kind: 'multi_select', control: c.id, values: [...node.selectedOptions].map((o) => Number(o.value)) }]);
          else send([{ kind: 'select', control: c.id, value: node.selectedIndex }]);
        });
        return node;
      }
      case 'text':
        return el('div', { className: 'text' + (disabled ? ' disabled' : ''), textContent: plain(c.text) });
      default:
        // Pictures, previews, progress bars: the drawing underneath shows them.
        return el('div', { className: 'drawn', title: plain(c.text) });
    }
  }

  // --- the loop ----------------------------------------------------------------------------
  function show(view) {
    lastView = view;
    showPages(view.pages);
    showSeals(view.document || {});
    showProgress(view.progress);
    $('notice').textContent = view.notice || '';
    showRequest(view.request);
    if (view.stopping) {
      stopped = true;
      $('session-state').textContent = 'The session has ended; the document was saved if it changed.';
      $('modal').hidden = true;
    }
  }

  async function poll() {
    while (!stopped) {
      try {
        const response = await fetch(api('/api/poll', { since: version }));
        if (response.status === 403) { $('session-state').textContent = 'Access refused: the address lacks this session\'s token.'; return; }
        const view = await response.json();
        if (view.version !== version) { version = view.version; show(view); }
      } catch (e) {
        $('session-state').textContent = 'The session is not answering.';
        await new Promise((r) => setTimeout(r, 1000));
        if (lastView && lastView.stopping) return;
      }
    }
  }

  window.addEventListener('pagehide', () => {
    if (!stopped) navigator.sendBeacon(api('/api/event'), JSON.stringify({ type: 'close' }));
  });
  window.veqseal = { view: () => lastView };
  poll();
})();
