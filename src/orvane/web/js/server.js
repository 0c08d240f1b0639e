/* Every request of the page goes through `get` or `post`, so that every failure reaches the
 * user: no answer, a status other than 2xx, or a refusal ({"error": text}, or {"Error": text}
 * from the icon upload). */

// Resolves to the parsed answer. A failure is handed to `onFailure` as a short reason, and the
// promise resolves to undefined, which no JSON answer is.
async function request(route, onFailure, init) {
  let status;
  let text;
  try {
    const res = await fetch('/' + route, {
      ...init,
      cache: 'no-store',
      headers: { 'X-Requested-With': 'XMLHttpRequest' }
    });
    status = res.status;
    text = await res.text();
  } catch {
    onFailure('no answer from the server');
    return undefined;
  }
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    answer = undefined;
  }
  if (status < 200 || status > 299) {
    const message = answer && answer.message;
    onFailure('the server answered ' + status + (message ? ': ' + message : ''));
    return undefined;
  }
  if (answer === undefined) {
    onFailure('the server\'s answer was not readable');
    return undefined;
  }
  const refusal = answer !== null && typeof answer === 'object' ? answer.error ?? answer.Error : undefined;
  if (refusal !== undefined) {
    onFailure(String(refusal));
    return undefined;
  }
  return answer;
}

export function get(route, onFailure) {
  return request(route, onFailure, { method: 'GET' });
}

// A multipart form of `fields`, name and value pairs in their order.
export function post(route, fields, onFailure) {
  const form = new FormData();
  for (const [name, value] of fields) {
    form.append(name, value);
  }
  return request(route, onFailure, { method: 'POST', body: form });
}
