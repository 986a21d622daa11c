import { createContext, useContext } from "react";

// The page's settings for every mascot below: reduced motion and the energy saver. A view's own props add to
// them (reduced motion) or override them (the energy saver).
export interface MascotPreferences {
  reducedMotion: boolean;
  energySaver: boolean;
}

export const MascotPreferencesContext = createContext<MascotPreferences>({ reducedMotion: false, energySaver: false });

export function useMascotPreferences(): MascotPreferences {
  return useContext(MascotPreferencesContext);
}
