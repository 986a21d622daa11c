import { describe, expect, it } from "vitest";

import { patchChartTitle, patchFontTable, patchNumbersStyle, patchSettings, splitFieldRuns } from "./patch";

const PROPS = '<w:rPr><w:sz w:val="15"/></w:rPr>';

describe("Word package patch", () => {
  it("splits a run with field characters into one run per element, each with the run's properties", () => {
    const run = `<w:r>${PROPS}<w:tab/><w:fldChar w:fldCharType="begin"/><w:instrText xml:space="preserve">PAGE</w:instrText><w:fldChar w:fldCharType="end"/><w:t xml:space="preserve"> / </w:t></w:r>`;
    expect(splitFieldRuns(`<w:p>${run}</w:p>`)).toBe(
      "<w:p>" +
        [
          "<w:tab/>",
          '<w:fldChar w:fldCharType="begin"/>',
          '<w:instrText xml:space="preserve">PAGE</w:instrText>',
          '<w:fldChar w:fldCharType="end"/>',
          '<w:t xml:space="preserve"> / </w:t>',
        ]
          .map((element) => `<w:r>${PROPS}${element}</w:r>`)
          .join("") +
        "</w:p>",
    );
  });

  it.each([
    ["a run holding something else", `<w:r>${PROPS}<w:br/><w:fldChar w:fldCharType="begin"/></w:r>`],
    ["a run without field characters", `<w:r>${PROPS}<w:t>a</w:t><w:tab/></w:r>`],
    ["a run of one field character", `<w:r><w:fldChar w:fldCharType="end"/></w:r>`],
  ])("leaves %s alone", (_, run) => {
    expect(splitFieldRuns(`<w:p>${run}<w:rPr/></w:p>`)).toBe(`<w:p>${run}<w:rPr/></w:p>`);
  });

  it("gives the numbers style tabular lining figures and declares their namespace", () => {
    const styles = '<w:styles xmlns:w="w"><w:style w:type="character" w:styleId="TavikNumbers"><w:name w:val="Tavik Numbers"/></w:style></w:styles>';
    expect(patchNumbersStyle(styles)).toBe(
      '<w:styles xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" xmlns:w="w"><w:style w:type="character" w:styleId="TavikNumbers">' +
        '<w:name w:val="Tavik Numbers"/><w:rPr><w14:numForm w14:val="lining"/><w14:numSpacing w14:val="tabular"/></w:rPr></w:style></w:styles>',
    );
  });

  it("turns font embedding on once, after the background shape or first", () => {
    expect(patchSettings('<w:settings x="1"><w:zoom/></w:settings>')).toBe('<w:settings x="1"><w:embedTrueTypeFonts/><w:zoom/></w:settings>');
    expect(patchSettings("<w:settings><w:zoom/><w:displayBackgroundShape/></w:settings>")).toBe(
      "<w:settings><w:zoom/><w:displayBackgroundShape/><w:embedTrueTypeFonts/></w:settings>",
    );
    const done = "<w:settings><w:embedTrueTypeFonts/></w:settings>";
    expect(patchSettings(done)).toBe(done);
  });

  it("moves the bold face into Inter's entry", () => {
    const font = (name: string, id: string) =>
      `<w:font w:name="${name}"><w:family w:val="auto"/><w:embedRegular r:id="${id}" w:fontKey="{K${id}}"/></w:font>`;
    const table = `<w:fonts>${font("Inter", "rId1")}${font("Inter Medium", "rId2")}${font("Inter Bold Embedded", "rId3")}</w:fonts>`;
    expect(patchFontTable(table)).toBe(
      '<w:fonts><w:font w:name="Inter"><w:altName w:val="Arial"/><w:family w:val="swiss"/><w:embedRegular r:id="rId1" w:fontKey="{KrId1}"/>' +
        '<w:embedBold r:id="rId3" w:fontKey="{KrId3}"/></w:font><w:font w:name="Inter Medium"><w:altName w:val="Arial"/>' +
        '<w:family w:val="swiss"/><w:embedRegular r:id="rId2" w:fontKey="{KrId2}"/></w:font></w:fonts>',
    );
  });

  it("aligns only the chart's own title", () => {
    const axisOnly = '<c:chart><c:autoTitleDeleted val="1"/><c:valAx><c:title><c:tx><c:rich><a:p><a:pPr/></a:p></c:rich></c:tx><c:overlay val="0"/></c:title></c:valAx></c:chart>';
    expect(patchChartTitle(axisOnly)).toBe(axisOnly);
  });
});
