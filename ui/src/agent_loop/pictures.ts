// Window captures as pictures for the model: at most four, each re-encoded as a JPEG of at most 1,568 pixels
// on the longer side whose Base64 text stays within the size a provider takes.

import type { AiSelection } from "../ai_connection";
import { browserPictureCodec, pictureKind, type PictureCodec, type PictureSize } from "../intake/pictures";
import { encodeBase64 } from "../shell/base64";
import type { ImagePart } from "./types";

export const MAX_PICTURES = 4;
export const PICTURE_LONGEST_SIDE = 1_568;
export const PICTURE_QUALITIES = [0.88, 0.75, 0.6] as const;
export const PICTURE_BASE64_LIMIT = 5_500_000;
// The most Base64 text of all pictures of one model call that the native side accepts.
export const PICTURES_TOTAL_LIMIT = 16_777_216;

export interface AgentPicture {
  name: string;
  image: ImagePart;
}

export interface PictureSource {
  context: { name: string };
  snapshot?: Uint8Array;
}

// Whether the provider is ever sent pictures (the native side never sends them to GLM).
export function takesPictures(selection: Pick<AiSelection, "provider">): boolean {
  return selection.provider !== "zai";
}

export function pictureTargetSize(size: PictureSize): PictureSize {
  const scale = Math.min(1, PICTURE_LONGEST_SIDE / Math.max(size.width, size.height));
  return { width: Math.max(1, Math.round(size.width * scale)), height: Math.max(1, Math.round(size.height * scale)) };
}

const base64Length = (bytes: number) => Math.ceil(bytes / 3) * 4;

// The first four sources with picture bytes, in order; a picture of unknown type, one the page cannot decode,
// one too large at every quality and one that would take all pictures together over the native side's total
// is left out.
export async function preparePictures(
  sources: readonly PictureSource[],
  codec: PictureCodec | undefined = browserPictureCodec(),
): Promise<AgentPicture[]> {
  const taken = sources.filter((source) => source.snapshot !== undefined && source.snapshot.length > 0).slice(0, MAX_PICTURES);
  const pictures: AgentPicture[] = [];
  let total = 0;
  for (const source of taken) {
    const bytes = source.snapshot!;
    const kind = pictureKind(bytes);
    if (!kind || !codec) continue;
    for (const quality of PICTURE_QUALITIES) {
      let jpeg: Uint8Array;
      try {
        jpeg = await codec.reencode(bytes, kind, pictureTargetSize, quality);
      } catch {
        break;
      }
      const length = base64Length(jpeg.length);
      if (jpeg.length > 0 && length <= PICTURE_BASE64_LIMIT) {
        if (total + length <= PICTURES_TOTAL_LIMIT) {
          total += length;
          pictures.push({ name: source.context.name, image: { mime: "image/jpeg", data: encodeBase64(jpeg) } });
        }
        break;
      }
    }
  }
  return pictures;
}
