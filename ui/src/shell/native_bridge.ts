// The page's end of the desktop program's command channel.
//
// Before any script of the page runs, the desktop program injects a small script that defines the global
// object `window.__TAVIK_IPC__` with exactly this shape. Its presence is the page marker: a page that has it
// runs inside the desktop program, one without it is the browser preview.
//
//   window.__TAVIK_IPC__ = {
//     invoke(command: string, args: object): Promise<unknown>,
//         // resolves with the command's JSON reply; rejects with the error value unchanged: the error record
//         // {code, message} of our commands, or a text for a call the channel itself refuses (unknown
//         // command, not permitted to this window).
//     listen(event: string, handler: (payload: unknown) => void): Promise<() => void>,
//         // calls the handler with the payload alone, for events sent to this window or to all windows;
//         // resolves once registered, with the function that removes the listener.
//     window: {                       // the calling window itself
//       close(): Promise<void>,       // the program only hides the window
//       minimize(): Promise<void>,
//       toggleMaximize(): Promise<void>,
//       isVisible(): Promise<boolean>,
//       isMaximized(): Promise<boolean>,
//       startDragging(): Promise<void>,
//       drawn(): Promise<void>,
//           // the page's report that what it shows is drawn whole: a window shown unseen until then is made seen
//           // (the window's own notice, not a command; it resolves at once).
//       onFileDrag(handler: (over: boolean) => void): () => void,
//           // the window's notice that files from another program are dragged over it (true) or are no
//           // longer (false); returns the function that stops listening.
//     },
//     label: "bar" | "workspace",     // the window the page runs in
//     graphics: "software" | "hardware",
//         // how this machine draws WebGL: "software" where only a software rasteriser can.
//   };
//
// The desktop program also tells the page of every press on its view as the view takes it, ahead of the press
// itself: the window then hears "tavik:press-coming" with the press's time on the page's clock and its place in
// the viewport (`PRESS_COMING` in early_keys.ts, which takes keys that overtake the press).
//
// The page never emits events of its own, so the channel offers no way to.

export type WindowLabel = "bar" | "workspace";

export interface NativeWindowControls {
  close(): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isVisible(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  startDragging(): Promise<void>;
  drawn?(): Promise<void>;
  onFileDrag?(handler: (over: boolean) => void): () => void;
}

export interface NativeBridge {
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  readonly window: NativeWindowControls;
  readonly label: WindowLabel;
  readonly graphics?: "software" | "hardware";
}

// The error record of every failed command of ours.
export interface NativeError {
  code: string;
  message: string;
}

declare global {
  interface Window {
    __TAVIK_IPC__?: NativeBridge;
  }
}

export function findNativeBridge(scope: object = globalThis): NativeBridge | undefined {
  const bridge = (scope as { __TAVIK_IPC__?: unknown }).__TAVIK_IPC__;
  return typeof bridge === "object" && bridge !== null ? (bridge as NativeBridge) : undefined;
}
