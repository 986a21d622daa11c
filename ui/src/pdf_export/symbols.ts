// Vector symbols for characters the fonts lack: arrows, check marks, boxes, geometric and math signs.
//
// Paths are SVG path data in an em of 1000 units with the baseline at y = 0 (negative y is above the
// baseline). `advance` is the width in thousandths of an em; strokes are drawn with round caps.

export interface VectorSymbol {
  advance: number;
  stroke?: string;
  fill?: string;
  /** Multiplies the stroke width (70 thousandths, 95 in bold). */
  weight?: number;
}

export const PLACEHOLDER = 0x25af;
/** The pseudo symbol that draws a line over the letter it carries. */
export const OVERLINE = 0x0305;

const RIGHT = "M120 -330 H860 M640 -520 L870 -330 L640 -140";
const CHECK = "M130 -360 L320 -150 L680 -610";
const CROSS = "M170 -570 L590 -110 M590 -570 L170 -110";
const STAR = "M450 -730 L538 -481 L802 -474 L593 -314 L667 -61 L450 -210 L233 -61 L307 -314 L98 -474 L362 -481 Z";
const BOX = "M140 -690 H720 V-90 H140 Z";
const SQUARE = "M150 -640 H710 V-80 H150 Z";
const SMALL_SQUARE = "M170 -460 H430 V-200 H170 Z";
const CIRCLE = "M140 -340 A280 280 0 1 0 700 -340 A280 280 0 1 0 140 -340 Z";
const DIAMOND = "M430 -660 L750 -340 L430 -20 L110 -340 Z";
const TRIANGLE_RIGHT = "M180 -640 L680 -340 L180 -40 Z";
const DOT = "M110 -330 A60 60 0 1 0 230 -330 A60 60 0 1 0 110 -330 Z";
const ELEMENT = "M580 -580 H380 C230 -580 150 -470 150 -340 C150 -210 230 -100 380 -100 H580";

const TABLE: [number[], VectorSymbol][] = [
  [[0x2192], { advance: 1000, stroke: RIGHT }],
  [[0x2190], { advance: 1000, stroke: "M880 -330 H140 M360 -520 L130 -330 L360 -140" }],
  [[0x2194], { advance: 1000, stroke: "M120 -330 H880 M320 -500 L120 -330 L320 -160 M680 -500 L880 -330 L680 -160" }],
  [[0x2191], { advance: 600, stroke: "M300 -40 V-700 M120 -520 L300 -710 L480 -520" }],
  [[0x2193], { advance: 600, stroke: "M300 -700 V-40 M120 -220 L300 -30 L480 -220" }],
  [[0x2195], { advance: 600, stroke: "M300 -40 V-700 M130 -540 L300 -710 L470 -540 M130 -200 L300 -30 L470 -200" }],
  [[0x21d2], { advance: 1000, stroke: "M120 -430 H760 M120 -230 H760 M600 -560 L870 -330 L600 -100" }],
  [[0x21d0], { advance: 1000, stroke: "M880 -430 H240 M880 -230 H240 M400 -560 L130 -330 L400 -100" }],
  [[0x21d4], { advance: 1000, stroke: "M260 -430 H740 M260 -230 H740 M380 -560 L120 -330 L380 -100 M620 -560 L880 -330 L620 -100" }],
  [[0x27f6], { advance: 1300, stroke: "M120 -330 H1160 M940 -520 L1170 -330 L940 -140" }],
  [[0x2794, 0x279c, 0x27a1], { advance: 1000, stroke: RIGHT, weight: 1.4 }],
  [[0x2713], { advance: 800, stroke: CHECK }],
  [[0x2714], { advance: 800, stroke: CHECK, weight: 1.4 }],
  [[0x2717], { advance: 760, stroke: CROSS }],
  [[0x2718], { advance: 760, stroke: CROSS, weight: 1.4 }],
  [[0x2605], { advance: 900, fill: STAR }],
  [[0x2606], { advance: 900, stroke: STAR, weight: 0.8 }],
  [[0x2610], { advance: 860, stroke: BOX, weight: 0.8 }],
  [[0x2611], { advance: 860, stroke: `${BOX} M260 -400 L390 -250 L620 -560`, weight: 0.8 }],
  [[0x2612], { advance: 860, stroke: `${BOX} M270 -560 L590 -220 M590 -560 L270 -220`, weight: 0.8 }],
  [[0x25a0], { advance: 860, fill: SQUARE }],
  [[0x25a1], { advance: 860, stroke: SQUARE, weight: 0.8 }],
  [[0x25aa], { advance: 600, fill: SMALL_SQUARE }],
  [[0x25ab], { advance: 600, stroke: SMALL_SQUARE, weight: 0.7 }],
  [[0x25cf], { advance: 840, fill: CIRCLE }],
  [[0x25cb], { advance: 840, stroke: CIRCLE, weight: 0.8 }],
  [[0x25e6], { advance: 500, stroke: "M120 -330 A130 130 0 1 0 380 -330 A130 130 0 1 0 120 -330 Z", weight: 0.7 }],
  [[0x25c6, 0x2666], { advance: 860, fill: DIAMOND }],
  [[0x25c7], { advance: 860, stroke: DIAMOND, weight: 0.8 }],
  [[0x25b6, 0x25ba], { advance: 800, fill: TRIANGLE_RIGHT }],
  [[0x25b8], { advance: 640, fill: "M200 -500 L480 -330 L200 -160 Z" }],
  [[0x25b2], { advance: 900, fill: "M150 -60 L450 -640 L750 -60 Z" }],
  [[0x25bc], { advance: 900, fill: "M150 -640 L750 -640 L450 -60 Z" }],
  [[0x25c4], { advance: 800, fill: "M620 -640 L120 -340 L620 -40 Z" }],
  [
    [0x26a0],
    {
      advance: 1000,
      stroke: "M500 -760 L900 -60 H100 Z M500 -520 V-300",
      fill: "M455 -170 A45 45 0 1 0 545 -170 A45 45 0 1 0 455 -170 Z",
    },
  ],
  [[0x2264], { advance: 700, stroke: "M560 -600 L140 -420 L560 -240 M140 -120 H560" }],
  [[0x2265], { advance: 700, stroke: "M140 -600 L560 -420 L140 -240 M140 -120 H560" }],
  [[0x2260], { advance: 700, stroke: "M130 -430 H570 M130 -230 H570 M450 -600 L250 -60" }],
  [[0x2248], { advance: 700, stroke: "M120 -400 Q235 -480 350 -400 T580 -400 M120 -240 Q235 -320 350 -240 T580 -240" }],
  [[0x2245], { advance: 700, stroke: "M120 -520 Q235 -600 350 -520 T580 -520 M120 -350 H580 M120 -180 H580" }],
  [[0x2261], { advance: 700, stroke: "M130 -470 H570 M130 -330 H570 M130 -190 H570" }],
  [[0x2212], { advance: 700, stroke: "M120 -330 H580" }],
  [[0x2219, 0x22c5], { advance: 340, fill: DOT }],
  [[0x221e], { advance: 1000, stroke: "M500 -330 C400 -470 200 -470 200 -330 C200 -190 400 -190 500 -330 C600 -470 800 -470 800 -330 C800 -190 600 -190 500 -330" }],
  [[0x221a], { advance: 800, stroke: "M80 -380 L200 -420 L330 -60 L560 -760 H760" }],
  [[0x222b], { advance: 500, stroke: "M420 -760 C330 -780 290 -720 280 -600 L220 -60 C210 60 160 100 80 80" }],
  [[0x2208], { advance: 700, stroke: `${ELEMENT} M150 -340 H520` }],
  [[0x2209], { advance: 700, stroke: `${ELEMENT} M150 -340 H520 M470 -700 L260 20` }],
  [[0x2200], { advance: 760, stroke: "M110 -700 L380 -40 L650 -700 M200 -480 H560" }],
  [[0x2203], { advance: 640, stroke: "M140 -700 H520 V-40 H140 M200 -370 H520" }],
  [[0x2282], { advance: 700, stroke: ELEMENT }],
  [[0x2283], { advance: 700, stroke: "M120 -580 H320 C470 -580 550 -470 550 -340 C550 -210 470 -100 320 -100 H120" }],
  [[0x2229], { advance: 720, stroke: "M130 -60 V-400 C130 -560 230 -640 360 -640 C490 -640 590 -560 590 -400 V-60" }],
  [[0x222a], { advance: 720, stroke: "M130 -640 V-300 C130 -140 230 -60 360 -60 C490 -60 590 -140 590 -300 V-640" }],
  [[0x221d], { advance: 800, stroke: "M700 -500 C520 -540 430 -420 330 -330 C230 -240 120 -200 120 -330 C120 -460 230 -420 330 -330 C430 -240 520 -120 700 -160" }],
  [[0x2207], { advance: 800, stroke: "M120 -700 H680 L400 -40 Z" }],
  [[PLACEHOLDER], { advance: 600, stroke: "M130 -700 H470 V0 H130 Z", weight: 0.8 }],
];

export const VECTOR_SYMBOLS: ReadonlyMap<number, VectorSymbol> = new Map(
  TABLE.flatMap(([codePoints, symbol]) => codePoints.map((codePoint) => [codePoint, symbol] as const)),
);
