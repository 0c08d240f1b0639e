/* Start-up of the page and the one click dispatch: a click on an element with data-type (the
 * handler family) and data-d (the action) goes to the module that owns that family. */
import { closeDialog } from './dialog.js';
import { entriesAction } from './entries.js';
import { hostDialogAction } from './host_dialog.js';
import { allHostsAction, hostAction, loadTrays, openTray, shownHost, trayList } from './hosts.js';
import { loadIcons } from './icons.js';
import { loadPluginFolder, pluginAction } from './plugins.js';
import { showLicenses } from './licenses.js';
import { showSettings } from './settings.js';
import { loadTemplates } from './templates.js';
import { checkForUpdate } from './updates.js';

const families = {
  allHosts: (action) => allHostsAction(action),
  hostAction: (action) => hostAction(action),
  host: (action, element) => action === 'open' ? openTray(element.attr('data-id')) : hostDialogAction(action),
  modal: () => closeDialog(),
  entries: (action, element) => entriesAction(action, element),
  settings: () => showSettings(),
  licenses: () => showLicenses(),
  plugins: (action) => pluginAction(action, shownHost() ? shownHost().id : '')
};

$(document).on('click', '[data-type]', function (event) {
  const family = families[$(this).attr('data-type')];
  if (family) {
    event.preventDefault();
    family($(this).attr('data-d'), $(this));
  }
});

// The page is busy until its first view is drawn, or until a load it needs has failed (the
// message area says which).
async function start() {
  const loaded = await Promise.all([loadIcons(), loadTemplates(), loadTrays(), loadPluginFolder()]);
  if (loaded.every(Boolean)) {
    checkForUpdate();
    const wanted = new URLSearchParams(window.location.search).get('t');
    if (wanted !== null) {
      await openTray(wanted);
    } else if (trayList().length === 0) {
      await showSettings();
    } else {
      await openTray(trayList()[0].id);
    }
  }
  document.body.removeAttribute('aria-busy');
}

start();
