/* Only web addresses and our own paths become links: a "javascript:" address from a user's
 * entry or a licence must not run when clicked. */

export function safeHref(url) {
  const text = String(url || '');
  return /^(https?:\/\/|\/(?!\/))/i.test(text) ? text : null;
}
