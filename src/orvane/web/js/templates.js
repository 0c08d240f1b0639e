/* The page templates (the host view and the tray-host dialog), loaded once at start-up from
 * /templates/, where each is base64 text. */
import { get } from './server.js';
import { failure } from './messages.js';

let map = {};

export async function loadTemplates() {
  const answer = await get('templates/', failure('The page could not load its templates'));
  if (answer === undefined) {
    return false;
  }
  map = answer || {};
  return true;
}

export function templateText(name) {
  const binary = atob(map[name] || '');
  return new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

export function templateElement(name) {
  return $($.parseHTML(templateText(name).trim()));
}
