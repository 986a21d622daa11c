// A scriptable stand-in for the desktop program's side of the command channel, for the end-to-end tests only:
// the tests inject it before the page runs (never shipped). It provides `window.__TAVIK_IPC__` in the shape the
// desktop program injects, records every call, and lets the test change replies and send events through
// `window.__TAVIK_FAKE__`. Its configuration comes from `window.__TAVIK_FAKE_CONFIG__`.
(() => {
  const config = window.__TAVIK_FAKE_CONFIG__ || {};
  // configure is answered as the desktop program answers it, unless a test says otherwise.
  const replies = new Map(Object.entries({ configure: { result: null }, ...(config.replies || {}) }));
  const listeners = new Map();
  const calls = [];
  const windowCalls = [];
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  const fileDragHandlers = new Set();
  const windowFunction = (name, result) => () => {
    windowCalls.push(name);
    return Promise.resolve(result);
  };

  window.__TAVIK_IPC__ = Object.freeze({
    label: config.label || "workspace",
    // How the desktop program says this machine draws WebGL, when the test says it.
    ...(config.graphics ? { graphics: config.graphics } : {}),
    invoke(command, args) {
      calls.push({ command, args: copy(args) });
      // A script injected after this one may take commands over (see shared_store.js).
      const handler = (window.__TAVIK_FAKE_HANDLERS__ || {})[command];
      if (handler) return handler(copy(args));
      const reply = replies.get(command);
      if (!reply) return Promise.reject(`Command ${command} not allowed by ACL`);
      // Replies arrive later, like those of the real channel.
      return new Promise((resolve, reject) =>
        setTimeout(() => ("error" in reply ? reject(copy(reply.error)) : resolve(copy(reply.result))), 0),
      );
    },
    listen(event, handler) {
      const set = listeners.get(event) || new Set();
      set.add(handler);
      listeners.set(event, set);
      return Promise.resolve(() => set.delete(handler));
    },
    window: Object.freeze({
      close: windowFunction("close"),
      minimize: windowFunction("minimize"),
      toggleMaximize: windowFunction("toggleMaximize"),
      isVisible: windowFunction("isVisible", true),
      isMaximized: windowFunction("isMaximized", false),
      startDragging: windowFunction("startDragging"),
      drawn: windowFunction("drawn"),
      onFileDrag(handler) {
        fileDragHandlers.add(handler);
        return () => fileDragHandlers.delete(handler);
      },
    }),
  });

  window.__TAVIK_FAKE__ = {
    calls,
    windowCalls,
    setReply(command, reply) {
      replies.set(command, reply);
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) || []) handler(copy(payload));
    },
    // The window's notice of files from another program dragged over it.
    fileDrag(over) {
      for (const handler of fileDragHandlers) handler(over);
    },
    listenerCount(event) {
      return (listeners.get(event) || new Set()).size;
    },
  };
})();
