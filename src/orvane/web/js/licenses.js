/* The licences view: every outside component with its licence text, each shown on a click on
 * its name. The list is loaded once. */
import { showView } from './content.js';
import { safeHref } from './links.js';
import { failure } from './messages.js';
import { get } from './server.js';

let list = null;

export async function showLicenses() {
  if (!list) {
    const answer = await get('licenses', failure('The licences could not be loaded'));
    if (answer === undefined) {
      return;
    }
    list = answer || [];
  }
  const nodes = [$('<h2 class="title is-4 view-heading">Licenses</h2>')[0]];
  for (const item of list) {
    const name = $('<p class="is-size-5 license-name"></p>').text(item.name);
    const hidden = $('<div class="license-body set-hidden"></div>');
    const href = safeHref(item.site);
    const site = href ? $('<a target="_blank" rel="noopener"></a>').attr('href', href) : $('<span></span>');
    hidden.append(site.text(item.site), $('<br>'), $('<p class="license-text"></p>').text(item.license));
    name.on('click', function () {
      hidden.toggleClass('set-hidden');
    });
    nodes.push($('<div class="license-block"></div>').append(name, hidden)[0]);
  }
  showView(nodes);
}
