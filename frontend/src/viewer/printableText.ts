// Text of outside origin (a parser's complaint, a response body) made fit to
// show: runs of control characters and undecodable bytes become one "…",
// and the text is cut to a length a message line can hold.

/** The longest outside text a message shows. */
export const PRINTABLE_LIMIT = 400;

// C0 controls other than tab and line breaks, DEL, C1 controls, the replacement character and non-characters.
const UNPRINTABLE_RUN = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\ufffd\ufffe\uffff]+/g;

/** The text without unprintable characters, at most `limit` characters long (a cut ends in "…"). */
export function printableText(text: string, limit = PRINTABLE_LIMIT): string {
  const clean = text.replace(UNPRINTABLE_RUN, "…");
  return clean.length > limit ? `${clean.slice(0, Math.max(0, limit - 1))}…` : clean;
}
