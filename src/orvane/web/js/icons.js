/* The built-in icons (name to the base64 text of its .ico file), loaded once at start-up. */
import { get } from './server.js';
import { failure } from './messages.js';

let builtIn = {};

export async function loadIcons() {
  const map = await get('icons/', failure('The page could not load the built-in icons'));
  if (map === undefined) {
    return false;
  }
  builtIn = map || {};
  return true;
}

export function builtInIcons() {
  return builtIn;
}

// A picture address for the base64 text of an .ico file.
export function iconSrc(b64) {
  return 'data:image/x-icon;base64, ' + (b64 || '');
}

// The picture of a host's icon record, built-in or uploaded.
export function hostIconSrc(icon) {
  const record = icon || {};
  return iconSrc(record.IsDefault ? builtIn[record.Defaultname] : record.B64);
}
