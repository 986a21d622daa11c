// Text formats shared by the web records: UUIDs, ISO date-times in UTC and absolute URLs.
import { z } from "zod";

const UUID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const NIL_UUID = "00000000-0000-0000-0000-000000000000";
const MAX_UUID = "ffffffff-ffff-ffff-ffff-ffffffffffff";
const DATE_TIME_PATTERN = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d+)?Z$/;

export function isUuid(value: string): boolean {
  const lower = value.toLowerCase();
  return UUID_PATTERN.test(value) || lower === NIL_UUID || lower === MAX_UUID;
}

export function isDateTime(value: string): boolean {
  const match = DATE_TIME_PATTERN.exec(value);
  if (!match) return false;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number) as [
    number, number, number, number, number, number,
  ];
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

export function isAbsoluteUrl(value: string): boolean {
  return URL.canParse(value.trim());
}

export function startsWithHttp(value: string): boolean {
  return /^https?:\/\//i.test(value);
}

export const UuidSchema = z.string().refine(isUuid, { message: "Invalid UUID" });
export const DateTimeSchema = z.string().refine(isDateTime, { message: "Invalid date-time" });
export const UrlSchema = z.string().refine(isAbsoluteUrl, { message: "Invalid URL" });

export function newUuid(): string {
  return crypto.randomUUID();
}

export function dateTimeText(date: Date): string {
  return date.toISOString();
}
