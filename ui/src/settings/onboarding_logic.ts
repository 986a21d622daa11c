// The onboarding's decisions: when it opens by itself and how its steps move.

export const ONBOARDING_STEPS = 4;

// Once after the record is loaded, in the workspace window, while the user was never introduced: in the
// desktop program, or in the browser preview when the address asks for it.
export function opensOnboarding(onboarded: boolean, desktop: boolean, search: string): boolean {
  if (onboarded) return false;
  return desktop || new URLSearchParams(search).has("onboarding");
}

export function nextStep(step: number): number {
  return Math.min(step + 1, ONBOARDING_STEPS - 1);
}
