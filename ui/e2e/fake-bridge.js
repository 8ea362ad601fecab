// A scripted shell bridge for browser tests, installed before the page's own scripts. The test sets
// window.__fakeBridgeScript first:
//   { rules: { [command]: rule | rule[] }, replies: { [command]: value }, rejections: { [command]: failure } }
// A rule is { reply: value } | { reject: {code, detail} } | { refuse: "shell text" } | { hold: true },
// each with an optional delay in ms. A list of rules is used in turn, its last rule for every further
// call. Held calls wait until the test settles them with window.__fakeBridge.settle(command, rule).
// Every call, listener and window operation goes into window.__fakeBridge.log in order; each
// window.show() also records the text the page had rendered by then.
(() => {
  const script = window.__fakeBridgeScript || {};
  const rules = {};
  for (const [command, value] of Object.entries(script.replies || {})) rules[command] = { reply: value };
  for (const [command, failure] of Object.entries(script.rejections || {})) rules[command] = { reject: failure };
  Object.assign(rules, script.rules || {});
  const used = {};
  const held = [];
  const listeners = {};
  const windowListeners = new Set();
  const record = { log: [], calls: [], shows: [], held };
  window.__fakeBridge = record;

  const ruleFor = (command) => {
    const rule = rules[command];
    if (!Array.isArray(rule)) return rule || { reply: null };
    const index = used[command] || 0;
    used[command] = index + 1;
    return rule[Math.min(index, rule.length - 1)] || { reply: null };
  };
  const outcome = (rule) => {
    if (Object.prototype.hasOwnProperty.call(rule, "reject")) return Promise.reject(rule.reject);
    if (Object.prototype.hasOwnProperty.call(rule, "refuse")) return Promise.reject(String(rule.refuse));
    return Promise.resolve(Object.prototype.hasOwnProperty.call(rule, "reply") ? rule.reply : null);
  };
  const answer = (command) => {
    const rule = ruleFor(command);
    if (rule.hold) return new Promise((resolve, reject) => held.push({ command, resolve, reject }));
    if (!rule.delay) return outcome(rule);
    return new Promise((resolve) => setTimeout(resolve, rule.delay)).then(() => outcome(rule));
  };
  const note = (entry) => {
    record.log.push(entry);
    if (entry.command) record.calls.push(entry);
  };

  record.emit = (event, payload) => {
    for (const handler of [...(listeners[event] || [])]) handler(payload === undefined ? null : payload);
  };
  record.setRule = (command, rule) => {
    rules[command] = rule;
    used[command] = 0;
  };
  /** Answers the oldest held call of a command. */
  record.settle = (command, rule) => {
    const index = held.findIndex((entry) => entry.command === command);
    if (index < 0) throw new Error(`no held call of ${command}`);
    const [entry] = held.splice(index, 1);
    outcome(rule).then(entry.resolve, entry.reject);
  };
  record.windowState = (state) => {
    windowState = { ...windowState, ...state };
    for (const handler of [...windowListeners]) handler(windowState);
  };

  let windowState = { maximized: false, focused: true };
  const windowCall = (name) => () => {
    note({ window: name });
    return Promise.resolve();
  };

  window.__zorvShell = {
    invoke(command, args) {
      note({ command, args: args === undefined ? null : args });
      return answer(command);
    },
    invokeRaw(command, body, headers) {
      note({ command, raw: true, headers: headers || null });
      return answer(command);
    },
    invokeBytes(command, args) {
      note({ command, args: args === undefined ? null : args, bytes: true });
      return answer(command).then(() => new ArrayBuffer(0));
    },
    listen(event, handler) {
      note({ listen: event });
      (listeners[event] = listeners[event] || []).push(handler);
      return () => {
        listeners[event] = (listeners[event] || []).filter((entry) => entry !== handler);
      };
    },
    window: {
      show() {
        const root = document.getElementById("root");
        record.shows.push(root ? root.innerText : null);
        note({ window: "show" });
        return Promise.resolve();
      },
      minimize: windowCall("minimize"),
      toggleMaximize: windowCall("toggleMaximize"),
      close: windowCall("close"),
      startDragging: windowCall("startDragging"),
      isMaximized: () => Promise.resolve(windowState.maximized),
      isFocused: () => Promise.resolve(windowState.focused),
      onStateChanged(handler) {
        windowListeners.add(handler);
        return () => windowListeners.delete(handler);
      },
    },
  };
})();
