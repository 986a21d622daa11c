// What the document producers hand back, and the formats and file types they make.
import type { TavikDocument } from "../documents/model";

export type DocumentFormat = "md" | "docx" | "pdf";

export const EXPORT_MIME_TYPES = {
  md: "text/markdown;charset=utf-8",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  pdf: "application/pdf",
} as const satisfies Record<DocumentFormat, string>;

/** A produced file: its name, bytes and type, and the producer's warnings when there are any. */
export interface ExportResult {
  name: string;
  bytes: Uint8Array;
  mime: string;
  warnings?: string[];
}

/** What one producer makes of a checked document; the export adds name and type. */
export interface ProducedFile {
  bytes: Uint8Array;
  warnings?: string[];
}

export type DocumentProducer = (document: TavikDocument) => Promise<ProducedFile>;
