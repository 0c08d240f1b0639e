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

// What the fields under `root` show, by id.
function fieldsShown(root) {
  const shown = new Map();
  $(root).find('input[id], select[id], textarea[id]').each(function () {
    shown.set(this.id, $(this).is(':checkbox, :radio') ? this.checked : $(this).val());
  });
  return shown;
}

// Sends a form with `request` and draws the answer with `draw`, keeping what the user changed
// while the answer was on its way: a field under `root` that no longer shows what was sent gets
// the user's value back after the redraw. Gives the answer (undefined after a failure).
export async function sendAndRedraw(root, request, draw) {
  const sent = fieldsShown(root);
  const answer = await request();
  if (answer !== undefined) {
    const typed = [...fieldsShown(root)].filter(([id, value]) => sent.has(id) && sent.get(id) !== value);
    draw(answer);
    for (const [id, value] of typed) {
      const field = $(document.getElementById(id));
      if (field.is(':checkbox, :radio')) {
        field.prop('checked', value);
      } else {
        field.val(value);
      }
    }
  }
  return answer;
}
