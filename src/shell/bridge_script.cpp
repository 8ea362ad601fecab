/*
 * Supplies the JavaScript that gives a page its link to the shell. Calls go out as POST requests
 * under /__zorv/ on the page's own origin, and a reply header decides how each promise settles.
 * Events come the other way: __zorvShellDeliver takes a batch of name and payload pairs and hands
 * each payload to the handlers that listen registered under that name. Window controls use the
 * same two paths, requests for operations and an event for state changes.
 */
#include "shell/bridge_script.hpp"

namespace zorv::shell {

// The view covers a string literal, so it stays valid for the whole run and nobody frees it. The
// adjacent raw literals are joined into one text when compiled, and the script must stay valid
// JavaScript across that seam.
std::string_view bridge_script() {
    // A second run in the same window returns at once, keeping the first run's listeners. A raw
    // body of 2.5 MiB goes as parts of 1, 1 and 0.5 MiB, then an empty request marked x-zorv-end;
    // an empty body sends just that last request. The upload id is merged in after the caller's
    // headers, so it replaces one they set under that name. deliver walks a copy of the handlers,
    // so they may unsubscribe meanwhile, and rethrows their errors from a timer so the rest still
    // run.
    return R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__zorvShell')) return;
  const base = location.origin + '/__zorv/';
  const listeners = new Map();

  const settle = async (response) => {
    const kind = response.headers.get('x-zorv-reply');
    if (kind === 'bytes') return response.arrayBuffer();
    const text = await response.text();
    if (kind === 'value') return text === '' ? null : JSON.parse(text);
    if (kind === 'error') throw JSON.parse(text);
    if (kind === 'refusal') throw text;
    throw 'the shell answered ' + response.status + ' without a reply';
  };
  const post = (path, body, headers) =>
    fetch(base + path, { method: 'POST', body, headers, cache: 'no-store' }).then(settle, (error) => {
      throw String((error && error.message) || error);
    });
  const jsonBody = (args) => JSON.stringify(args === undefined || args === null ? {} : args);
  const jsonHeaders = { 'content-type': 'application/json' };

  const invoke = (command, args) => post('invoke/' + encodeURIComponent(command), jsonBody(args), jsonHeaders);
  const invokeBytes = (command, args) => invoke(command, args);
  // A Blob body never reaches a custom scheme handler, so raw bodies go in parts of
  // ArrayBuffers: first the call itself (its reply settles the promise), then each part, sent
  // when the shell asks for more.
  const partSize = 1 << 20;
  const uploadId = () =>
    crypto.randomUUID ? crypto.randomUUID() : Date.now().toString(36) + Math.random().toString(36).slice(2);
  const sendParts = async (id, blob) => {
    try {
      for (let offset = 0; offset < blob.size; offset += partSize) {
        const part = await blob.slice(offset, offset + partSize).arrayBuffer();
        const answer = await fetch(base + 'body/' + id, { method: 'POST', body: part, cache: 'no-store' });
        if ((await answer.text()) !== 'more') return;
      }
      await fetch(base + 'body/' + id, { method: 'POST', headers: { 'x-zorv-end': '1' }, cache: 'no-store' });
    } catch (error) {
      // The call's own reply tells the page what happened.
    }
  };
  const invokeRaw = (command, body, headers) => {
    const blob = body instanceof Blob ? body : new Blob([body]);
    const id = uploadId();
    const all = Object.assign({}, headers || {}, { 'x-zorv-upload': id });
    const reply = post('raw/' + encodeURIComponent(command), '', all);
    sendParts(id, blob);
    return reply;
  };

  const listen = (event, handler) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = { handler };
    set.add(entry);
    return () => { set.delete(entry); };
  };
  const deliver = (batch) => {
    for (const [name, payload] of batch) {
      const set = listeners.get(name);
      if (!set) continue;
      for (const entry of Array.from(set)) {
        try { entry.handler(payload); } catch (error) { setTimeout(() => { throw error; }); }
      }
    }
  };

  const control = (operation) => post('window/' + operation, '{}', jsonHeaders);
  const done = (promise) => promise.then(() => undefined);
  const windowControls = Object.freeze({
    show: () => done(control('show')),
    minimize: () => done(control('minimize')),
    toggleMaximize: () => done(control('toggle-maximize')),
    close: () => done(control('close')),
    startDragging: () => done(control('start-dragging')),
    isMaximized: () => control('is-maximized'),
    isFocused: () => control('is-focused'),
    onStateChanged: (handler) => listen(')JS" R"JS(zorv-shell:window-state', handler),
  });

  const api = Object.freeze({ invoke, invokeRaw, invokeBytes, listen, window: windowControls });
  Object.defineProperty(window, '__zorvShell', { value: api, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__zorvShellDeliver', { value: deliver, enumerable: false, configurable: false, writable: false });
})();
)JS";
}

}  // namespace zorv::shell
