// Runs the scenario named in the address and reports what it saw through the "report" command.
const shell = window.__zorvShell;
const params = new URLSearchParams(location.search);
const scenario = params.get('scenario') || 'idle';

const report = (value) => shell.invoke('report', value);
const finish = (code = 0) => shell.invoke('finish', { code });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (condition, ms = 10000) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await condition()) return true;
    await sleep(20);
  }
  return false;
};
// How a promise settled, in a form the tests compare with their table.
const outcome = (promise) =>
  promise.then(
    (value) => ({ outcome: 'resolved', value }),
    (error) => ({ outcome: 'rejected', type: typeof error, value: error }),
  );

const scenarios = {
  async idle() {
    await shell.window.show();
    await report({ name: 'idle' });
  },

  async invoke() {
    const cases = {
      echo: () => shell.invoke('echo', { a: 1, text: 'héllo "quoted" </script>\u2028', list: [true, null] }),
      noArgs: () => shell.invoke('echo'),
      appError: () => shell.invoke('fail', { detail: 'why' }),
      appErrorNoDetail: () => shell.invoke('fail'),
      missingArgument: () => shell.invoke('need_text', {}),
      wrongType: () => shell.invoke('need_text', { text: 5 }),
      unknownCommand: () => shell.invoke('no_such_command', {}),
      dropped: () => shell.invoke('drop', {}),
      handlerThrows: () => shell.invoke('handler_throws', {}),
      handlerThrowsValue: () => shell.invoke('handler_throws_value', {}),
      thrown: () => shell.invoke('throw', {}),
      rawToJsonCommand: () => shell.invokeRaw('echo', new Uint8Array([1, 2, 3])),
    };
    for (const [name, run] of Object.entries(cases)) await report({ name, ...(await outcome(run())) });

    const many = await Promise.all(Array.from({ length: 40 }, (_, i) => shell.invoke('slow_echo', { i })));
    await report({ name: 'concurrent', outcome: 'resolved', value: many.every((reply, i) => reply.i === i) });

    const bytes = await shell.invokeBytes('bytes', { size: 300000 });
    const view = new Uint8Array(bytes);
    const intact = bytes instanceof ArrayBuffer && view.length === 300000 && view.every((b, i) => b === i % 251);
    await report({ name: 'bytes', outcome: 'resolved', value: intact });
    await finish(0);
  },

  async raw() {
    const limit = Number(params.get('limit'));
    const body = (size) => {
      const data = new Uint8Array(size);
      for (let i = 0; i < size; i++) data[i] = (i * 7) % 256;
      return data;
    };
    const cases = {
      atLimit: () => shell.invokeRaw('upload', body(limit), { 'x-name': encodeURIComponent('été.zip') }),
      overLimit: () => shell.invokeRaw('upload', body(limit + 1)),
      farOverLimit: () => shell.invokeRaw('upload', new Blob([body(limit * 8)])),
      empty: () => shell.invokeRaw('upload', new ArrayBuffer(0)),
      blob: () => shell.invokeRaw('upload', new Blob([body(1000), body(24)])),
      jsonToRawCommand: () => shell.invoke('upload', {}),
      // The bridge's own protocol, with the first part sent well before its call.
      partBeforeCall: async () => {
        const base = location.origin + '/__zorv/';
        const id = 'early-part';
        const part = fetch(base + 'body/' + id, { method: 'POST', body: body(1000) }).then((r) => r.text());
        await sleep(300);
        const reply = fetch(base + 'raw/upload', { method: 'POST', body: '', headers: { 'x-zorv-upload': id } });
        const answer = await part;
        await fetch(base + 'body/' + id, { method: 'POST', headers: { 'x-zorv-end': '1' } });
        const value = JSON.parse(await (await reply).text());
        return { answer, size: value.size };
      },
    };
    const only = params.get('only');
    for (const [name, run] of Object.entries(cases)) {
      if (!only || only === name) await report({ name, ...(await outcome(run())) });
    }
    await finish(0);
  },

  async events() {
    let removedCalls = 0;
    const unlisten = shell.listen('tick', () => removedCalls++);
    unlisten();
    const seen = [];
    shell.listen('tick', (payload) => seen.push(payload));
    let done = null;
    shell.listen('burst-done', (payload) => (done = payload));
    const threads = Number(params.get('threads'));
    const per = Number(params.get('per'));
    await shell.invoke('burst', { threads, per });
    await until(() => done !== null, 20000);
    const lastIndex = new Map();
    let ordered = true;
    seen.forEach((event, position) => {
      if (event.seq !== position) ordered = false;
      if ((lastIndex.get(event.thread) ?? -1) !== event.index - 1) ordered = false;
      lastIndex.set(event.thread, event.index);
    });
    await report({ name: 'events', count: seen.length, total: done && done.total, ordered, removedCalls });
    await finish(0);
  },

  async csp() {
    const violations = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      violations.push(event.effectiveDirective || event.violatedDirective),
    );
    const loads = (src) =>
      new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(true);
        img.onerror = () => resolve(false);
        img.src = src;
      });
    const remoteScript = await new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = 'http://127.0.0.1:9/remote.js';
      script.onload = () => resolve('loaded');
      script.onerror = () => resolve('blocked');
      document.head.appendChild(script);
    });
    window.__inlineRan = false;
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(inline);
    const probe = document.getElementById('probe');
    probe.innerHTML = '<div id="styled" style="width: 123px">x</div>';
    const styledWidth = document.getElementById('styled').getBoundingClientRect().width;
    const pixel = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';
    const blobUrl = URL.createObjectURL(await (await fetch(pixel)).blob());
    const result = {
      name: 'csp',
      remoteScript,
      inlineScriptRan: window.__inlineRan,
      inlineStyleApplied: Math.round(styledWidth) === 123,
      remoteImage: await loads('http://127.0.0.1:9/remote.png'),
      dataImage: await loads(pixel),
      blobImage: await loads(blobUrl),
      schemeImage: await loads('zorvtest://localhost/pixel.svg'),
      schemeThrows: await loads('zorvtest://localhost/throws.svg'),
      ownAsset: (await fetch('style.css')).ok,
    };
    await sleep(100);
    result.violations = [...new Set(violations)].sort();
    await report(result);
    await finish(0);
  },

  async secondary() {
    await report({ name: 'secondary', ...(await outcome(shell.invoke('open_secondary'))) });
  },

  async navigate() {
    window.open('https://example.invalid/new-window');
    location.href = 'https://example.invalid/top';
    await sleep(300);
    location.href = 'file:///etc/hostname';
    await sleep(300);
    const frame = document.createElement('iframe');
    frame.src = 'https://example.invalid/frame';
    document.body.appendChild(frame);
    await sleep(300);
    await report({ name: 'navigate', href: location.href, bridge: typeof window.__zorvShell });
    await finish(0);
  },

  async snapshot() {
    await shell.window.show();
    await sleep(300);
    await report({ name: 'snapshot', ...(await outcome(shell.invoke('snapshot', { path: params.get('path') }))) });
    await finish(0);
  },

  async 'storage-write'() {
    localStorage.setItem('shell.test', params.get('value'));
    await report({ name: 'storage-write' });
    await finish(0);
  },

  async 'storage-read'() {
    await report({ name: 'storage-read', value: localStorage.getItem('shell.test') });
    await finish(0);
  },

  async close() {
    await shell.window.close();
    await sleep(500);
    await report({ name: 'still-open' });
    await finish(Number(params.get('code') || 0));
  },

  async window() {
    const state = () => shell.invoke('window_state');
    const op = (args) => shell.invoke('window_op', args);
    const before = await state();
    // Hidden again at once, before the page could paint: the window stays hidden.
    await op({ op: 'show_then_hide' });
    await sleep(1500);
    const stayedHidden = !(await state()).visible;
    await shell.window.show();
    const shown = await until(async () => (await state()).visible);
    await op({ op: 'set_size', width: 1100, height: 700 });
    const resized = await until(async () => {
      const now = await state();
      return now.width === 1100 && now.height === 700;
    });
    await op({ op: 'set_size', width: 300, height: 200 });
    await sleep(300);
    const clamped = await state();
    await op({ op: 'set_position', x: 40, y: 30 });
    const moved = await until(async () => {
      const now = await state();
      return now.x === 40 && now.y === 30;
    });
    const monitors = await op({ op: 'monitors' });
    await op({ op: 'hide' });
    const hidden = await until(async () => !(await state()).visible);
    await op({ op: 'show' });
    await report({
      name: 'window',
      hiddenAtStart: before.visible === false,
      stayedHidden,
      shown,
      resized,
      clamped: { width: clamped.width, height: clamped.height },
      moved,
      monitors,
      hidden,
      isMaximized: await shell.window.isMaximized(),
      isFocused: typeof (await shell.window.isFocused()),
      unknownControl: typeof shell.window.notThere,
    });
    await finish(0);
  },

  async recreate() {
    if (!localStorage.getItem('recreated')) {
      localStorage.setItem('recreated', '1');
      await shell.invoke('recreate_main');
      return;
    }
    await report({ name: 'recreated' });
    await finish(0);
  },

  async tray() {
    const items = [
      { id: 'show', label: 'Show it' },
      { id: 'quit', label: 'Quit it' },
    ];
    await report({ name: 'tray', ...(await outcome(shell.invoke('tray', { items }))) });
  },

  async progress() {
    const steps = [
      { status: 'normal', percent: 40 },
      { status: 'normal', percent: 150 },
      { status: 'indeterminate' },
      { status: 'error' },
      { status: 'none' },
    ];
    for (const step of steps) await shell.invoke('progress', step);
    await report({ name: 'progress' });
    await finish(0);
  },

  async dialog() {
    const first = await shell.invoke('dialog');
    const second = await shell.invoke('dialog');
    await report({ name: 'dialog', first, second });
    await finish(0);
  },

  async open() {
    const targets = JSON.parse(params.get('targets'));
    for (const target of targets) await report({ name: 'open ' + target, ...(await outcome(shell.invoke('open', { target }))) });
    await finish(0);
  },

  async reveal() {
    await report({ name: 'reveal', ...(await outcome(shell.invoke('reveal', { path: params.get('path') }))) });
    await finish(0);
  },
};

scenarios[scenario]().catch((error) => report({ name: 'page-error', error: String(error) }));
