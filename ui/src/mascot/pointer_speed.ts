// The pointer's speed in sizes per second: the distance between two samples less than 200 ms apart, over the
// time, divided by max(24, size), averaged half and half with the previous value.
export interface SpeedSample {
  x: number;
  y: number;
  at: number;
}

export function nextPointerSpeed(previous: number, last: SpeedSample | null, sample: SpeedSample, size: number): number {
  if (!last) return previous;
  const elapsed = sample.at - last.at;
  if (elapsed <= 0 || elapsed >= 200) return previous;
  const speed = (Math.hypot(sample.x - last.x, sample.y - last.y) / (elapsed / 1000)) / Math.max(24, size);
  return (previous + speed) / 2;
}

// The gaze of a workspace mascot that follows the pointer anywhere in the window.
export function windowGaze(pointer: { x: number; y: number }, element: DOMRect, view: { width: number; height: number }): { x: number; y: number } {
  const clamp = (value: number) => Math.min(1, Math.max(-1, value));
  const centreX = element.left + element.width / 2;
  return {
    x: clamp((pointer.x - centreX) / Math.max(240, 0.42 * view.width)),
    y: clamp((element.top + 0.38 * element.height - pointer.y) / Math.max(200, 0.42 * view.height)),
  };
}
