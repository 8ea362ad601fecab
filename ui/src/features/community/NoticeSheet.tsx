import { useEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import type { Announcement } from "../../service/records/community";
import { useApp } from "../../state/provider";
import { Glyph } from "../../widgets/glyph/Glyph";
import { Sheet } from "../../widgets/sheet/Sheet";
import { announcementAddress } from "./account";
import { blocksOf, imageWidth, inlineRuns, scrollEdges } from "./notice";
import { useCommunity } from "./slice";
import { isolate } from "../../texts/bidi";

/** The newest announcement not dismissed yet, over the home page. */
export function NoticeSheet() {
  const { t, openUrl, closeSheet } = useApp();
  const community = useCommunity();
  const notice = community.notice;
  const [shown, setShown] = useState<Announcement | null>(notice);
  useEffect(() => {
    if (notice !== null) setShown(notice);
  }, [notice]);
  const body = useRef<HTMLDivElement>(null);
  useCutEdges(body, shown);

  return (
    <Sheet name="notice" width={580} title={t("notice.title")} onClosed={community.dismissNotice}>
      {shown !== null && (
        <div className="notice">
          <h3 dir="auto">{typeof shown.title === "string" ? shown.title : ""}</h3>
          <div ref={body} className="notice-body">
            {blocksOf(shown.blocks).length > 0 ? (
              <NoticeBlocks blocks={blocksOf(shown.blocks)} id={shown.id} />
            ) : (
              <p dir="auto">{typeof shown.body === "string" ? shown.body : typeof shown.summary === "string" ? shown.summary : ""}</p>
            )}
          </div>
        </div>
      )}
      <div className="btns">
        <button
          type="button"
          className="b"
          onClick={() => shown !== null && void openUrl(announcementAddress(shown.id))}
        >
          {t("notice.website")} <Glyph name="external" />
        </button>
        <button type="button" className="b p" onClick={closeSheet}>
          {t("notice.ok")}
        </button>
      </div>
    </Sheet>
  );
}

/** Marks the edges where a scrolled box is cut with more beyond them: data-above, data-below. */
function useCutEdges(box: RefObject<HTMLElement | null>, content: unknown) {
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const mark = () => {
      const edges = scrollEdges(element.scrollTop, element.clientHeight, element.scrollHeight);
      element.toggleAttribute("data-above", edges.above);
      element.toggleAttribute("data-below", edges.below);
    };
    // The blocks grow when a picture arrives in place of its placeholder.
    const sizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(mark);
    for (const part of [element, ...element.children]) sizes?.observe(part);
    element.addEventListener("scroll", mark, { passive: true });
    mark();
    return () => {
      sizes?.disconnect();
      element.removeEventListener("scroll", mark);
    };
  }, [box, content]);
}

/** An announcement's rich text: it stands in a block of its own, whose direction is the text's (dir="auto"). */
export function NoticeText({ value }: { value: unknown }) {
  return (
    <>
      {inlineRuns(value).map((run, index) => {
        const text = run.bold ? <strong>{run.text}</strong> : run.text;
        return <span key={index}>{run.italic ? <em>{text}</em> : text}</span>;
      })}
    </>
  );
}

export function NoticeBlocks({ blocks, id }: { blocks: unknown[]; id: string }) {
  return (
    <>
      {blocks.map((block, index) => (
        <NoticeBlock key={index} block={block} id={id} />
      ))}
    </>
  );
}

function NoticeBlock({ block, id }: { block: unknown; id: string }) {
  if (block === null || typeof block !== "object" || Array.isArray(block)) return null;
  const b = block as Record<string, unknown>;
  switch (b.type) {
    case "paragraph":
      return <p dir="auto"><NoticeText value={b.text} /></p>;
    case "quote":
      return <blockquote dir="auto"><NoticeText value={b.text} /></blockquote>;
    case "heading":
      return <h4 dir="auto"><NoticeText value={b.text} /></h4>;
    case "list": {
      const items = Array.isArray(b.items) ? b.items : [];
      const rows = items.map((item, index) => (
        <li key={index} dir="auto">
          <NoticeText value={item} />
        </li>
      ));
      return b.style === "ordered" ? <ol>{rows}</ol> : <ul>{rows}</ul>;
    }
    case "divider":
      return <hr />;
    case "image":
      return <NoticeImage block={b} id={id} />;
    default: {
      const text = "text" in b ? b.text : b.title;
      return (
        <div className="notice-other">
          {text !== undefined && text !== null && <p dir="auto"><NoticeText value={text} /></p>}
          <NoticeBlocks blocks={blocksOf(b.children)} id={id} />
        </div>
      );
    }
  }
}

function NoticeImage({ block, id }: { block: Record<string, unknown>; id: string }) {
  const { announcementImage } = useCommunity();
  const [source, setSource] = useState<string | null>(null);
  const image = typeof block.imageId === "string" ? block.imageId : "";
  useEffect(() => {
    let live = true;
    announcementImage(id, image).then(
      (url) => {
        if (live) setSource(url);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [announcementImage, id, image]);
  const align = typeof block.align === "string" ? block.align : "center";
  return (
    <figure className={`notice-img ${align}`} style={{ width: `${imageWidth(block.width)}%` } as CSSProperties}>
      {source === null ? (
        <div className="notice-img-wait" />
      ) : (
        <img src={source} alt={typeof block.alt === "string" ? isolate(block.alt) : ""} />
      )}
      {typeof block.caption === "string" && <figcaption dir="auto">{block.caption}</figcaption>}
    </figure>
  );
}
