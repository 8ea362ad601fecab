// A scripted shell bridge for browser tests. The test sets window.__fakeBridgeScript first:
// { replies: { [command]: value }, rejections: { [command]: failure } }. Every call is recorded in
// window.__fakeBridge.calls; every window.show() records what the page had rendered by then.
(() => {
  const script = window.__fakeBridgeScript || {};
  const replies = script.replies || {};
  const rejections = script.rejections || {};
  const record = { calls: [], shows: [] };
  window.__fakeBridge = record;

  const answer = (command) =>
    Object.prototype.hasOwnProperty.call(rejections, command)
      ? Promise.reject(rejections[command])
      : Promise.resolve(Object.prototype.hasOwnProperty.call(replies, command) ? replies[command] : null);
  const windowCall = (name) => () => {
    record.calls.push({ window: name });
    return Promise.resolve();
  };

  window.__zorvShell = {
    invoke(command, args) {
      record.calls.push({ command, args: args === undefined ? null : args });
      return answer(command);
    },
    invokeRaw(command, body, headers) {
      record.calls.push({ command, raw: true, headers: headers || null });
      return answer(command);
    },
    invokeBytes(command, args) {
      record.calls.push({ command, args: args === undefined ? null : args, bytes: true });
      return answer(command).then(() => new ArrayBuffer(0));
    },
    listen() {
      return () => {};
    },
    window: {
      show() {
        const root = document.getElementById("root");
        record.shows.push(root ? root.innerText : null);
        return Promise.resolve();
      },
      minimize: windowCall("minimize"),
      toggleMaximize: windowCall("toggleMaximize"),
      close: windowCall("close"),
      startDragging: windowCall("startDragging"),
      isMaximized: () => Promise.resolve(false),
      isFocused: () => Promise.resolve(true),
      onStateChanged: () => () => {},
    },
  };
})();
