// The one way of the web user interface to the cloud: in the desktop program every request goes through the
// native relay commands, in the browser preview through the browser's own fetch.
import { invokeCommand, isDesktop } from "../shell/command_client";
import { CLOUD_BOOTSTRAP_BYTES, CloudConfigSchema, capabilitiesOf, publicProjectOrigin, type CloudCapabilities, type CloudConfig } from "./config";
import { CloudError, abortError, isObject } from "./errors";
import { CLOUD_TEXTS as T } from "./texts";

export type CloudService = "api" | "supabase";

export interface CloudAddresses {
  apiUrl: string;
  supabaseUrl: string;
}

export interface CloudRequestOptions {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInit | null;
  signal?: AbortSignal | null;
}

// What the transport needs of the page: the command channel, or the browser's fetch.
export interface CloudChannel {
  isDesktop: boolean;
  invokeCommand<T = unknown>(command: string, args?: object): Promise<T>;
  fetch: typeof fetch;
}

const pageChannel = (): CloudChannel => ({ isDesktop, invokeCommand, fetch: (input, init) => globalThis.fetch(input, init) });

// Statuses whose responses carry no body.
const BODILESS = new Set([101, 103, 204, 205, 304]);

// A response made from the relay's reply {status, headers, body}.
export function responseFromReply(reply: unknown): Response {
  const record = isObject(reply) ? reply : {};
  const status = typeof record.status === "number" ? record.status : 0;
  const headers = new Headers();
  if (isObject(record.headers)) {
    for (const [name, value] of Object.entries(record.headers)) if (typeof value === "string") headers.set(name, value);
  }
  const body = typeof record.body === "string" && record.body !== "" && !BODILESS.has(status) ? record.body : null;
  try {
    return new Response(body, { status, headers });
  } catch {
    throw new CloudError(T.badStatus);
  }
}

async function bodyText(body: BodyInit | null | undefined): Promise<string | null> {
  if (body === undefined || body === null) return null;
  if (typeof body === "string") return body;
  return new Response(body).text();
}

// Sends one request to the configured endpoint ("api") or the sign-in project ("supabase").
export async function cloudFetch(
  settings: CloudAddresses,
  path: string,
  options: CloudRequestOptions = {},
  service: CloudService = "api",
  channel: CloudChannel = pageChannel(),
): Promise<Response> {
  const base = service === "api" ? settings.apiUrl : settings.supabaseUrl;
  if (!base.startsWith("https://")) throw new CloudError(T.secureAddressMissing);
  if (!path.startsWith("/") || path.startsWith("//")) throw new CloudError(T.invalidPath);
  if (!channel.isDesktop) {
    const init: RequestInit = {};
    if (options.method !== undefined) init.method = options.method;
    if (options.headers !== undefined) init.headers = options.headers;
    if (options.body !== undefined) init.body = options.body;
    if (options.signal !== undefined) init.signal = options.signal;
    return channel.fetch(base.replace(/\/$/, "") + path, init);
  }
  const headers: Record<string, string> = {};
  new Headers(options.headers).forEach((value, name) => {
    headers[name] = value;
  });
  const reply = await channel.invokeCommand("cloud_request", {
    service,
    path,
    expectedOrigin: new URL(base).origin,
    method: options.method ?? "GET",
    body: await bodyText(options.body),
    headers,
  });
  return responseFromReply(reply);
}

// Reads an endpoint's public configuration before it is adopted.
export async function fetchCloudBootstrap(origin: string, signal: AbortSignal, channel: CloudChannel = pageChannel()): Promise<Response> {
  if (channel.isDesktop) return responseFromReply(await channel.invokeCommand("read_cloud_bootstrap", { apiUrl: origin }));
  return channel.fetch(`${origin}/v1/config`, {
    method: "GET",
    redirect: "error",
    credentials: "omit",
    referrerPolicy: "no-referrer",
    cache: "no-store",
    headers: { Accept: "application/json" },
    signal,
  });
}

export const ENDPOINT_CHECK_MS = 15_000;

export interface EndpointCheck {
  apiUrl: string;
  config: CloudConfig;
}

// Checks an address the user typed: the endpoint must answer with a valid public configuration in time.
export async function checkCloudEndpoint(
  address: string,
  signal: AbortSignal | undefined,
  transport: (origin: string, signal: AbortSignal) => Promise<Response> = (origin, own) => fetchCloudBootstrap(origin, own),
): Promise<EndpointCheck> {
  const origin = publicProjectOrigin(address);
  const own = new AbortController();
  const onAbort = () => own.abort(signal?.reason ?? abortError());
  if (signal?.aborted) onAbort();
  signal?.addEventListener("abort", onAbort);
  const timer = setTimeout(() => own.abort(new CloudError(T.endpointTimeout)), ENDPOINT_CHECK_MS);
  // The native command is not interrupted by an abort: whatever it answers later is dropped here.
  const stopped = new Promise<never>((_, reject) => {
    const fail = () => reject(own.signal.reason);
    if (own.signal.aborted) fail();
    else own.signal.addEventListener("abort", fail, { once: true });
  });
  stopped.catch(() => {});
  const step = async <V>(work: Promise<V>): Promise<V> => {
    try {
      const value = await Promise.race([work, stopped]);
      if (own.signal.aborted) throw own.signal.reason;
      return value;
    } catch (error) {
      if (own.signal.aborted) throw own.signal.reason;
      throw error;
    }
  };
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  try {
    const response = await step(transport(origin, own.signal));
    if (response.redirected || (response.url !== "" && new URL(response.url).origin !== origin)) throw new CloudError(T.endpointRedirect);
    if (response.status < 200 || response.status > 299) throw new CloudError(T.endpointStatus(response.status));
    const type = (response.headers.get("content-type") ?? "").split(";", 1)[0]!.trim().toLowerCase();
    if (type !== "application/json") throw new CloudError(T.endpointType);
    const announced = response.headers.get("content-length");
    if ((announced !== null && Number(announced) > CLOUD_BOOTSTRAP_BYTES) || response.body === null) throw new CloudError(T.endpointSize);
    reader = response.body.getReader();
    const chunks: Uint8Array[] = [];
    let total = 0;
    for (;;) {
      const { done, value } = await step(reader.read());
      if (done) break;
      total += value.byteLength;
      if (total > CLOUD_BOOTSTRAP_BYTES) throw new CloudError(T.endpointTooLarge);
      chunks.push(value);
    }
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.byteLength;
    }
    const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    let json: unknown;
    try {
      json = JSON.parse(text);
    } catch {
      throw new CloudError(T.endpointJson);
    }
    const checked = CloudConfigSchema.safeParse(json);
    if (!checked.success) throw new CloudError(T.endpointSchema);
    return { apiUrl: origin, config: checked.data };
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
    if (reader) {
      reader.cancel().catch(() => {});
      reader.releaseLock();
    }
  }
}

// The capability flags that the configured endpoint announces.
export async function fetchCloudConfig(settings: CloudAddresses, channel?: CloudChannel): Promise<CloudCapabilities> {
  const response = await cloudFetch(settings, "/v1/config", {}, "api", channel);
  if (response.status < 200 || response.status > 299) throw new CloudError(T.configHttp(response.status));
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    throw new CloudError(T.configInvalid);
  }
  const capabilities = capabilitiesOf(body);
  if (!capabilities) throw new CloudError(T.configInvalid);
  return capabilities;
}
