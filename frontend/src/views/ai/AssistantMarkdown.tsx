// An assistant answer as CommonMark: untrusted text, so raw HTML stays text
// and only relative, http, https, irc, ircs, mailto and xmpp addresses stay.
import type { ReactNode } from "react";
import Markdown, { defaultUrlTransform } from "react-markdown";

type Node = { type: string; value?: string; children?: Node[] };

/** Turns every raw HTML node of the syntax tree into a text node with the same source. */
function htmlAsText() {
  const visit = (node: Node) => {
    if (node.type === "html") node.type = "text";
    node.children?.forEach(visit);
  };
  return (tree: Node) => visit(tree);
}

const SAFE_SCHEME = /^(https?|ircs?|mailto|xmpp)$/i;

/** Keeps relative addresses and the safe schemes; any other address becomes empty. */
export function safeUrl(url: string): string {
  const kept = defaultUrlTransform(url);
  if (!kept) return "";
  const colon = kept.indexOf(":");
  const cut = Math.min(...[kept.indexOf("/"), kept.indexOf("?"), kept.indexOf("#")].filter((i) => i >= 0), Number.MAX_SAFE_INTEGER);
  if (colon === -1 || colon > cut) return kept;
  return SAFE_SCHEME.test(kept.slice(0, colon)) ? kept : "";
}

/** A link whose address was emptied keeps its text but goes nowhere. */
function Link({ href, children }: { href?: string; children?: ReactNode }) {
  return href ? <a href={href}>{children}</a> : <a>{children}</a>;
}

export function AssistantMarkdown({ text }: { text: string }) {
  return (
    <div className="kor-markdown text-sm leading-relaxed text-ink" data-testid="assistant-markdown">
      <Markdown remarkPlugins={[htmlAsText]} urlTransform={safeUrl} components={{ a: Link }}>
        {text}
      </Markdown>
    </div>
  );
}
