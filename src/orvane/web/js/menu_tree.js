/* A host's menu as a tree: a submenu entry holds its own list of entries in data.entries, and
 * every entry id is unique across the whole menu. */

export const isSubmenu = (entry) => entry.dtype === 'submenu';

// The entries a submenu holds; none for any other entry.
export function heldEntries(entry) {
  return (isSubmenu(entry) && entry.data && entry.data.entries) || [];
}

// Where the entry `id` stands at any depth: the entry, the list holding it and the submenu
// holding that list (null at the top level); null when the menu has no such entry.
export function placeOf(entries, id, holder = null) {
  for (const entry of entries) {
    if (entry.id === id) {
      return { entry, list: entries, holder };
    }
    const inner = placeOf(heldEntries(entry), id, entry);
    if (inner) {
      return inner;
    }
  }
  return null;
}

// How many entries `entry` holds, counting those of its submenus too.
export function countHeld(entry) {
  return heldEntries(entry).reduce((sum, inner) => sum + 1 + countHeld(inner), 0);
}

// Every submenu of `entries` in the order they are shown, with its depth (0 at the top level),
// leaving out `skip` and the submenus inside it: an entry cannot go into itself.
export function submenusOf(entries, skip, depth = 0) {
  return entries.filter((entry) => isSubmenu(entry) && entry !== skip)
    .flatMap((entry) => [{ entry, depth }, ...submenusOf(heldEntries(entry), skip, depth + 1)]);
}
