/* Texts from plugins (file names, declarations, and the host names made of them) as the page
 * shows them. A direction control would reorder what follows it, so that a file named
 * "gnp<U+202E>hs.5s.sh" could pose as another name: each shows as its code point instead. */
const directionControls = /[\u202A-\u202E\u2066-\u2069]/g;

export function shownText(text) {
  return String(text).replace(directionControls, (c) => '[U+' + c.codePointAt(0).toString(16).toUpperCase() + ']');
}
