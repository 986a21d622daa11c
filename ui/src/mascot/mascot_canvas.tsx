import { Canvas, useFrame, useThree, type GLProps, type RootStore } from "@react-three/fiber";
import { useEffect, useLayoutEffect, useRef } from "react";

import type { MascotRuntime } from "./runtime";

// The canvas is sized from its element's layout box (offset size, so a transform on an ancestor does not resize the
// drawing); scrolling does not matter to it.
const RESIZE = { scroll: false, offsetSize: true, debounce: 0 };
// The mascot handles its pointer events itself; the fiber root casts no rays.
const NO_EVENTS = (_store: RootStore) => ({ enabled: false, priority: 0 });

// The fiber renderer keeps the state of the root it drew last (the canvas's props and children, the frame callback)
// until another root draws. So what is handed to the canvas reaches the runtime (and its model) only through a
// holder that is emptied on unmount, and the callbacks are made out here, where no closure holds the runtime.
type Held = { current: MascotRuntime | null };
const attachTo =
  (held: Held): GLProps =>
  (defaults) => {
    if (!held.current) throw new Error("the mascot is gone");
    return held.current.attach(defaults.canvas as HTMLCanvasElement);
  };
const drawWith = (held: Held) => () => held.current?.drawFrame();

// A drawn mascot inside a fiber canvas: the root draws on demand, when the runtime's frame limiter asks for a
// frame. The runtime makes the renderer (and gives it to the root, which releases it and its context when it
// unmounts); the model is mounted in the runtime's scene.
export function MascotCanvas({ runtime, hidden }: { runtime: MascotRuntime; hidden: boolean }) {
  const held = useRef<MascotRuntime | null>(runtime);
  held.current = runtime;
  useEffect(() => () => void (held.current = null), []);
  return (
    <Canvas
      frameloop="demand"
      flat
      resize={RESIZE}
      events={NO_EVENTS}
      gl={attachTo(held)}
      scene={runtime.scene.scene}
      camera={runtime.scene.camera}
      style={{ position: "absolute", inset: 0, visibility: hidden ? "hidden" : "visible" }}
    >
      <Mascot held={held} />
    </Canvas>
  );
}

function Mascot({ held }: { held: Held }) {
  const runtime = held.current;
  const invalidate = useThree((state) => state.invalidate);
  const width = useThree((state) => state.size.width);
  const height = useThree((state) => state.size.height);
  const dpr = useThree((state) => state.viewport.dpr);
  useLayoutEffect(() => runtime?.scene.fit(width, height), [runtime, width, height, dpr]);
  // Drawn by the runtime (a priority above 0: the root draws nothing by itself).
  const drawing = useRef<MascotRuntime | null>(null);
  useFrame(drawWith(drawing), 1);
  // Frees the model and the environment while the root still holds the renderer.
  useEffect(() => {
    if (!runtime) return;
    drawing.current = runtime;
    runtime.start(() => invalidate());
    return () => {
      drawing.current = null;
      runtime.dispose();
    };
  }, [runtime, invalidate]);
  return runtime ? <primitive object={runtime.scene.model.root} dispose={null} /> : null;
}
