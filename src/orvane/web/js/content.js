/* The content area: one view at a time (a host, the settings or the licences). A view that keeps
 * something running hands over how to end it, and the next view ends it. */

let endShown = null;

export function showView(nodes, onEnd = null) {
  if (endShown) {
    endShown();
  }
  endShown = onEnd;
  $('#contentScreen').empty().append(nodes);
}

const colours = { red: '#f14668', green: '#48c774', blue: '#3298dc' };

// Flashes the background of `element` (the content box when none is given) in one of `colours`.
export function flash(colour, element = $('#contentBox')) {
  element.each(function () {
    this.animate([
      { backgroundColor: '#ffffff' },
      { backgroundColor: colours[colour] },
      { backgroundColor: '#ffffff' }
    ], { duration: 800, easing: 'linear' });
  });
}
