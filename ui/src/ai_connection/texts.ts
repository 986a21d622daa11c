// Texts of the AI connection: the panel, and the failures of connecting outside the desktop program.

import type { LocalizedText } from "../shell/language";

export const AI_CONNECTION_TEXTS = {
  desktopOnly: { de: "Die KI lässt sich in der Desktop-App verbinden.", en: "You can connect the AI in the desktop app." },
  panelDesktopOnly: {
    de: "Verbinden kannst du die KI in der Desktop-App.",
    en: "You can connect the AI in the desktop app.",
  },
  section: { de: "KI", en: "AI" },
  localNote: { de: "Läuft auf diesem Computer – nichts verlässt ihn.", en: "Runs on this computer – nothing leaves it." },
  keyedNote: {
    de: "Deine Anfragen gehen direkt von diesem Gerät an den Dienst; der Schlüssel bleibt im Schlüsselspeicher des Systems.",
    en: "Your requests go straight from this device to the service; the key stays in the system's keychain.",
  },
  hostedNote: {
    de: "Läuft über Taviks eigenen Dienst – ohne Schlüssel, ohne Speicherung deiner Inhalte.",
    en: "Runs through Tavik's own service – no key, your content isn't stored.",
  },
  model: { de: "Modell", en: "Model" },
  modelsAvailable: (n: number): LocalizedText => ({ de: `${n} Modelle verfügbar`, en: `${n} models available` }),
  loadList: { de: "Lade die Liste, um ein anderes zu wählen", en: "Load the list to pick another one" },
  refreshList: { de: "Modellliste aktualisieren", en: "Refresh the model list" },
  effort: { de: "Denkstufe", en: "Thinking depth" },
  effortHint: {
    de: "Gründlich passt fast immer; Maximal für knifflige Aufgaben",
    en: "Thorough fits almost always; Maximum for tricky tasks",
  },
  introSelected: { de: "Anderen Dienst verbinden:", en: "Connect another service:" },
  introNone: { de: "Wähle, mit welcher KI Tavik schreibt.", en: "Choose which AI Tavik writes with." },
  active: { de: "Aktiv", en: "Active" },
  connected: { de: "Verbunden", en: "Connected" },
  getKey: { de: "Schlüssel holen", en: "Get a key" },
  open: (label: string): LocalizedText => ({ de: `${label} öffnen`, en: `Open ${label}` }),
  disconnect: { de: "Trennen", en: "Disconnect" },
  disconnectQuestion: (label: string): LocalizedText => ({
    de: `${label} auf diesem Gerät trennen? Umwandeln und Zusammenfügen funktionieren weiter.`,
    en: `Disconnect ${label} on this device? Converting and merging keep working.`,
  }),
  keyLabel: (label: string): LocalizedText => ({ de: `${label}-Schlüssel`, en: `${label} key` }),
  keyPlaceholderConfigured: { de: "Neuen Schlüssel einfügen (optional)", en: "Paste a new key (optional)" },
  keyPlaceholder: (hint: string): LocalizedText => ({ de: `Schlüssel einfügen · ${hint}`, en: `Paste your key · ${hint}` }),
  checking: { de: "Prüfe …", en: "Checking …" },
  checkConnection: { de: "Verbindung prüfen", en: "Check connection" },
  connect: { de: "Verbinden", en: "Connect" },
  use: { de: "Verwenden", en: "Use" },
  localKeyNote: { de: "Tavik spricht nur mit 127.0.0.1 auf diesem Computer.", en: "Tavik only talks to 127.0.0.1 on this computer." },
  keyNote: {
    de: "Bleibt verschlüsselt im Schlüsselspeicher dieses Geräts und wird nie angezeigt.",
    en: "Stays encrypted in this device's keychain and is never shown.",
  },
  hostedPanel: {
    de: "Tavik KI ist in der Desktop-App schon eingerichtet. Klicke auf „Verwenden“, um mit ihr zu schreiben.",
    en: "Tavik AI is already set up in the desktop app. Click “Use” to write with it.",
  },
  connectedWith: (model: string): LocalizedText => ({ de: `Verbunden · ${model}`, en: `Connected · ${model}` }),
  // The frame's notices after connecting or disconnecting.
  connectedNotice: { de: "Verbunden – Tavik ist startklar.", en: "Connected – Tavik is ready." },
  disconnectedNotice: { de: "Verbindung getrennt.", en: "Disconnected." },
} as const;
