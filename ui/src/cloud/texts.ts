// The texts of the cloud client, German first.
import type { LocalizedText } from "../shell/language";

const same = (text: string): LocalizedText => ({ de: text, en: text });

export const CLOUD_TEXTS = {
  secureAddressMissing: same("Eine sichere Cloud-Adresse fehlt in den Einstellungen."),
  invalidPath: same("Ungültiger API-Pfad."),
  badStatus: { de: "Die Cloud-Antwort hat einen ungültigen Status.", en: "The cloud answer has an invalid status." },
  configHttp: (status: number): LocalizedText => ({ de: `Cloud-Konfiguration: HTTP ${status}`, en: `Cloud configuration: HTTP ${status}` }),
  configInvalid: { de: "Die Cloud-Konfiguration ist ungültig.", en: "The cloud configuration is invalid." },

  endpointTimeout: {
    de: "Der Endpunkt hat die Verbindung nicht rechtzeitig bestätigt.",
    en: "The endpoint didn't confirm the connection in time.",
  },
  endpointRedirect: {
    de: "Der Endpunkt darf die Konfigurationsanfrage nicht weiterleiten.",
    en: "The endpoint must not redirect the configuration request.",
  },
  endpointStatus: (status: number): LocalizedText => ({
    de: `Der Endpunkt konnte nicht verbunden werden (${status}). Deine bisherige Verbindung bleibt erhalten.`,
    en: `Couldn't connect to the endpoint (${status}). Your current connection stays as it is.`,
  }),
  endpointType: {
    de: "Der Endpunkt hat keine öffentliche Tavik-Konfiguration geliefert.",
    en: "The endpoint didn't return a public Tavik configuration.",
  },
  endpointSize: {
    de: "Die Endpunkt-Konfiguration fehlt oder überschreitet die erlaubte Größe.",
    en: "The endpoint configuration is missing or larger than allowed.",
  },
  endpointTooLarge: {
    de: "Die Endpunkt-Konfiguration überschreitet die erlaubte Größe.",
    en: "The endpoint configuration is larger than allowed.",
  },
  endpointJson: {
    de: "Der Endpunkt hat keine gültige öffentliche Tavik-Konfiguration geliefert.",
    en: "The endpoint didn't return a valid public Tavik configuration.",
  },
  endpointSchema: {
    de: "Der Endpunkt hat keine gültige öffentliche Tavik-Konfiguration geliefert. Prüfe die Server-Einrichtung; private Schlüssel werden nicht übernommen.",
    en: "The endpoint didn't return a valid public Tavik configuration. Check the server setup – private keys are never accepted.",
  },

  // Endpoint set-up
  apiAddress: { de: "Tavik API-Adresse", en: "Tavik API URL" },
  advanced: { de: "Erweiterte manuelle Einrichtung", en: "Advanced manual setup" },
  projectAddress: { de: "Supabase Projekt-Adresse", en: "Supabase project URL" },
  publicKey: { de: "Supabase öffentlicher Publishable-/Anon-Key", en: "Supabase public publishable/anon key" },
  publicKeyPlaceholder: { de: "Öffentlicher App-Key, kein Service-Role-Key", en: "Public app key, not a service-role key" },
  setupIntro: {
    de: "Trage den Endpunkt deines Tavik-Projekts ein. Er stellt die öffentliche Anmeldung und die verfügbaren KI-Funktionen bereit. Deine Dateien und Anmeldung werden bei dieser Prüfung nicht gesendet.",
    en: "Enter the endpoint of your Tavik project. It provides the public sign-in and the available AI features. Your files and sign-in aren't sent during this check.",
  },
  checkEndpoint: { de: "Endpunkt prüfen", en: "Check endpoint" },
  checking: { de: "Verbindung wird geprüft …", en: "Checking connection …" },
  checkFailed: { de: "Der Endpunkt konnte nicht verbunden werden.", en: "Tavik couldn't connect to the endpoint." },
  found: { de: "Erkannte Tavik-Verbindung", en: "Tavik connection found" },
  signInLabel: { de: "Anmeldung: ", en: "Sign-in: " },
  noSignIn: { de: "Die Anmeldung ist an diesem Endpunkt noch nicht eingerichtet.", en: "Sign-in isn't set up at this endpoint yet." },
  aiAvailable: { de: "Cloud-KI ist verfügbar.", en: "Cloud AI is available." },
  aiMissing: { de: "Cloud-KI ist am Endpunkt noch nicht eingerichtet.", en: "Cloud AI isn't set up at this endpoint yet." },
  research: { de: " Recherche ist verfügbar.", en: " Research is available." },
  bothAddresses: {
    de: "Prüfe, dass beide Adressen zu deinem Tavik-Projekt gehören. Bei einem Projektwechsel meldest du dich neu an.",
    en: "Make sure both URLs belong to your Tavik project. If you switch projects, you'll sign in again.",
  },
  useConnection: { de: "Verbindung übernehmen", en: "Use this connection" },
  useManual: { de: "Manuelle Verbindung übernehmen", en: "Use manual connection" },
  manualNote: {
    de: "Für bestehende Tavik-Endpunkte ohne automatische Einrichtung. Verwende ausschließlich die öffentlichen Angaben deines eigenen Projekts.",
    en: "For existing Tavik endpoints without automatic setup. Only use the public details of your own project.",
  },
  onlyPublicKey: { de: "Verwende ausschließlich einen öffentlichen Publishable-/Anon-Key.", en: "Only use a public publishable/anon key." },
  together: {
    de: "Supabase-Projektadresse und öffentlicher Key müssen gemeinsam angegeben werden.",
    en: "Enter the Supabase project URL and the public key together.",
  },
  removeConnection: { de: "Cloud-Verbindung entfernen", en: "Remove cloud connection" },
  saved: {
    de: "Verbindung gespeichert. Melde dich für Cloud-KI auf deinem Tavik-Konto an.",
    en: "Connection saved. Sign in to your Tavik account to use cloud AI.",
  },
  saveFailed: { de: "Die Verbindung konnte nicht gespeichert werden.", en: "The connection couldn't be saved." },

  // Sign-in
  serviceKey: {
    de: "Verwende einen öffentlichen Supabase-Key. Service-Role- und Secret-Keys gehören ausschließlich auf den Server.",
    en: "Use a public Supabase key. Service-role and secret keys belong on the server only.",
  },
  unreadableSession: {
    de: "Die gespeicherte Sitzung ist unlesbar. Bitte erneut anmelden.",
    en: "Your saved session can't be read. Please sign in again.",
  },
  invalidSession: {
    de: "Deine Sitzung ist nicht mehr gültig. Bitte erneut anmelden.",
    en: "Your session is no longer valid. Please sign in again.",
  },
  uncheckedSession: {
    de: "Deine Sitzung konnte gerade nicht geprüft werden. Die gespeicherten Zugangsdaten bleiben geschützt. Bitte Verbindung prüfen und erneut versuchen.",
    en: "Your session couldn't be verified just now. Your saved credentials stay protected. Please check your connection and try again.",
  },
  codeSent: { de: "Code ist unterwegs – schau in deine E-Mails.", en: "The code is on its way – check your email." },
  signedIn: { de: "Angemeldet.", en: "Signed in." },
  signedOut: { de: "Abgemeldet.", en: "Signed out." },
  cloudAccount: { de: "Cloud-Konto", en: "Cloud account" },
  signedInAs: { de: "Angemeldet als", en: "Signed in as" },
  signOut: { de: "Abmelden", en: "Sign out" },
  email: { de: "E-Mail-Adresse", en: "Email address" },
  code: { de: "Code aus der E-Mail", en: "Code from the email" },
  oneMoment: { de: "Einen Moment …", en: "One moment …" },
  signIn: { de: "Anmelden", en: "Sign in" },
  sendCode: { de: "Code senden", en: "Send code" },
  checkingSignIn: { de: "Anmeldung wird geprüft …", en: "Checking the sign-in …" },
  signInUnchecked: { de: "Anmeldung konnte nicht geprüft werden.", en: "The sign-in couldn't be checked." },
  checkAgain: { de: "Verbindung erneut prüfen", en: "Check the connection again" },
  signInAgain: { de: "Erneut anmelden", en: "Sign in again" },
  optional: {
    de: "Optional. Tavik arbeitet ohne Konto – das Cloud-Konto speichert Dokumente geräteübergreifend.",
    en: "Optional. Tavik works without an account – the cloud account stores documents across devices.",
  },
  setUp: { de: "Verbindung einrichten", en: "Set up the connection" },
  cloudSync: { de: "Cloud-Dokumentversionen bewusst speichern", en: "Save cloud document versions deliberately" },
  openingDocuments: { de: "Cloud-Dokumente werden geöffnet …", en: "Opening cloud documents …" },
} as const;
