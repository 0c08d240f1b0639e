/* The update banner: shown once the server knows of a newer version; it then stays. */
import { failure } from './messages.js';
import { get } from './server.js';

export async function checkForUpdate() {
  const updates = await get('updates', failure('The page could not ask for updates'));
  if (updates !== undefined && updates.hasNew !== false) {
    $('#updateSection').removeClass('set-hidden');
  }
}
