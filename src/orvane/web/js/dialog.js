/* The dialog layer: one dialog at a time in #modalDiv. A failure of a dialog's request is shown
 * in the dialog itself, which stays open. */

let canClose = true;

function open(content, closable) {
  canClose = closable;
  const background = $('<div class="modal-background"></div>').on('click', function () {
    if (canClose) {
      closeDialog();
    }
  });
  $('#modalDiv').empty().append(background, content).addClass('is-active');
}

// A dialog that a click on the dimmed background closes.
export function showDialog(content) {
  open(content, true);
}

// A dialog with a form: only its own buttons close it.
export function showFormDialog(content) {
  open(content, false);
}

export function closeDialog() {
  $('#modalDiv').removeClass('is-active');
}

// The open dialog's error line; also the failure handler of its requests.
export function showDialogError(reason) {
  $('#modalDiv .server-error').text(reason).removeClass('set-hidden');
}

export function errorLine() {
  return $('<p class="help is-danger server-error set-hidden"></p>');
}

// Asks before deleting; "Delete" runs `send`, which resolves to true once the deletion is done.
export function confirmDelete(title, text, send) {
  const card = $('<div class="modal-card confirm-card"></div>');
  const head = $('<header class="modal-card-head"></header>');
  head.append($('<p class="modal-card-title"></p>').text(title));
  head.append($('<button class="delete" aria-label="close" data-type="modal"></button>'));
  const body = $('<section class="modal-card-body"></section>').append($('<p></p>').text(text));
  const foot = $('<footer class="modal-card-foot"></footer>');
  const submit = $('<button class="button is-warning confirm-delete">Delete</button>');
  submit.on('click', async function () {
    submit.addClass('is-loading');
    const done = await send();
    submit.removeClass('is-loading');
    if (done) {
      closeDialog();
    }
  });
  foot.append(submit, $('<button class="button" data-type="modal">Cancel</button>'), errorLine());
  card.append(head, body, foot);
  showDialog(card);
}
