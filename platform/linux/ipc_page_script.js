// The page side of Tavik's command channel, injected into our own pages before they run.
// Commands travel as POST requests to ipc://localhost/<command> with the JSON arguments as body; the answer
// is the JSON reply (status 200) or the JSON error value (any other status). Events arrive through
// __deliver, which the native side calls with the event name and the payload's JSON text as arguments.
(() => {
  "use strict";
  if (window.__TAVIK_IPC__) return;
  const label = new URLSearchParams(window.location.search).get("window") === "bar" ? "bar" : "workspace";
  // How this machine draws WebGL: "software" where only a software rasteriser can (the native side fills it in).
  const graphics = "TAVIK_GRAPHICS" === "software" ? "software" : "hardware";
  const listeners = new Map();  // event name -> Set of handlers
  // A failure the native side reports before the page listens for it (at start-up) waits for the first
  // listener instead of being lost; at most a few are kept.
  const KEPT_UNTIL_LISTENED = "tavik:native-error";
  const FILE_DRAG_NOTICE = "window:file-drag";
  const kept = [];

  const invoke = (command, args) =>
    fetch("ipc://localhost/" + encodeURIComponent(command), {
      method: "POST",
      // text/plain keeps the request simple (no preflight); the body is JSON all the same.
      headers: { "Content-Type": "text/plain;charset=UTF-8" },
      body: JSON.stringify(args === undefined ? {} : args),
    }).then(async (response) => {
      const text = await response.text();
      const value = text.length > 0 ? JSON.parse(text) : null;
      if (response.ok) return value;
      throw value;
    });

  // The handler takes every event from the call on, not only once the native side has answered: an event sent
  // meanwhile (another window's save right after this page loaded the store) would reach no handler, and the page
  // would never hear of it. A refused registration takes the handler away again.
  const listen = async (event, handler) => {
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      listeners.set(event, handlers);
    }
    const entry = (payload) => handler(payload);
    handlers.add(entry);
    if (event === KEPT_UNTIL_LISTENED) {
      for (const payloadJson of kept.splice(0)) deliver(event, payloadJson);
    }
    try {
      await invoke("plugin:event|listen", { event });
    } catch (error) {
      handlers.delete(entry);
      throw error;
    }
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      handlers.delete(entry);
      invoke("plugin:event|unlisten", { event }).catch(() => {});
    };
  };

  const deliver = (event, payloadJson) => {
    const handlers = listeners.get(event);
    if (!handlers || handlers.size === 0) {
      if (event === KEPT_UNTIL_LISTENED && kept.length < 8) kept.push(payloadJson);
      return;
    }
    const payload = JSON.parse(payloadJson);
    for (const handler of Array.from(handlers)) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  const windowCommand = (name) => () => invoke("plugin:window|" + name, {});
  // The window's own notice that files from another program are dragged over it (true) or no longer (false).
  const onFileDrag = (handler) => {
    let handlers = listeners.get(FILE_DRAG_NOTICE);
    if (!handlers) {
      handlers = new Set();
      listeners.set(FILE_DRAG_NOTICE, handlers);
    }
    const entry = (over) => handler(over === true);
    handlers.add(entry);
    return () => handlers.delete(entry);
  };
  // The page's report that what it shows is drawn whole: its window, shown unseen until then, is made seen. Not a
  // command: the window's own notice, which asks for nothing and answers nothing.
  const drawn = () => {
    window.webkit?.messageHandlers?.tavikDrawn?.postMessage(null);
    return Promise.resolve();
  };
  // The native side's notice of a press on the view, sent as the view takes it and so ahead of the press itself
  // (and of every key typed after it): the press's time on the wall clock, in milliseconds, and its place in the
  // viewport. The page hears of it as "tavik:press-coming" on the window, with the time on its own clock.
  const press = (wallTime, x, y) => {
    const detail = { timeStamp: wallTime - performance.timeOrigin, x, y };
    window.dispatchEvent(new CustomEvent("tavik:press-coming", { detail }));
  };
  Object.defineProperty(window, "__TAVIK_IPC__", {
    value: Object.freeze({
      label,
      graphics,
      invoke,
      listen,
      window: Object.freeze({
        close: windowCommand("close"),
        minimize: windowCommand("minimize"),
        toggleMaximize: windowCommand("toggle_maximize"),
        isMaximized: windowCommand("is_maximized"),
        isVisible: windowCommand("is_visible"),
        startDragging: windowCommand("start_dragging"),
        drawn,
        onFileDrag,
      }),
      __deliver: deliver,
      __press: press,
    }),
    writable: false,
    configurable: false,
  });
})();
