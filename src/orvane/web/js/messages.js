/* The page's message area: failures that no dialog shows, each until the user closes it. It lies
 * above the dialog layer, so that a failure behind an open dialog is seen too. */

export function showMessage(text) {
  const area = $('#pageMessages');
  // A failure that repeats (the same button pressed again) is shown once.
  const same = area.find('.page-message-text').filter(function () {
    return $(this).text() === text;
  });
  if (same.length) {
    return;
  }
  const message = $('<div class="notification is-danger page-message"></div>');
  const close = $('<button class="delete" aria-label="close"></button>').on('click', function () {
    message.remove();
  });
  message.append(close, $('<p class="page-message-text"></p>').text(text));
  area.append(message);
}

// A failure handler for the request helpers: `what` tells what could not be done.
export function failure(what) {
  return function (reason) {
    showMessage(what + ': ' + reason);
  };
}
